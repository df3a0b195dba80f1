// Brightness through the host: the clamped sum on both depths and row
// layouts, the listed values, the range check, a mixed mask pixel and
// concurrent calls. The shared frame is checked in colour_effects_test.cpp.
#include <algorithm>
#include <atomic>
#include <climits>
#include <thread>

#include "colour_effect.h"
#include "tests/support/row_bytes.h"

namespace tinct::test {
namespace {

class BrightnessTest : public ColourEffectTest {
 protected:
  Effect WithValue(int32_t value) {
    return [this, value](const Picture &src, const Picture &mask, const Object &progress) {
      return host->callPicture("Brightness", {src, value, mask, progress});
    };
  }
};

uint8_t Clamp(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

Rgb Brighten(Rgb c, int v) { return {Clamp(c.r + v), Clamp(c.g + v), Clamp(c.b + v)}; }

TEST_F(BrightnessTest, AddsAndClampsOnBothDepthsWithLongRows) {
  for (int32_t depth : {32, 24})
    for (int32_t extra : {0, 3, 13})
      for (int32_t value : {0, 1, 10, -10, 100, -100, 255, -255}) {
        SCOPED_TRACE(::testing::Message()
                     << depth << "-bit, " << extra << " extra, value " << value);
        const int32_t w = 75, h = 5;  // vector rows and their plain tails
        Picture src = Make(w, h, depth, {.rowBytes = MinimalRowBytes(w, depth) + extra});
        Picture out = WithValue(value)(src, {}, {});
        ASSERT_TRUE(out);
        ExpectPicture(out, [&](int32_t x, int32_t y) { return Brighten(Pattern(x, y), value); });
      }
  ExpectBalanced(0);
}

TEST_F(BrightnessTest, ListedValues) {
  struct {
    uint8_t in;
    int32_t value;
    uint8_t out;
  } cases[] = {{250, 10, 255}, {100, 10, 110}, {5, -10, 0},
               {0, 255, 255},  {255, -255, 0}, {77, 0, 77}};
  for (auto &c : cases) {
    Picture src = Solid(3, 2, 32, {c.in, c.in, c.in});
    Picture out = WithValue(c.value)(src, {}, {});
    ASSERT_TRUE(out);
    EXPECT_EQ(out.rgb(2, 1), (Rgb{c.out, c.out, c.out})) << int{c.in} << " + " << c.value;
  }
}

// Before anything else, and with a nil source even for a value in range: the
// host is not even asked for the progress routine.
TEST_F(BrightnessTest, ValueOutsideMinus255To255IsRefusedBeforeAnything) {
  std::vector<std::pair<std::string, Effect>> refused;
  for (int32_t value : {256, -256, INT_MAX, INT_MIN})
    refused.emplace_back(std::to_string(value), WithValue(value));
  ExpectRefusedUntouched(refused);

  ProgressLog log;
  const size_t keysBefore = host->resolvedKeys().size();
  EXPECT_FALSE(WithValue(20)({}, {}, Progress(log)));
  EXPECT_EQ(host->resolvedKeys().size(), keysBefore);
  EXPECT_TRUE(log.calls.empty());
}

TEST_F(BrightnessTest, ListedMaskPixels) {
  Picture src = Solid(2, 1, 32, {100, 100, 100});
  Picture mask = host->newPicture(2, 1, 32);
  mask.setRgb(0, 0, {0, 0, 128});
  mask.setRgb(1, 0, {255, 255, 255});
  Picture out = WithValue(100)(src, mask, {});
  ASSERT_TRUE(out);
  EXPECT_EQ(out.rgb(0, 0), (Rgb{199, 199, 149}));
  EXPECT_EQ(out.rgb(1, 0), (Rgb{99, 99, 99}));
}

// Calls on several threads at once, each on pictures of its own; the first
// calls also race to fill the plug-in's resolver caches.
TEST_F(BrightnessTest, ConcurrentCallsOnTheirOwnPictures) {
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      Picture src = host->newPicture(31, 21, t % 2 ? 24 : 32);
      src.fill(Pattern);
      ProgressLog log;
      Object progress = host->newProgressHandler(
          [&log](int32_t v, int32_t total) { log.calls.emplace_back(v, total); });
      for (int i = 0; i < 20; ++i) {
        Picture out = host->callPicture("Brightness", {src, t * 10 - 40, nullptr, progress});
        for (int32_t y = 0; y < 21; ++y)
          for (int32_t x = 0; x < 31; ++x)
            if (!(out.rgb(x, y) == Brighten(Pattern(x, y), t * 10 - 40))) ++wrong;
      }
      if (log.calls.size() != 20 * Cadence(21).size()) ++wrong;
    });
  for (auto &th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
  ExpectBalanced(0);
}

}  // namespace
}  // namespace tinct::test
