// The fuzzer's committed inputs, replayed in every build of the suite: the
// seed corpus, and every finding the fuzzer made, kept as a regression case.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>

#include "tests/fuzz/fuzz_case.h"

namespace tinct::test {
namespace {

TEST(FuzzCorpus, EveryCommittedInputPasses) {
  fuzz::Runner runner;
  int files = 0, tried = 0;
  for (const char *dir : {"corpus", "findings"}) {
    const std::filesystem::path path = std::filesystem::path(TINCT_FUZZ_DIR) / dir;
    if (!std::filesystem::exists(path)) continue;
    for (const auto &entry : std::filesystem::directory_iterator(path)) {
      if (!entry.is_regular_file()) continue;
      std::ifstream file(entry.path(), std::ios::binary);
      const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), {}};
      EXPECT_EQ(runner.run(bytes.data(), bytes.size()), "") << entry.path().filename();
      ++files;
      tried += runner.tried();
    }
  }
  EXPECT_GT(files, 0) << "the corpus is missing";
  std::cout << "[ replayed ] " << files << " inputs, " << tried
            << " reaching a registered method\n";
}

}  // namespace
}  // namespace tinct::test
