/*
 * Makes the inputs that the image tests share and reads results back for comparison. A picture
 * computed by Pattern, with any made-up profile or EXIF block put in its fields, goes to libjpeg
 * directly in WriteJpeg, so the resulting file owes nothing to the project's own encoder.
 * ReadInBands drives a Decoder through header, Read and Finish in that order and joins the bands,
 * and ExpectSame compares two pictures field by field. TempDir owns the directory such files live
 * in, so it must outlive their use.
 */
#include "fixtures.h"

#include "tests/testdata.h"

#include <cstdio>  // before jpeglib.h, which needs FILE and size_t

#include <jpeglib.h>

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace tinct::image::test {

TempDir::TempDir() {
  // mkdtemp replaces the six X's in place, so the string must be writable and afterwards holds the
  // real name.
  std::string pattern = (std::filesystem::temp_directory_path() / "tinct-image-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  dir_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code overload does not throw for a failed removal, which in a destructor would end
  // the process.
  std::filesystem::remove_all(dir_, ignored);
}

std::vector<std::string> TempDir::Entries() const {
  std::vector<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(dir_))
    names.push_back(entry.path().filename().string());
  // Directory iteration has no specified order; sorting lets callers compare against a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

Image Pattern(int32_t width, int32_t height, int channels, bool alpha) {
  Image image;
  image.width = width;
  image.height = height;
  image.channels = channels;
  // The spans are at least 1, so a picture one pixel wide or high does not divide by zero.
  const int32_t w = std::max(1, width - 1), h = std::max(1, height - 1);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      // The texture is 0 to 21 and a ramp at most 230, so a sample peaks at 251 and never wraps.
      // At x = 5, y = 3 the texture is (5 ^ 3) * 3 = 18.
      const int32_t texture = ((x ^ y) & 7) * 3;
      // A fourth channel (CMYK's black) repeats the first ramp.
      const int32_t ramps[3] = {x * 230 / w, y * 230 / h, (x + y) * 230 / (w + h)};
      for (int c = 0; c < channels; ++c)
        image.pixels.push_back(static_cast<uint8_t>(ramps[channels == 1 ? 2 : c % 3] + texture));
      // Alpha wraps modulo 256: x = 0, y = 13 gives 273, stored as 17.
      if (alpha) image.alpha.push_back(static_cast<uint8_t>((x + 3 * y) * 7));
    }
  }
  return image;
}

std::vector<uint8_t> ReadBytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::string &path, const std::vector<uint8_t> &bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char *>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

namespace {
// Big-endian, as ICC requires: 0x0000D32D becomes 00 00 D3 2D. The vector must already reach at +
// 4.
void PutWord(std::vector<uint8_t> &b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
// Copies four characters and no terminator, so shorter names need padding, as in "RGB ".
void PutText(std::vector<uint8_t> &b, size_t at, const char *text) {
  std::copy(text, text + 4, b.begin() + static_cast<std::ptrdiff_t>(at));
}
}  // namespace

std::vector<uint8_t> FakeIcc(const std::string &space, size_t size) {
  // The zero fill also sets the tag count at offset 128 to 0, which is why 132 bytes is the
  // minimum.
  std::vector<uint8_t> p(size, 0);
  PutWord(p, 0, static_cast<uint32_t>(size));
  PutWord(p, 8, 0x02100000);  // version 2.1
  PutText(p, 12, "mntr");
  PutText(p, 16, space.c_str());
  PutText(p, 20, "XYZ ");
  PutText(p, 36, "acsp");
  // D50, the only connection-space white that readers accept.
  PutWord(p, 68, 0x0000F6D6);
  PutWord(p, 72, 0x00010000);
  PutWord(p, 76, 0x0000D32D);
  // Bytes past the empty tag table differ, so a reassembly out of order shows.
  for (size_t i = 132; i < size; ++i) p[i] = static_cast<uint8_t>(i * 31 + i / 251);
  return p;
}

// The fixed part is 10 bytes, so a smaller size still returns 10.
std::vector<uint8_t> FakeExif(size_t size) {
  std::vector<uint8_t> e = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0};
  for (size_t i = e.size(); i < size; ++i) e.push_back(static_cast<uint8_t>(i * 7));
  return e;
}

void WriteJpeg(const std::string &path, const Image &image, const JpegOptions &options) {
  std::FILE *file = std::fopen(path.c_str(), "wb");
  ASSERT_TRUE(file) << path;
  jpeg_compress_struct cinfo;
  jpeg_error_mgr error;
  // The error handler must be in place before jpeg_create_compress, which can itself report
  // errors.
  cinfo.err = jpeg_std_error(&error);
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, file);
  cinfo.image_width = static_cast<JDIMENSION>(image.width);
  cinfo.image_height = static_cast<JDIMENSION>(image.height);
  cinfo.input_components = image.channels;
  cinfo.in_color_space = image.channels == 1   ? JCS_GRAYSCALE
                         : image.channels == 4 ? JCS_CMYK
                                               : JCS_RGB;
  // The defaults depend on in_color_space and overwrite quality, sampling and restart settings, so
  // every option is applied after this call.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, options.quality, TRUE);
  if (options.progressive) jpeg_simple_progression(&cinfo);
  if (image.channels == 3) {
    // Chroma stays at 1x1, so luma's factors alone choose the layout: 1x1 for 4:4:4, 2x1 for
    // 4:2:2, 2x2 for 4:2:0.
    cinfo.comp_info[0].h_samp_factor = options.subsampling == Subsampling::S444 ? 1 : 2;
    cinfo.comp_info[0].v_samp_factor = options.subsampling == Subsampling::S420 ? 2 : 1;
  }
  // libjpeg multiplies this by the MCUs in a row: 2 rows of a 4:2:0 picture 1000 wide give 2 * 63
  // = 126. Zero means no markers.
  cinfo.restart_in_rows = options.restartRows;
  cinfo.arith_code = options.arithmetic ? TRUE : FALSE;
  jpeg_start_compress(&cinfo, TRUE);
  // The profile's markers have to come after jpeg_start_compress and before the first scanline.
  if (!image.icc.empty())
    jpeg_write_icc_profile(&cinfo, image.icc.data(), static_cast<unsigned>(image.icc.size()));
  const size_t stride = static_cast<size_t>(image.width) * static_cast<size_t>(image.channels);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPLE *>(image.pixels.data()) + cinfo.next_scanline * stride;
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::fclose(file);
}

std::string PngSuiteDir() { return tinct::test::FindTestdata(TINCT_TESTDATA_PATH, "pngsuite"); }

Image ReadInBands(const std::string &path, const ReadLimits &limits) {
  Decoder decoder(path, limits);
  Image whole = decoder.header();
  // The step cycles 1, 2, 3 and the last band is clipped: 9 rows are read as 1, 2, 3, 1, 2.
  for (int32_t top = 0, step = 1; top < whole.height; step = step % 3 + 1) {
    Image band;
    band.width = whole.width;
    band.height = decoder.banded() ? std::min(step, whole.height - top) : whole.height;
    decoder.Read(band);
    whole.channels = band.channels;
    whole.pixels.insert(whole.pixels.end(), band.pixels.begin(), band.pixels.end());
    whole.alpha.insert(whole.alpha.end(), band.alpha.begin(), band.alpha.end());
    top += band.height;
  }
  decoder.Finish(whole);
  return whole;
}

void ExpectSame(const Image &a, const Image &b) {
  EXPECT_EQ(a.width, b.width);
  EXPECT_EQ(a.height, b.height);
  EXPECT_EQ(a.channels, b.channels);
  // Compared as booleans, so a mismatch does not print pixel values.
  EXPECT_TRUE(a.pixels == b.pixels);
  EXPECT_TRUE(a.alpha == b.alpha);
  EXPECT_EQ(a.icc, b.icc);
  EXPECT_EQ(a.exif, b.exif);
  EXPECT_EQ(a.defects, b.defects);
}

}  // namespace tinct::image::test
