// GrayScale through the host: the three conversions and how the type chooses
// among them, the neutral greys that the fused luminance sum moves and masks.
// The shared frame is checked in colour_effects_test.cpp.
#include <climits>
#include <set>

#include "colour_effect.h"

namespace tinct::test {
namespace {

class GrayScaleTest : public ColourEffectTest {
 protected:
  Effect OfType(int32_t type) {
    return [this, type](const Picture &src, const Picture &mask, const Object &progress) {
      return host->callPicture("GrayScale", {src, type, mask, progress});
    };
  }
};

Rgb Grey(uint8_t y) { return {y, y, y}; }

// Types 0 and 1 are luminance, 2 the average, and every other value (the
// negative ones too) the weighted average.
TEST_F(GrayScaleTest, ListedValues) {
  struct {
    std::vector<int32_t> types;
    Rgb in;
    uint8_t y;
  } cases[] = {
      {{0, 1}, {0, 0, 0}, 0},
      {{0, 1}, {255, 255, 255}, 255},
      {{0, 1}, {255, 0, 0}, 54},
      {{0, 1}, {0, 255, 0}, 182},
      {{0, 1}, {0, 0, 255}, 18},
      {{0, 1}, {100, 150, 200}, 142},
      {{0, 1}, {10, 20, 30}, 18},
      {{2}, {255, 0, 0}, 85},
      {{2}, {255, 255, 0}, 170},
      {{2}, {100, 150, 200}, 150},
      {{2}, {255, 255, 255}, 255},
      {{3, -1, 4, 1000, INT_MIN, INT_MAX}, {255, 0, 0}, 85},
      {{3, -1, 4, 1000}, {0, 255, 0}, 113},
      {{3, -1, 4, 1000}, {0, 0, 255}, 56},
      {{3, -1, 4, 1000}, {255, 255, 0}, 198},
      {{3, -1, 4, 1000}, {100, 150, 200}, 144},
      {{3, -1, 4, 1000}, {255, 255, 255}, 255},
  };
  for (auto &c : cases)
    for (int32_t type : c.types)
      EXPECT_EQ(OnEach(OfType(type), {c.in})[0], Grey(c.y))
          << "type " << type << " on (" << int{c.in.r} << ", " << int{c.in.g} << ", " << int{c.in.b}
          << ")";
}

// Luminance keeps every neutral grey but four; an unfused sum would move
// 43, 86, 91, 167, 172, 182, 187 and 233 instead. The averages keep them all.
TEST_F(GrayScaleTest, EveryNeutralGrey) {
  const std::set<int> lowered{57, 114, 228, 233};
  const std::vector<Rgb> greys = Greys();
  for (int32_t type : {0, 1, 2, 3, -1}) {
    const std::vector<Rgb> out = OnEach(OfType(type), greys);
    ASSERT_EQ(out.size(), 256u);
    const bool luminance = type == 0 || type == 1;
    for (int v = 0; v < 256; ++v) {
      const int expect = luminance && lowered.count(v) ? v - 1 : v;
      EXPECT_EQ(out[size_t(v)], Grey(uint8_t(expect))) << "type " << type << " on " << v;
    }
  }
}

TEST_F(GrayScaleTest, TypesZeroAndOneAreTheSame) {
  for (int32_t depth : {32, 24}) {
    Picture src = Make(41, 9, depth);
    Picture mask = Make(41, 9, 24);
    EXPECT_TRUE(SameColours(OfType(0)(src, {}, {}), OfType(1)(src, {}, {})));
    EXPECT_TRUE(SameColours(OfType(0)(src, mask, {}), OfType(1)(src, mask, {})));
  }
}

// The masked kernels choose the conversion as the plain ones do, a negative
// type being the weighted average there too.
TEST_F(GrayScaleTest, MixedMaskPixelForEachConversion) {
  struct {
    int32_t type;
    Rgb out;
  } cases[] = {{0, {158, 116, 49}}, {1, {158, 116, 49}},  {2, {157, 115, 49}},
               {3, {160, 121, 49}}, {-1, {160, 121, 49}}, {INT_MIN, {160, 121, 49}}};
  for (int32_t depth : {32, 24}) {
    Picture src = Solid(2, 2, depth, {200, 100, 50});
    Picture mask = Solid(2, 2, 32, {128, 0, 255});
    for (auto &c : cases) {
      Picture out = OfType(c.type)(src, mask, {});
      ASSERT_TRUE(out);
      EXPECT_EQ(out.rgb(1, 1), c.out) << "type " << c.type << ", " << depth << "-bit";
    }
  }
}

TEST_F(GrayScaleTest, NilSourceIsTheOnlyRefusal) {
  for (int32_t type : {0, 2, 3, -1, INT_MIN, INT_MAX}) {
    EXPECT_FALSE(OfType(type)({}, {}, {})) << type;
    EXPECT_TRUE(OfType(type)(Make(2, 2, 32), {}, {})) << type;
  }
  ExpectBalanced(0);
}

}  // namespace
}  // namespace tinct::test
