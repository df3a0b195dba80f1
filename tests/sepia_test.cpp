// Sepia through the host: the listed tints, the luma of every neutral grey
// and the range check. The shared frame is checked in colour_effects_test.cpp.
#include <algorithm>
#include <climits>

#include "colour_effect.h"

namespace tinct::test {
namespace {

class SepiaTest : public ColourEffectTest {
 protected:
  Effect WithValue(int32_t value) {
    return [this, value](const Picture &src, const Picture &mask, const Object &progress) {
      return host->callPicture("Sepia", {src, value, mask, progress});
    };
  }
};

// The greys 11 and 21 need the fused luma sum; a plain left-to-right sum gives
// (19, 7, 0) and (30, 18, 9).
TEST_F(SepiaTest, ListedValues) {
  EXPECT_EQ(
      OnEach(WithValue(10),
             {{0, 0, 0}, {255, 255, 255}, {128, 128, 128}, {11, 11, 11}, {21, 21, 21}}),
      (std::vector<Rgb>{{9, 0, 0}, {255, 252, 243}, {136, 124, 115}, {20, 8, 0}, {29, 17, 8}}));
  EXPECT_EQ(OnEach(WithValue(55), {{0, 0, 0}, {255, 255, 255}}),
            (std::vector<Rgb>{{52, 0, 0}, {255, 240, 194}}));
}

// At value 10 a luma Y comes out as (Y + 9, Y - 3, Y - 12), clamped. Every
// neutral grey c must have the luma c or c - 1, and the listed ones exactly.
TEST_F(SepiaTest, LumaOfEveryNeutralGrey) {
  auto tint = [](int y) {
    return Rgb{uint8_t(std::min(255, y + 9)), uint8_t(std::max(0, y - 3)),
               uint8_t(std::max(0, y - 12))};
  };
  const std::vector<Rgb> out = OnEach(WithValue(10), Greys());
  ASSERT_EQ(out.size(), 256u);
  for (int c = 0; c < 256; ++c) {
    const Rgb o = out[size_t(c)];
    EXPECT_TRUE(o == tint(c) || (c > 0 && o == tint(c - 1)))
        << "grey " << c << " gives (" << int{o.r} << ", " << int{o.g} << ", " << int{o.b} << ")";
  }
  struct {
    int c, y;
  } listed[] = {{1, 0}, {11, 11}, {21, 20}, {128, 127}, {254, 253}, {255, 255}};
  for (auto &l : listed) EXPECT_EQ(out[size_t(l.c)], tint(l.y)) << "grey " << l.c;
}

TEST_F(SepiaTest, ValueOutside10To55IsRefusedBeforeAnything) {
  std::vector<std::pair<std::string, Effect>> refused;
  for (int32_t value : {9, 56, 0, -10, INT_MAX, INT_MIN})
    refused.emplace_back(std::to_string(value), WithValue(value));
  ExpectRefusedUntouched(refused);
  Picture src = Make(2, 2, 32);
  EXPECT_TRUE(WithValue(10)(src, {}, {}));
  EXPECT_TRUE(WithValue(55)(src, {}, {}));
}

}  // namespace
}  // namespace tinct::test
