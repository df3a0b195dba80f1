// libFuzzer entry for one image decoder, chosen when built
// (TINCT_FUZZ_FORMAT: png, jpeg, tiff, webp or gif); see decode_case.h.
#include "decode_case.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const tinct::image::Format format = tinct::fuzz::FormatNamed(TINCT_FUZZ_FORMAT);
  tinct::fuzz::DecodeCase(format, data, size);
  return 0;
}
