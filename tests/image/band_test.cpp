// Pictures a band of rows at a time: every file decodes in bands of any
// height to the pixels it decodes to whole, a progressive JPEG as libjpeg
// decodes it outside buffered mode, and an output written in bands holds the
// bytes written whole.
#include <cstdio>  // before jpeglib.h, which needs FILE and size_t

#include <jpeglib.h>

#include <filesystem>

#include "fixtures.h"

namespace tinct::image::test {
namespace {

TEST(Bands, EveryFileOfThePngSuiteDecodesAsWhole) {
  const std::string dir = PngSuiteDir();
  if (dir.empty()) GTEST_SKIP() << "no PngSuite here; set TINCT_TESTDATA_DIR";
  int files = 0, interlaced = 0;
  for (const auto &entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    // Names starting with x are the suite's deliberately corrupt files, which have no picture to
    // compare.
    if (entry.path().extension() != ".png" || name[0] == 'x') continue;
    SCOPED_TRACE(name);
    const std::string path = entry.path().string();
    ExpectSame(ReadInBands(path), Read(path));
    interlaced += !Decoder(path).banded();
    ++files;
  }
  // Guards against a directory that is nearly empty, where the loop would pass having compared
  // little.
  EXPECT_GT(files, 150);
  EXPECT_GT(interlaced, 30);  // the ...i... files, read in one band
}

// What libjpeg decodes the file to in its plain mode, as RGB or grey.
std::vector<uint8_t> PlainDecode(const std::string &path) {
  std::FILE *file = std::fopen(path.c_str(), "rb");
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr error;
  cinfo.err = jpeg_std_error(&error);
  jpeg_create_decompress(&cinfo);
  jpeg_stdio_src(&cinfo, file);
  jpeg_read_header(&cinfo, TRUE);
  // Set after jpeg_read_header, which resets the decompression parameters to their defaults, and
  // before jpeg_start_decompress, which acts on them. Another DCT method could round differently
  // and spoil the byte-for-byte comparison.
  cinfo.dct_method = JDCT_ISLOW;
  jpeg_start_decompress(&cinfo);
  // The output dimensions are final only once jpeg_start_decompress has run.
  const size_t stride = cinfo.output_width * static_cast<size_t>(cinfo.output_components);
  std::vector<uint8_t> pixels(stride * cinfo.output_height);
  while (cinfo.output_scanline < cinfo.output_height) {
    // jpeg_read_scanlines advances output_scanline, so the same counter picks the destination row
    // and ends the loop.
    JSAMPROW row = pixels.data() + cinfo.output_scanline * stride;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  std::fclose(file);
  return pixels;
}

TEST(Bands, JpegsSequentialAndProgressive) {
  TempDir dir;
  for (const int channels : {3, 1}) {
    // Lives outside the inner loop because the sequential pass, which comes first, leaves its
    // figure here for the progressive pass to exceed.
    uint64_t sequentialBytes = 0;
    for (const bool progressive : {false, true}) {
      SCOPED_TRACE(std::to_string(channels) + (progressive ? " progressive" : " sequential"));
      const std::string path = dir.Path("p.jpg");
      WriteJpeg(path, Pattern(45, 37, channels, false), {.progressive = progressive});
      const Image whole = Read(path);
      EXPECT_TRUE(whole.pixels == PlainDecode(path));
      ExpectSame(ReadInBands(path), whole);
      // A progressive file's coefficients are held whole, and counted.
      if (progressive)
        EXPECT_GT(Decoder(path).workingBytes(), sequentialBytes);
      else
        sequentialBytes = Decoder(path).workingBytes();
    }
  }
}

TEST(Bands, CmykConvertedRowByRow) {
  TempDir dir;
  Image cmyk;
  cmyk.width = 21;
  cmyk.height = 17;
  cmyk.channels = 4;
  // 37 is odd, so the wrapped product runs through all 256 byte values before it repeats.
  for (int i = 0; i < 21 * 17 * 4; ++i) cmyk.pixels.push_back(static_cast<uint8_t>(i * 37));
  WriteJpeg(dir.Path("cmyk.jpg"), cmyk);
  ExpectSame(ReadInBands(dir.Path("cmyk.jpg")), Read(dir.Path("cmyk.jpg")));
  EXPECT_FALSE(Decoder(dir.Path("cmyk.jpg")).outerRows());
}

TEST(Bands, DamageInABandIsReportedAtTheEnd) {
  TempDir dir;
  Write(dir.Path("in.png"), Pattern(40, 30, 3, true), Format::Png);
  Bytes bytes = ReadBytes(dir.Path("in.png"));
  // Half the file keeps the header readable but ends the compressed data early.
  bytes.resize(bytes.size() / 2);
  WriteBytes(dir.Path("cut.png"), bytes);
  // Let through, the rows after the damage are zero in bands as whole.
  const ReadLimits tolerant{.failOn = FailOn::None};
  ExpectSame(ReadInBands(dir.Path("cut.png"), tolerant), Read(dir.Path("cut.png"), tolerant));
  // At the default level the file fails once its bands are read; libpng has
  // given up, so the rows still to come need not be.
  Decoder decoder(dir.Path("cut.png"));
  Image band;
  band.width = 40;
  // One row short of the picture on purpose. Finish would normally complain about the missing row;
  // here it must report the damage instead, because the decoder is exhausted.
  band.height = 29;
  decoder.Read(band);
  EXPECT_TRUE(decoder.failing());
  EXPECT_TRUE(decoder.exhausted());
  ExpectImageError([&] { decoder.Finish(band); }, dir.Path("cut.png"),
                   "(--fail-on none tolerates it)");
}

TEST(Bands, WrittenInBandsAsWhole) {
  TempDir dir;
  struct Case {
    Format format;
    int channels;
    bool alpha, outer;
  } cases[] = {{Format::Png, 3, false, false},  {Format::Png, 1, true, false},
               {Format::Png, 3, true, true},    {Format::Png, 3, false, true},
               {Format::Jpeg, 3, false, false}, {Format::Jpeg, 1, false, false},
               {Format::Jpeg, 3, false, true},  {Format::Tiff, 3, false, false},
               {Format::Tiff, 1, true, false},  {Format::Tiff, 3, true, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.channels) + (c.alpha ? " alpha" : "") +
                 (c.outer ? " outer" : "") + " " + FormatName(c.format));
    Image image = Pattern(33, 23, c.channels, c.alpha);
    image.icc = FakeIcc(c.channels == 1 ? "GRAY" : "RGB ", 300);
    image.exif = FakeExif(64);
    // Outer rows: 4 bytes a pixel, byte 0 carrying nothing, rows spaced wider.
    std::vector<uint8_t> outer;
    if (c.outer) {
      const size_t stride = 33 * 4 + 12;
      outer.assign(stride * 23, 0x5A);
      for (size_t y = 0; y < 23; ++y)
        for (size_t x = 0; x < 33; ++x)
          for (size_t k = 0; k < 3; ++k)
            outer[y * stride + 4 * x + 1 + k] = image.pixels[(y * 33 + x) * 3 + k];
      image.pixels.clear();
      image.outer = {outer.data(), stride};
    }
    Write(dir.Path("whole"), image, c.format);
    std::filesystem::remove(dir.Path("bands"));
    Output output(dir.Path("bands"));
    output.Begin(image, c.format);
    for (int32_t top = 0, step = 1; top < image.height; step = step % 4 + 1) {
      Image band;
      band.width = image.width;
      band.height = std::min(step, image.height - top);
      band.channels = image.channels;
      const size_t count = static_cast<size_t>(band.width * band.height),
                   from = static_cast<size_t>(top * band.width);
      if (c.outer)
        band.outer = {outer.data() + static_cast<size_t>(top) * image.outer.stride,
                      image.outer.stride};
      else
        band.pixels.assign(
            image.pixels.begin() + static_cast<ptrdiff_t>(from * static_cast<size_t>(c.channels)),
            image.pixels.begin() +
                static_cast<ptrdiff_t>((from + count) * static_cast<size_t>(c.channels)));
      if (c.alpha)
        band.alpha.assign(image.alpha.begin() + static_cast<ptrdiff_t>(from),
                          image.alpha.begin() + static_cast<ptrdiff_t>(from + count));
      output.Rows(band);
      top += band.height;
      // Nothing reaches the name before the end.
      EXPECT_FALSE(std::filesystem::exists(dir.Path("bands")));
    }
    output.End();
    EXPECT_TRUE(ReadBytes(dir.Path("bands")) == ReadBytes(dir.Path("whole")));
  }
}

TEST(Bands, MisusedBandsAreRefused) {
  TempDir dir;
  Write(dir.Path("in.png"), Pattern(8, 6, 1, false), Format::Png);
  Decoder decoder(dir.Path("in.png"));
  EXPECT_FALSE(decoder.outerRows());
  Image band;
  band.width = 8;
  // Seven rows of a six-row picture. The refusal uses nothing up: the five-row read after it still
  // succeeds, leaving Finish one row short.
  band.height = 7;
  ExpectImageError([&] { decoder.Read(band); }, dir.Path("in.png"), "beyond the picture");
  band.height = 5;
  decoder.Read(band);
  ExpectImageError([&] { decoder.Finish(band); }, dir.Path("in.png"), "before the last row");

  Output output(dir.Path("out.png"));
  Image header = Pattern(8, 6, 3, false);
  output.Begin(header, Format::Png);
  // The header announced three channels, yet the first band is grey and is accepted: the first
  // band settles the layout, and a three-channel band after it is the one refused.
  Image grey = Pattern(8, 3, 1, false);
  output.Rows(grey);
  ExpectImageError([&] { output.Rows(Pattern(8, 3, 3, false)); }, dir.Path("out.png"),
                   "unlike the first");
  // Three rows are in, so four more would make seven of six. The refused bands do not count, and
  // End still finds rows missing.
  ExpectImageError([&] { output.Rows(Pattern(8, 4, 1, false)); }, dir.Path("out.png"),
                   "beyond the picture");
  ExpectImageError([&] { output.End(); }, dir.Path("out.png"), "before the last row");
  // An output that was never completed leaves nothing under its name.
  EXPECT_FALSE(std::filesystem::exists(dir.Path("out.png")));
}

}  // namespace
}  // namespace tinct::image::test
