// ColorFilter through the host: three independent clamped sums, the same
// bytes as Brightness for equal amounts and the range checks. The shared
// frame is checked in colour_effects_test.cpp.
#include <algorithm>
#include <climits>

#include "colour_effect.h"

namespace tinct::test {
namespace {

// Wraps three signed amounts as an Effect that calls ColorFilter, then compares its pixels with
// listed colours, with clamped sums worked out here and with another effect's output. The first
// two comparisons go through OnEach, which runs the colours at 32 and 24 bits and expects both to
// agree. Refused amounts are tried with and without a source.
struct Amounts {
  int32_t red, green, blue;
};

class ColorFilterTest : public ColourEffectTest {
 protected:
  Effect With(Amounts a) {
    // The amounts are copied into the closure, but host is read through the fixture at each call,
    // so the Effect must not outlive the test.
    return [this, a](const Picture &src, const Picture &mask, const Object &progress) {
      return host->callPicture("ColorFilter", {src, a.red, a.green, a.blue, mask, progress});
    };
  }
};

uint8_t Clamp(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

TEST_F(ColorFilterTest, ListedValues) {
  // 230 + 30 = 260 stops at 255 and 20 - 40 = -20 stops at 0, rather than wrapping to 4 and 236.
  EXPECT_EQ(OnEach(With({30, 0, -40}), {{230, 100, 20}, {10, 100, 200}}),
            (std::vector<Rgb>{{255, 100, 0}, {40, 100, 160}}));
  EXPECT_EQ(OnEach(With({255, 0, 0}), {{0, 7, 200}, {128, 0, 255}}),
            (std::vector<Rgb>{{255, 7, 200}, {255, 0, 255}}));
  EXPECT_EQ(OnEach(With({-255, 0, 0}), {{255, 7, 200}, {1, 255, 0}}),
            (std::vector<Rgb>{{0, 7, 200}, {0, 255, 0}}));
}

// Over every byte, each channel gets its own amount and only that one.
TEST_F(ColorFilterTest, EachChannelItsOwnAmountOverEveryByte) {
  std::vector<Rgb> ramps;
  // 37 is odd, so v * 37 cut to a byte still takes every value once: v = 7 gives 7, 248 and 3.
  for (int v = 0; v < 256; ++v) ramps.push_back({uint8_t(v), uint8_t(255 - v), uint8_t(v * 37)});
  for (Amounts a :
       {Amounts{0, 0, 0}, Amounts{30, 0, -40}, Amounts{-255, 1, 255}, Amounts{-1, 200, -128}}) {
    const std::vector<Rgb> out = OnEach(With(a), ramps);
    // OnEach returns an empty list when the effect gives nil, so this must stop the test before
    // out is indexed.
    ASSERT_EQ(out.size(), 256u);
    for (size_t i = 0; i < 256; ++i) {
      const Rgb in = ramps[i];
      EXPECT_EQ(out[i], (Rgb{Clamp(in.r + a.red), Clamp(in.g + a.green), Clamp(in.b + a.blue)}))
          << "(" << a.red << ", " << a.green << ", " << a.blue << ") on " << i;
    }
  }
}

TEST_F(ColorFilterTest, EqualAmountsGiveTheBytesOfBrightness) {
  for (int32_t depth : {32, 24}) {
    Picture src = Make(29, 7, depth);
    Picture mask = Make(29, 7, 32);
    for (int32_t v : {-255, -100, -1, 0, 1, 37, 255}) {
      EXPECT_TRUE(SameColours(host->callPicture("ColorFilter", {src, v, v, v, nullptr, nullptr}),
                              host->callPicture("Brightness", {src, v, nullptr, nullptr})))
          << depth << "-bit, " << v;
      EXPECT_TRUE(SameColours(host->callPicture("ColorFilter", {src, v, v, v, mask, nullptr}),
                              host->callPicture("Brightness", {src, v, mask, nullptr})))
          << depth << "-bit, " << v << ", masked";
    }
  }
}

TEST_F(ColorFilterTest, AnyAmountOutsideMinus255To255IsRefusedBeforeAnything) {
  std::vector<std::pair<std::string, Effect>> refused;
  for (int32_t bad : {256, -256, INT_MAX, INT_MIN}) {
    const std::string b = std::to_string(bad);
    refused.emplace_back("red " + b, With({bad, 0, 0}));
    refused.emplace_back("green " + b, With({0, bad, 0}));
    // Red and green sit at accepted limits, so only blue can cause the refusal.
    refused.emplace_back("blue " + b, With({255, -255, bad}));
  }
  ExpectRefusedUntouched(refused);
  EXPECT_TRUE(With({255, -255, 255})(Make(2, 2, 24), {}, {}));
}

}  // namespace
}  // namespace tinct::test
