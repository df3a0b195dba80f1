// The built-in test picture: its size, and a little of everything the
// effects should be seen on.
#include <set>
#include <stdexcept>

#include <gtest/gtest.h>

#include "cli/demo/drawing.h"

namespace tinct::cli::demo {
namespace {

using image::Image;
using image::ImageError;

struct Rgb {
  int r, g, b;
};

Rgb At(const Image &image, int32_t x, int32_t y) {
  const uint8_t *p =
      image.pixels.data() +
      (static_cast<size_t>(y) * static_cast<size_t>(image.width) + static_cast<size_t>(x)) * 3;
  return {p[0], p[1], p[2]};
}

template <typename Pred>
size_t Count(const Image &image, Pred pred) {
  size_t n = 0;
  for (int32_t y = 0; y < image.height; ++y)
    for (int32_t x = 0; x < image.width; ++x) n += pred(At(image, x, y));
  return n;
}

// The longest run of pixels alternating between black and white, along rows
// or along columns.
int32_t LongestAlternation(const Image &image, bool alongRows) {
  const bool dx = alongRows;
  int32_t best = 0;
  const int32_t lanes = dx ? image.height : image.width, length = dx ? image.width : image.height;
  for (int32_t lane = 0; lane < lanes; ++lane) {
    int32_t run = 0;
    int last = -1;
    for (int32_t i = 0; i < length; ++i) {
      const Rgb p = dx ? At(image, i, lane) : At(image, lane, i);
      const bool extreme = (p.r == 0 || p.r == 255) && p.r == p.g && p.g == p.b;
      run = extreme && last >= 0 && p.r != last ? run + 1 : extreme ? 1 : 0;
      last = extreme ? p.r : -1;
      best = std::max(best, run);
    }
  }
  return best;
}

TEST(DemoPicture, HasEveryKindOfContentAtTheDefaultSize) {
  const Image demo = DemoPicture();
  ASSERT_EQ(demo.width, 1024);
  ASSERT_EQ(demo.height, 768);
  ASSERT_EQ(demo.channels, 3);
  ASSERT_EQ(demo.pixels.size(), 1024u * 768 * 3);
  EXPECT_TRUE(demo.alpha.empty());
  EXPECT_EQ(DemoPicture().pixels, demo.pixels);  // the same every run

  std::set<int> colours;
  for (size_t i = 0; i < demo.pixels.size(); i += 3)
    colours.insert(demo.pixels[i] << 16 | demo.pixels[i + 1] << 8 | demo.pixels[i + 2]);
  EXPECT_GT(colours.size(), 20000u);

  // Gradients: a grey ramp across the whole top row, 0 to 255, never falling.
  int last = -1;
  for (int32_t x = 0; x < demo.width; ++x) {
    const Rgb p = At(demo, x, 0);
    ASSERT_TRUE(p.r == p.g && p.g == p.b && p.r >= last) << x;
    last = p.r;
  }
  EXPECT_EQ(At(demo, 0, 0).r, 0);
  EXPECT_EQ(last, 255);
  // The hue wheel and the spectrum: the six fully saturated primaries and secondaries.
  for (const Rgb hue : {Rgb{255, 0, 0}, Rgb{255, 255, 0}, Rgb{0, 255, 0}, Rgb{0, 255, 255},
                        Rgb{0, 0, 255}, Rgb{255, 0, 255}})
    EXPECT_GT(Count(demo, [&](Rgb p) { return p.r == hue.r && p.g == hue.g && p.b == hue.b; }), 0u);
  // Patches: large areas of skin-like colours and of several greys.
  EXPECT_GT(Count(demo,
                  [](Rgb p) {
                    return p.r > p.g && p.g > p.b && p.r - p.b >= 50 && p.r - p.b <= 140 &&
                           p.r >= 90;
                  }),
            50000u);
  for (int grey : {0, 51, 102, 153, 204, 255})
    EXPECT_GT(Count(demo, [&](Rgb p) { return p.r == grey && p.g == grey && p.b == grey; }), 5000u)
        << grey;
  // Fine lines: black and white alternating pixel by pixel, both ways.
  EXPECT_GE(LongestAlternation(demo, true), 200);
  EXPECT_GE(LongestAlternation(demo, false), 100);
}

TEST(DemoPicture, FillsAnySizeAndRefusesImpossibleOnes) {
  for (const auto &[w, h] : {std::pair{1, 1}, {7, 5}, {2000, 1500}}) {
    const Image demo = DemoPicture(w, h);
    EXPECT_EQ(demo.width, w);
    EXPECT_EQ(demo.height, h);
    EXPECT_EQ(demo.pixels.size(), static_cast<size_t>(w) * static_cast<size_t>(h) * 3);
  }
  for (const auto &[w, h] : {std::pair{0, 10}, {10, -1}, {100000, 100000}})
    EXPECT_THROW(DemoPicture(w, h), std::invalid_argument) << w << " x " << h;
}

}  // namespace
}  // namespace tinct::cli::demo
