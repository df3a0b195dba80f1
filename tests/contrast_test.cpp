// Contrast through the host: the exact fused formula, the whole byte range at
// the ends of the scale and the range check. The shared frame is checked in
// colour_effects_test.cpp.
#include <climits>

#include "colour_effect.h"

namespace tinct::test {
namespace {

class ContrastTest : public ColourEffectTest {
 protected:
  Effect WithValue(int32_t value) {
    return [this, value](const Picture &src, const Picture &mask, const Object &progress) {
      return host->callPicture("Contrast", {src, value, mask, progress});
    };
  }
  // The effect on one channel value, seen on a grey pixel.
  uint8_t On(int32_t value, uint8_t c) { return OnEach(WithValue(value), {{c, c, c}})[0].g; }
};

// The last three need the product fused with the addition; rounding it first
// gives 80, 47 and 47.
TEST_F(ContrastTest, ListedValues) {
  struct {
    int32_t value;
    uint8_t in, out;
  } cases[] = {{-20, 53, 79},   {-10, 28, 46},   {80, 103, 46}, {100, 97, 4},
               {100, 128, 128}, {100, 159, 252}, {50, 0, 0},    {50, 255, 255}};
  for (auto &c : cases) EXPECT_EQ(On(c.value, c.in), c.out) << c.value << " on " << int{c.in};
}

TEST_F(ContrastTest, EveryByteAtZeroAndAtTheEndsOfTheScale) {
  const std::vector<Rgb> greys = Greys();
  const std::vector<Rgb> same = OnEach(WithValue(0), greys);
  const std::vector<Rgb> flat = OnEach(WithValue(-100), greys);
  const std::vector<Rgb> steep = OnEach(WithValue(100), greys);
  ASSERT_EQ(steep.size(), 256u);
  for (int v = 0; v < 256; ++v) {
    const uint8_t c = static_cast<uint8_t>(v);
    EXPECT_EQ(same[c], (Rgb{c, c, c})) << "0 on " << v;
    EXPECT_EQ(flat[c], (Rgb{128, 128, 128})) << "-100 on " << v;
    const uint8_t s = v <= 96 ? 0 : v >= 160 ? 255 : static_cast<uint8_t>(4 * v - 384);
    EXPECT_EQ(steep[c], (Rgb{s, s, s})) << "100 on " << v;
  }
}

// Each channel follows the same rule, unaffected by the other two.
TEST_F(ContrastTest, ChannelsAreTreatedAlike) {
  const std::vector<Rgb> out = OnEach(WithValue(-20), {{53, 28, 103}, {103, 53, 28}});
  EXPECT_EQ(out[0], (Rgb{79, On(-20, 28), On(-20, 103)}));
  EXPECT_EQ(out[1], (Rgb{out[0].b, 79, out[0].g}));
}

TEST_F(ContrastTest, ValueOutsideMinus100To100IsRefusedBeforeAnything) {
  std::vector<std::pair<std::string, Effect>> refused;
  for (int32_t value : {101, -101, 255, INT_MAX, INT_MIN})
    refused.emplace_back(std::to_string(value), WithValue(value));
  ExpectRefusedUntouched(refused);
  Picture src = Make(2, 2, 32);
  EXPECT_TRUE(WithValue(100)(src, {}, {}));
  EXPECT_TRUE(WithValue(-100)(src, {}, {}));
}

}  // namespace
}  // namespace tinct::test
