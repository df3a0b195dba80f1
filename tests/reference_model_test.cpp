// The fuzzer's reference model against the values the effects are known to
// give, so that the oracle the fuzzer trusts is itself right, also for
// methods whose implementation it has not met yet.
#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

#include "tests/fuzz/reference.h"

namespace tinct::test {
namespace {

using model::Rgb;

// The brightness, contrast and sepia rules read p0 alone; the filter takes p0, p1 and p2 as its
// red, green and blue amounts.
struct RuleCase {
  const char *rule;
  Rgb in;
  int32_t p0, p1, p2;
  Rgb out;
};

TEST(ReferenceModel, PixelRulesGiveTheListedValues) {
  // The rows cover both limits as well as the middle. Brightness 10 takes 250 to 260, held at 255.
  // At contrast 100 the distance from 128 grows fourfold: 97 lies 31 below and gives 128 - 124 =
  // 4, while 160 would reach 256 and is held at 255. At contrast -100 everything falls to 128.
  const RuleCase cases[] = {
      {"brightness", {250, 100, 5}, 10, 0, 0, {255, 110, 15}},
      {"brightness", {5, 0, 255}, -10, 0, 0, {0, 0, 245}},
      {"contrast", {53, 128, 0}, -20, 0, 0, {79, 128, 46}},
      {"contrast", {28, 28, 28}, -10, 0, 0, {46, 46, 46}},
      {"contrast", {103, 103, 103}, 80, 0, 0, {46, 46, 46}},
      {"contrast", {96, 97, 128}, 100, 0, 0, {0, 4, 128}},
      {"contrast", {159, 160, 255}, 100, 0, 0, {252, 255, 255}},
      {"contrast", {0, 77, 255}, -100, 0, 0, {128, 128, 128}},
      {"filter", {230, 100, 20}, 30, 0, -40, {255, 100, 0}},
      {"filter", {10, 100, 200}, 30, 0, -40, {40, 100, 160}},
      {"sepia", {0, 0, 0}, 10, 0, 0, {9, 0, 0}},
      {"sepia", {255, 255, 255}, 10, 0, 0, {255, 252, 243}},
      {"sepia", {128, 128, 128}, 10, 0, 0, {136, 124, 115}},
      {"sepia", {11, 11, 11}, 10, 0, 0, {20, 8, 0}},
      {"sepia", {21, 21, 21}, 10, 0, 0, {29, 17, 8}},
      {"sepia", {0, 0, 0}, 55, 0, 0, {52, 0, 0}},
      {"sepia", {255, 255, 255}, 55, 0, 0, {255, 240, 194}},
  };
  for (const auto &c : cases) {
    // The names are compared as string views because == on two char pointers would compare
    // addresses. A name that matches none of the first three goes to SepiaOf, so a new rule needs
    // a branch of its own.
    const Rgb got = std::string_view(c.rule) == "brightness" ? model::BrightnessOf(c.in, c.p0)
                    : std::string_view(c.rule) == "contrast" ? model::ContrastOf(c.in, c.p0)
                    : std::string_view(c.rule) == "filter"
                        ? model::ColorFilterOf(c.in, c.p0, c.p1, c.p2)
                        : model::SepiaOf(c.in, c.p0);
    EXPECT_EQ(got, c.out) << c.rule << " " << c.p0 << " of (" << c.in.r << "," << c.in.g << ","
                          << c.in.b << ") gave (" << got.r << "," << got.g << "," << got.b << ")";
  }
}

TEST(ReferenceModel, GreyConversions) {
  // The weighted column agrees with red, green and blue in the ratio 3:4:2, rounded down: (100,
  // 150, 200) gives (300 + 600 + 400) / 9 = 144.
  struct {
    Rgb in;
    int32_t luminance, average, weighted;
  } cases[] = {{{0, 0, 0}, 0, 0, 0},
               {{255, 255, 255}, 255, 255, 255},
               {{255, 0, 0}, 54, 85, 85},
               {{0, 255, 0}, 182, 85, 113},
               {{0, 0, 255}, 18, 85, 56},
               {{255, 255, 0}, 236, 170, 198},
               {{100, 150, 200}, 142, 150, 144},
               {{10, 20, 30}, 18, 20, 18}};
  for (const auto &c : cases) {
    EXPECT_EQ(model::GreyOf(c.in, 0), c.luminance);
    EXPECT_EQ(model::GreyOf(c.in, 1), c.luminance);
    EXPECT_EQ(model::GreyOf(c.in, 2), c.average);
    // Types 0 and 1 both mean luminance and 2 the average; other values, negative ones included,
    // fall to the weighted sum.
    for (int32_t type : {3, -1, 4, 1000, INT32_MIN})
      EXPECT_EQ(model::GreyOf(c.in, type), c.weighted);
  }
  // Only these neutral greys lose a step under the fused luminance sum.
  for (int32_t v = 0; v < 256; ++v) {
    // The result is cut to a whole number, so a sum just under v gives v - 1: 57 becomes 56, but
    // 58 stays 58. Checking all 256 greys makes a change in how the sum is evaluated show up.
    const bool loses = v == 57 || v == 114 || v == 228 || v == 233;
    EXPECT_EQ(model::GreyOf({v, v, v}, 0), loses ? v - 1 : v) << v;
  }
}

TEST(ReferenceModel, MaskWeightingAndBlendMixing) {
  // The arguments are effect, mask and source, and a black mask means full effect. The shift
  // divides by 256 while the weights add up to 255, so even a white mask costs the source a step:
  // 255 * 255 >> 8 is 254.
  EXPECT_EQ(model::MaskWeighted(200, 128, 100), (200 * 127 + 128 * 100) >> 8);
  for (auto [source, out] : {std::pair{0, 0}, {1, 0}, {128, 127}, {255, 254}})
    EXPECT_EQ(model::MaskWeighted(17, 255, source), out);
  // The mix is cut, not rounded: 150.5 gives 150. Opacity 0.3 has no exact binary form, so two
  // equal 255s can end just short of 255, while 0.25 is exact and loses nothing.
  EXPECT_EQ(model::BlendMix(100, 201, 0.5), 150);
  EXPECT_EQ(model::BlendMix(255, 255, 0.3), 254);
  EXPECT_EQ(model::BlendMix(255, 255, 0.25), 255);
  EXPECT_EQ(model::BlendMix(37, 201, 0.0), 37);
  EXPECT_EQ(model::BlendMix(37, 201, 1.0), 201);
  // Here both ends are exact: masks 0 and 255 give 100 and 200, where the shift by 8 would give 99
  // and 199. Between them the shift applies, as in (100 * 127 + 200 * 128) >> 8 = 149.
  for (auto [m, out] : {std::pair{0, 100}, {1, 100}, {128, 149}, {254, 198}, {255, 200}})
    EXPECT_EQ(model::BlendMasked(200, 100, 1.0, m), out) << m;
}

model::Pic Solid(int32_t w, int32_t h, int32_t depth, Rgb c) {
  model::Pic p;
  p.present = true;
  p.width = w, p.height = h, p.depth = depth;
  p.rowBytes = model::HostRowBytes(w, depth, {});
  p.bytes.assign(static_cast<size_t>(h) * static_cast<size_t>(p.rowBytes), 0);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      // A pixel's colours sit at bytes 1 to 3 after its lead byte. At 24 bits pixels start 3 bytes
      // apart, so one pixel's blue byte is also the next one's lead byte, and a row needs 3 * w +
      // 1 bytes.
      uint8_t *px = p.bytes.data() + static_cast<size_t>(y) * p.rowBytes +
                    (depth == 32 ? 4 : 3) * x;
      px[1] = static_cast<uint8_t>(c.r), px[2] = static_cast<uint8_t>(c.g),
      px[3] = static_cast<uint8_t>(c.b);
    }
  return p;
}

// The row length is worked out for the host's default rows, so this reads only results that Expect
// made with default rows; a tight result would be read at the wrong offsets.
Rgb At(const model::Result &r, int32_t x, int32_t y) {
  const uint8_t *px = r.bytes.data() +
                      static_cast<size_t>(y) * model::HostRowBytes(r.width, r.depth, {}) +
                      (r.depth == 32 ? 4 : 3) * x;
  return {px[1], px[2], px[3]};
}

TEST(ReferenceModel, GreyUnderAMaskPixel) {
  model::Args a;
  a.src = Solid(1, 1, 32, {200, 100, 50});
  // Each mask channel weighs its own colour. For type 0 the grey is 117: red gives (117 * 127 +
  // 200 * 128) >> 8 = 158, green under 0 gives 117 * 255 >> 8 = 116, and blue under 255 gives 50 *
  // 255 >> 8 = 49.
  a.mask = Solid(1, 1, 24, {128, 0, 255});
  for (auto [type, out] :
       {std::pair{0, Rgb{158, 116, 49}}, {2, Rgb{157, 115, 49}}, {3, Rgb{160, 121, 49}}}) {
    a.ints[0] = type;
    EXPECT_EQ(At(model::Expect("GrayScale", a, {}), 0, 0), out) << type;
  }
}

// Placement and progress of a 30 x 20 fill on a 100 x 100 source.
TEST(ReferenceModel, BlendPlacementAndProgress) {
  // Progress follows the rows the fill covers, counted from the source's top: at y = 25 it blends
  // rows 25 to 44 and reports 40 of 45. A fill wholly off to the side still reports its rows, one
  // below the picture gives only the final call.
  struct {
    int32_t x, y;
    model::Calls progress;
    int32_t blendedLeft, blendedTop, blendedRight, blendedBottom;  // exclusive
  } cases[] = {
      {-10, -5, {{0, 15}, {100, 100}}, 0, 0, 20, 15},
      {90, 95, {{100, 100}}, 90, 95, 100, 100},
      {100, 0, {{0, 20}, {100, 100}}, 0, 0, 0, 0},
      {-30, 0, {{0, 20}, {100, 100}}, 0, 0, 0, 0},
      {0, 100, {{100, 100}}, 0, 0, 0, 0},
      {0, 25, {{40, 45}, {100, 100}}, 0, 25, 30, 45},
      {INT32_MAX, INT32_MAX, {{100, 100}}, 0, 0, 0, 0},
      {INT32_MIN, INT32_MIN, {{100, 100}}, 0, 0, 0, 0},
  };
  for (const auto &c : cases) {
    model::Args a;
    a.src = Solid(100, 100, 32, {0, 0, 0});
    a.fill = Solid(30, 20, 32, {200, 200, 200});
    a.opacity = 1.0;
    a.location = {true, c.x, c.y};
    a.progress = true;
    const model::Result r = model::Expect("Blend", a, {});
    EXPECT_EQ(r.progress, c.progress) << c.x << "," << c.y;
    for (int32_t y = 0; y < 100; ++y)
      for (int32_t x = 0; x < 100; ++x) {
        // With exclusive right and bottom edges, 0, 0, 0, 0 contains no pixel, so those cases
        // require the whole source to stay black.
        const bool in = x >= c.blendedLeft && x < c.blendedRight && y >= c.blendedTop &&
                        y < c.blendedBottom;
        ASSERT_EQ(At(r, x, y).r, in ? 200 : 0) << c.x << "," << c.y << " at " << x << "," << y;
      }
  }
}

// The caller supplies the row length and all h * rowBytes bytes, which allows the tight rows that
// Solid cannot make.
model::Pic Bytes(int32_t w, int32_t h, int32_t depth, int32_t rowBytes,
                 std::vector<uint8_t> bytes) {
  model::Pic p;
  p.present = true;
  p.width = w, p.height = h, p.depth = depth, p.rowBytes = rowBytes;
  p.bytes = std::move(bytes);
  return p;
}

// 24-bit rows of 3 x width bytes: a row's last blue byte is the next row's
// lead byte, and the last row's is missing, read as 0 and never written.
TEST(ReferenceModel, TightRowsShareAndLoseTheLastBlueByte) {
  model::Args a;
  // Pixel (1, 0) has its blue in byte 6, the 20 that leads row 1, and inverts to 235. The last
  // pixel's blue is read as 0: default rows have room for its negative, 255, and tight rows drop
  // it.
  a.src = Bytes(2, 2, 24, 6, {10, 11, 12, 13, 14, 15, 20, 21, 22, 23, 24, 25});
  EXPECT_EQ(model::Expect("InvertPicture", a, {model::NewRows::Tight, 0}).bytes,
            (std::vector<uint8_t>{0, 244, 243, 242, 241, 240, 235, 234, 233, 232, 231, 230}));
  EXPECT_EQ(model::Expect("InvertPicture", a, {}).bytes,
            (std::vector<uint8_t>{0, 244, 243, 242, 241, 240, 235, 0,  //
                                  0, 234, 233, 232, 231, 230, 255, 0}));
}

// The whole copy of the source comes before the blend: with tight output
// rows, row 1's copy of its lead byte lands before row 0's last pixel is
// blended, so that pixel's blended blue byte stays; under a white mask pixel
// the byte keeps what row 1's copy put there.
TEST(ReferenceModel, BlendCopiesEveryRowBeforeBlending) {
  model::Args a;
  // Copying puts row 1's lead byte, 7, into output byte 6; the blend then writes 102 over it.
  // Blending row 0 before copying row 1 would leave the 7.
  a.src = Bytes(2, 2, 24, 7, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13});
  a.fill = Bytes(1, 1, 24, 4, {0, 100, 101, 102});
  a.opacity = 1.0;
  a.location = {true, 1, 0};
  const model::NewRows tight{model::NewRows::Tight, 0};
  EXPECT_EQ(model::Expect("Blend", a, tight).bytes,
            (std::vector<uint8_t>{0, 1, 2, 3, 100, 101, 102, 8, 9, 10, 11, 12}));
  // Only the mask's red is 255, yet the green 5 stays where a green weight of 0 would give 101:
  // Blend does not weigh channel by channel as GrayScale does. Output byte 6 keeps the copied 7,
  // not the source pixel's own blue of 6.
  a.mask = Bytes(1, 1, 32, 4, {0, 255, 0, 0});
  EXPECT_EQ(model::Expect("Blend", a, tight).bytes,
            (std::vector<uint8_t>{0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12}));
}

}  // namespace
}  // namespace tinct::test
