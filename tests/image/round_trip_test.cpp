// Writing and reading back: PNG keeps every byte, JPEG trades size for error,
// and ICC profiles and EXIF blocks survive either format.
#include <png.h>

#include <cmath>
#include <cstdlib>

#include "fixtures.h"

namespace tinct::image::test {
namespace {

// Averages the absolute difference over the bytes of two flat vectors. The bytes widen to int
// before the subtraction, so 10 - 200 gives -190 and adds 190 rather than wrapping. A size
// mismatch is recorded as a failure but does not stop the function: the loop ends at the shorter
// vector. The divisor is a.size(), so `a` must not be empty.
double MeanError(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) {
  EXPECT_EQ(a.size(), b.size());
  double sum = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) sum += std::abs(a[i] - b[i]);
  return sum / static_cast<double>(a.size());
}

TEST(PngRoundTrip, KeepsEveryByteOfEveryLayout) {
  TempDir dir;
  // Grey and colour, with and without alpha, at level 1, then other levels up to the ends 0 and 9:
  // the level may change the file but not one decoded byte.
  const struct {
    int channels;
    bool alpha;
    int compression;
  } cases[] = {{1, false, 1}, {1, true, 1}, {3, false, 1}, {3, true, 1},
               {3, false, 0}, {3, true, 9}, {1, false, 6}};
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.channels << " channels, alpha " << c.alpha << ", level " << c.compression);
    // Odd sizes, so that no row happens to line up with anything.
    const Image original = Pattern(37, 23, c.channels, c.alpha);
    const std::string path = dir.Path("round.png");
    Write(path, original, Format::Png, {.pngCompression = c.compression});
    const Image back = Read(path);
    EXPECT_EQ(back.width, 37);
    EXPECT_EQ(back.height, 23);
    EXPECT_EQ(back.channels, c.channels);
    EXPECT_EQ(back.pixels, original.pixels);
    EXPECT_EQ(back.alpha, original.alpha);
    EXPECT_FALSE(back.reducedFrom16Bits);
  }
}

TEST(JpegRoundTrip, HigherQualityMeansLargerFilesAndSmallerErrors) {
  TempDir dir;
  const Image original = Pattern(128, 96, 3, false);
  // Starting values that let the first quality pass, since a mean byte error cannot exceed 255.
  // After that each quality is held against the one before it.
  double lastError = 1e9;
  uintmax_t lastSize = 0;
  for (int quality : {20, 60, 90, 100}) {
    SCOPED_TRACE(quality);
    // Appended rather than "q" + ...: GCC 12 at -O3 warns falsely (-Wrestrict)
    // on a literal prepended to a temporary string.
    std::string name(1, 'q');
    name += std::to_string(quality) + ".jpg";
    const std::string path = dir.Path(name);
    Write(path, original, Format::Jpeg, {.jpegQuality = quality});
    const Image back = Read(path);
    ASSERT_EQ(back.channels, 3);
    ASSERT_EQ(back.width, 128);
    ASSERT_EQ(back.height, 96);
    const double error = MeanError(back.pixels, original.pixels);
    const uintmax_t size = ReadBytes(path).size();
    // Both comparisons are strict, so a quality setting that had no effect would fail here with
    // equal errors and equal sizes.
    EXPECT_LT(error, lastError);
    EXPECT_GT(size, lastSize);
    lastError = error;
    lastSize = size;
  }
  EXPECT_LT(lastError, 1.5);  // quality 100 is close to exact
}

TEST(JpegRoundTrip, GreyStaysGreyAndAlphaIsDropped) {
  TempDir dir;
  const Image original = Pattern(40, 30, 1, true);
  const std::string path = dir.Path("grey.jpeg");
  // Written with default options, hence a looser bound below than for quality 100: 3 levels out of
  // 255 on average.
  Write(path, original, Format::Jpeg);
  const Image back = Read(path);
  EXPECT_EQ(back.channels, 1);
  EXPECT_TRUE(back.alpha.empty());
  EXPECT_LT(MeanError(back.pixels, original.pixels), 3.0);
}

TEST(Metadata, IccAndExifSurviveEveryPairOfFormats) {
  TempDir dir;
  const struct {
    Format first, second;
    size_t iccBytes;
  } cases[] = {
      {Format::Png, Format::Png, 3000},
      {Format::Jpeg, Format::Jpeg, 3000},
      {Format::Png, Format::Jpeg, 3000},
      {Format::Jpeg, Format::Png, 3000},
      // Larger than one APP2 segment: the profile is split and reassembled.
      {Format::Png, Format::Jpeg, 150000},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.first) << " -> " << int(c.second) << ", " << c.iccBytes
                                    << " bytes of profile");
    Image original = Pattern(24, 16, 3, false);
    // An APP2 segment holds at most 65519 profile bytes after its headers, so 150000 bytes need
    // three: two full ones carry 131038 and the last 18962.
    original.icc = FakeIcc("RGB ", c.iccBytes);
    original.exif = FakeExif(700);
    // The names have no extension, so the reader has to recognise the format from the contents.
    const std::string first = dir.Path("first"), second = dir.Path("second");
    Write(first, original, c.first);
    const Image middle = Read(first);
    EXPECT_EQ(middle.icc, original.icc);
    EXPECT_EQ(middle.exif, original.exif);
    // Writes what was read back, not the original, so the blocks checked at the end have passed
    // through both writers and both readers.
    Write(second, middle, c.second);
    const Image last = Read(second);
    EXPECT_EQ(last.icc, original.icc);
    EXPECT_EQ(last.exif, original.exif);
  }
}

// A grey result of a colour input must not carry the colour profile along.
TEST(Metadata, ProfileOfAnotherColourSpaceIsLeftOut) {
  TempDir dir;
  for (Format format : {Format::Png, Format::Jpeg}) {
    SCOPED_TRACE(int(format));
    Image grey = Pattern(16, 16, 1, false);
    grey.icc = FakeIcc("RGB ", 500);
    Write(dir.Path("a"), grey, format);
    EXPECT_TRUE(Read(dir.Path("a")).icc.empty());
    // The counterpart: a profile that matches the pixels is kept, so the check above cannot pass
    // merely because grey images lose every profile.
    grey.icc = FakeIcc("GRAY", 500);
    Write(dir.Path("b"), grey, format);
    EXPECT_EQ(Read(dir.Path("b")).icc, grey.icc);
  }
}

// PNG allows eXIf after the pixel data; libpng writes it there from the end info.
TEST(Metadata, ExifAfterThePixelsIsRead) {
  TempDir dir;
  const std::string path = dir.Path("late.png");
  const std::vector<uint8_t> exif = FakeExif(64);
  std::FILE *file = std::fopen(path.c_str(), "wb");
  ASSERT_TRUE(file);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  // Two info structs, because libpng writes the chunks of `info` before the pixel data and those
  // of `end` after it.
  png_infop info = png_create_info_struct(png), end = png_create_info_struct(png);
  png_init_io(png, file);
  png_set_IHDR(png, info, 2, 1, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_byte row[2] = {10, 200};
  png_write_row(png, row);
  // Set on `end` after the header is out. Set on `info` before png_write_info, the chunk would
  // land ahead of IDAT and the test would miss its case.
  png_set_eXIf_1(png, end, static_cast<png_uint_32>(exif.size()),
                 const_cast<png_bytep>(exif.data()));
  png_write_end(png, end);
  png_destroy_info_struct(png, &end);
  png_destroy_write_struct(&png, &info);
  std::fclose(file);

  const std::vector<uint8_t> bytes = ReadBytes(path);
  // Built from a range, so the zero bytes in the file do not cut the string short.
  const std::string text(bytes.begin(), bytes.end());
  ASSERT_GT(text.find("eXIf"), text.find("IDAT"));  // the fixture is what it claims
  const Image image = Read(path);
  EXPECT_EQ(image.pixels, (std::vector<uint8_t>{10, 200}));
  EXPECT_EQ(image.exif, exif);
}

TEST(Metadata, ExifTooLargeForAJpegSegmentIsLeftOutWithANote) {
  TempDir dir;
  Image image = Pattern(8, 8, 3, false);
  // One byte too many. A segment's 16-bit length counts its own 2 bytes, and the Exif identifier
  // takes 6 more: 65535 - 2 - 6 = 65527.
  image.exif = FakeExif(65528);
  const std::vector<std::string> notes = Write(dir.Path("big.jpg"), image, Format::Jpeg);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find("EXIF block of 65528 bytes left out"), std::string::npos) << notes[0];
  // Leaving the block out must not cost the picture: the file still decodes at its full width.
  const Image big = Read(dir.Path("big.jpg"));
  EXPECT_TRUE(big.exif.empty());
  EXPECT_EQ(big.width, 8);
  image.exif.pop_back();  // 65527 bytes: exactly what one APP1 segment holds
  EXPECT_TRUE(Write(dir.Path("fits.jpg"), image, Format::Jpeg).empty());
  EXPECT_EQ(Read(dir.Path("fits.jpg")).exif, image.exif);
  image.exif = FakeExif(200000);  // PNG has no such limit
  Write(dir.Path("big.png"), image, Format::Png);
  EXPECT_EQ(Read(dir.Path("big.png")).exif, image.exif);
}

}  // namespace
}  // namespace tinct::image::test
