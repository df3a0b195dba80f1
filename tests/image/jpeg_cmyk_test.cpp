// CMYK JPEGs, as print workflows write them, decode to RGB.
#include "fixtures.h"

namespace tinct::image::test {
namespace {

// A CMYK file of one colour, 16 by 8, as stored: libjpeg marks CMYK files as
// Adobe's, whose convention stores ink inverted (255 means none).
Image Cmyk(const std::vector<uint8_t> &stored) {
  Image image;
  image.width = 16;
  image.height = 8;
  image.channels = 4;
  for (int i = 0; i < image.width * image.height; ++i)
    image.pixels.insert(image.pixels.end(), stored.begin(), stored.end());
  return image;
}

TEST(JpegRead, CmykBecomesRgb) {
  TempDir dir;
  const struct {
    std::vector<uint8_t> stored;  // C, M, Y, K as stored (inverted)
    std::vector<int> rgb;
  } cases[] = {
      {{255, 0, 0, 255}, {255, 0, 0}},          // full magenta and yellow: red
      {{255, 255, 255, 255}, {255, 255, 255}},  // no ink: white
      {{255, 255, 255, 128}, {128, 128, 128}},  // half black: grey
      {{0, 255, 255, 128}, {0, 128, 128}},      // full cyan under half black
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.rgb));
    WriteJpeg(dir.Path("cmyk.jpg"), Cmyk(c.stored), {.quality = 100});
    const Image image = Read(dir.Path("cmyk.jpg"));
    ASSERT_EQ(image.channels, 3);
    ASSERT_EQ(image.width, 16);
    for (size_t i = 0; i < image.pixels.size(); ++i)
      ASSERT_NEAR(image.pixels[i], c.rgb[i % 3], 2) << i;
  }
}

}  // namespace
}  // namespace tinct::image::test
