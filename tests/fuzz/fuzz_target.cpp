// libFuzzer entry: one case per input (see fuzz_case.h); a wrong result, a
// leaked lock or reference, or a sanitizer report stops the run.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_case.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  // The hosts come and go as inputs change the host settings, and each
  // unloads the plug-in when it goes; libFuzzer keeps pointers into the
  // module's coverage counters, so the module must stay mapped.
  if (!dlopen(TINCT_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE)) {
    std::fprintf(stderr, "cannot load %s: %s\n", TINCT_PLUGIN_PATH, dlerror());
    std::abort();
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static tinct::fuzz::Runner runner;
  const std::string wrong = runner.run(data, size);
  if (!wrong.empty()) {
    std::fprintf(stderr, "tinct fuzz case failed: %s\n", wrong.c_str());
    std::abort();
  }
  return 0;
}
