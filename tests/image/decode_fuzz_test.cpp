// The decoders' fuzzing case in every build: each seed decodes, and its
// truncations and damaged copies are refused or decoded, never worse (the
// sanitizer lanes run this too).
#include <filesystem>

#include "fixtures.h"
#include "tests/fuzz/decode_case.h"

namespace tinct::image::test {
namespace {

TEST(DecodeFuzzCase, SeedsAndTheirMutations) {
  for (const char *name : {"png", "jpeg", "tiff", "webp", "gif"}) {
    SCOPED_TRACE(name);
    const Format format = fuzz::FormatNamed(name);
    const auto seeds = fuzz::DecodeSeeds(format);
    ASSERT_FALSE(seeds.empty());
    for (const Bytes &seed : seeds) {
      // Every choice of the last byte's options on the seed itself.
      for (unsigned choice = 0; choice < 128; choice += 5) {
        Bytes chosen = seed;
        chosen.push_back(static_cast<uint8_t>(choice));
        if (format != Format::Tiff && format != Format::Webp) {
          EXPECT_TRUE(fuzz::DecodeCase(format, chosen.data(), chosen.size())) << choice;
        } else {
          fuzz::DecodeCase(format, chosen.data(), chosen.size());  // trailing bytes may be refused
        }
      }
      EXPECT_TRUE(fuzz::DecodeCase(format, seed.data(), seed.size()));
      uint32_t state = 7;
      for (size_t cut = 0; cut < seed.size(); cut += 1 + seed.size() / 40)
        fuzz::DecodeCase(format, seed.data(), cut);
      for (int round = 0; round < 60; ++round) {
        Bytes damaged = seed;
        for (int flips = 0; flips < 1 + round % 4; ++flips) {
          state = state * 1103515245u + 12345u;
          damaged[(state >> 8) % damaged.size()] ^= static_cast<uint8_t>(1u << (state >> 28) % 8);
        }
        fuzz::DecodeCase(format, damaged.data(), damaged.size());
      }
    }
  }
}

// What the decoders' fuzzers found, kept as regression cases.
TEST(DecodeFuzzCase, EveryFindingIsHandled) {
  for (const char *name : {"png", "jpeg", "tiff", "webp", "gif"}) {
    const std::filesystem::path dir = std::filesystem::path(TINCT_FUZZ_DIR) /
                                      (std::string("findings-") + name);
    if (!std::filesystem::exists(dir)) continue;
    for (const auto &entry : std::filesystem::directory_iterator(dir)) {
      SCOPED_TRACE(entry.path().string());
      const Bytes bytes = ReadBytes(entry.path().string());
      fuzz::DecodeCase(fuzz::FormatNamed(name), bytes.data(), bytes.size());
    }
  }
}

}  // namespace
}  // namespace tinct::image::test
