// CMYK JPEGs, as print workflows write them, decode to RGB.
#include <cstdio>  // before jpeglib.h, which needs FILE and size_t

#include <jpeglib.h>

#include "fixtures.h"

namespace tinct::image::test {
namespace {

// libjpeg marks CMYK files as Adobe's, whose convention stores ink inverted:
// 255 means none.
void WriteCmyk(const std::string &path, const std::vector<uint8_t> &stored, JDIMENSION width) {
  std::FILE *file = std::fopen(path.c_str(), "wb");
  ASSERT_TRUE(file);
  jpeg_compress_struct cinfo;
  jpeg_error_mgr error;
  cinfo.err = jpeg_std_error(&error);
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, file);
  cinfo.image_width = width;
  cinfo.image_height = 8;
  cinfo.input_components = 4;
  cinfo.in_color_space = JCS_CMYK;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 100, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<uint8_t> row;
  for (JDIMENSION x = 0; x < width; ++x) row.insert(row.end(), stored.begin(), stored.end());
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::fclose(file);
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
    WriteCmyk(dir.Path("cmyk.jpg"), c.stored, 16);
    const Image image = Read(dir.Path("cmyk.jpg"));
    ASSERT_EQ(image.channels, 3);
    ASSERT_EQ(image.width, 16);
    for (size_t i = 0; i < image.pixels.size(); ++i)
      ASSERT_NEAR(image.pixels[i], c.rgb[i % 3], 2) << i;
  }
}

}  // namespace
}  // namespace tinct::image::test
