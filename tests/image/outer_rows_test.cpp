// Decoding into and encoding from rows of 4-byte pixels held by the caller:
// the same colours and the same files as through an Image's own pixels.
#include <filesystem>

#include "fixtures.h"

namespace tinct::image::test {
namespace {

namespace fs = std::filesystem;

// Fills every byte before decoding, so a spare byte that still holds it counts as unwritten; a
// stray write of 0xEE itself would go unnoticed.
constexpr uint8_t kUntouched = 0xEE;

// Rows of 4-byte pixels with spare bytes after each row, which must stay as they are.
struct Rows {
  int32_t width = 0, height = 0;
  size_t stride = 0;
  std::vector<uint8_t> bytes;
  // Set only by Make, so after a Read it tells whether the decoder called for outer rows at all.
  bool asked = false;

  // The result points into `bytes`, so this object must outlive every use of it, and a second call
  // invalidates the earlier pointer.
  OuterRows Make(int32_t w, int32_t h) {
    asked = true;
    width = w, height = h;
    // The 7 extra bytes make the stride differ from the packed row and not be a multiple of 4: a
    // width of 45 gives 4 * 45 + 7 = 187, so code that assumes packed or 4-byte aligned rows shows
    // up.
    stride = 4 * static_cast<size_t>(w) + 7;
    bytes.assign(stride * static_cast<size_t>(h), kUntouched);
    return {bytes.data(), stride};
  }
};

// Reads `path` both ways; true when the outer rows were used.
bool ExpectSameColours(const std::string &path) {
  const Image plain = Read(path);
  Rows rows;
  const Image outer = Read(path, {}, [&](int32_t w, int32_t h) { return rows.Make(w, h); });
  EXPECT_EQ(outer.width, plain.width);
  EXPECT_EQ(outer.height, plain.height);
  EXPECT_EQ(outer.icc, plain.icc);
  EXPECT_EQ(outer.exif, plain.exif);
  EXPECT_EQ(outer.reducedFrom16Bits, plain.reducedFrom16Bits);
  // Without a request for rows the second read must be an ordinary one, with pixels and alpha
  // equal to the first.
  if (!rows.asked) {
    EXPECT_FALSE(outer.outer);
    EXPECT_EQ(outer.pixels, plain.pixels);
    EXPECT_EQ(outer.alpha, plain.alpha);
    return false;
  }
  EXPECT_TRUE(outer.outer);
  EXPECT_TRUE(outer.pixels.empty());
  EXPECT_TRUE(plain.alpha.empty()) << "a transparent file went into opaque rows";
  EXPECT_EQ(plain.channels, 3);
  // The loop below indexes `plain.pixels` at 3 bytes a pixel, so any other layout has to stop
  // here.
  if (plain.channels != 3) return true;
  const size_t width = static_cast<size_t>(plain.width);
  for (size_t y = 0; y < static_cast<size_t>(plain.height); ++y) {
    const uint8_t *row = rows.bytes.data() + y * rows.stride;
    // Colour sits in bytes 1 to 3 of each pixel, so pixel 2 is compared at row bytes 9, 10 and 11.
    // Byte 0 is left unchecked.
    for (size_t x = 0; x < width; ++x)
      for (size_t c = 0; c < 3; ++c)
        if (row[4 * x + 1 + c] != plain.pixels[(y * width + x) * 3 + c]) {
          ADD_FAILURE() << "pixel " << x << "," << y << " channel " << c;
          return true;
        }
    // For a width of 45 these are bytes 180 to 186 of the row.
    for (size_t i = 4 * width; i < rows.stride; ++i)
      if (row[i] != kUntouched) {
        ADD_FAILURE() << "row " << y << " written past its pixels";
        return true;
      }
  }
  return true;
}

TEST(OuterRows, DecodeOpaqueColourFilesOnlyToTheSameColours) {
  TempDir dir;
  const std::string colour = dir.Path("colour.jpg"), grey = dir.Path("grey.jpg");
  Write(colour, Pattern(45, 19, 3, false), Format::Jpeg);
  Write(grey, Pattern(45, 19, 1, false), Format::Jpeg);
  // The return value tells only whether outer rows were used; the colours are compared inside, for
  // the grey file as well.
  EXPECT_TRUE(ExpectSameColours(colour));
  EXPECT_FALSE(ExpectSameColours(grey));
  // A TIFF of 8-bit RGB strips arrives as opaque RGB; grey and alpha do not.
  const struct {
    const char *name;
    int channels;
    bool alpha, outer;
  } tiffs[] = {
      {"rgb.tif", 3, false, true}, {"grey.tif", 1, false, false}, {"alpha.tif", 3, true, false}};
  for (const auto &t : tiffs) {
    SCOPED_TRACE(t.name);
    Write(dir.Path(t.name), Pattern(45, 19, t.channels, t.alpha), Format::Tiff);
    EXPECT_EQ(ExpectSameColours(dir.Path(t.name)), t.outer);
  }

  const std::string suite = PngSuiteDir();
  // The skip leaves the test here, after the JPEG and TIFF checks have already run.
  if (suite.empty()) GTEST_SKIP() << "no PngSuite here; set TINCT_TESTDATA_DIR";
  // RGB, palette, 16-bit and interlaced files arrive as opaque RGB; grey,
  // alpha and tRNS files do not.
  const struct {
    const char *name;
    bool outer;
  } named[] = {{"basn2c08.png", true},  {"basn3p08.png", true},  {"basn2c16.png", true},
               {"basi2c08.png", true},  {"basi3p02.png", true},  {"basn0g08.png", false},
               {"basn6a08.png", false}, {"tbrn2c08.png", false}, {"tp0n3p08.png", true}};
  for (const auto &n : named) {
    SCOPED_TRACE(n.name);
    EXPECT_EQ(ExpectSameColours(suite + "/" + n.name), n.outer);
  }
  for (const auto &entry : fs::directory_iterator(suite)) {
    const std::string name = entry.path().filename().string();
    // Names starting with x are the suite's broken files, which throw when read.
    if (entry.path().extension() != ".png" || name[0] == 'x') continue;
    SCOPED_TRACE(name);
    // The result is dropped because no expectation is listed for these files; either path is
    // accepted as long as it agrees with the plain read.
    ExpectSameColours(entry.path().string());
  }
}

TEST(OuterRows, EncodeTheSameFilesAsPixels) {
  TempDir dir;
  const struct {
    Format format;
    bool alpha;
    WriteOptions options;
  } cases[] = {{Format::Png, false, {}},
               {Format::Png, false, {.pngCompression = 9}},
               {Format::Png, true, {}},
               {Format::Jpeg, false, {}},
               {Format::Jpeg, false, {.jpegQuality = 40}},
               {Format::Tiff, false, {}},
               {Format::Tiff, false, {.pngCompression = 0}},
               {Format::Tiff, true, {}}};
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << FormatName(c.format) << ", alpha " << c.alpha);
    // The width 37 is repeated in the row and column arithmetic below, so the two must change
    // together.
    Image plain = Pattern(37, 23, 3, c.alpha);
    plain.icc = FakeIcc("RGB ", 200);
    plain.exif = FakeExif(64);
    // The same colours 4 bytes a pixel, byte 0 and the spare bytes holding noise.
    Rows rows;
    rows.Make(plain.width, plain.height);
    // The factor is odd, so the noise runs through all 256 byte values before repeating: 0, 151,
    // 46 and so on. An encoder that let byte 0 or the spare bytes into its output would produce a
    // different file.
    for (size_t i = 0; i < rows.bytes.size(); ++i) rows.bytes[i] = static_cast<uint8_t>(i * 151);
    for (size_t p = 0; p < plain.pixels.size() / 3; ++p) {
      const size_t y = p / 37, x = p % 37;
      for (size_t k = 0; k < 3; ++k)
        rows.bytes[y * rows.stride + 4 * x + 1 + k] = plain.pixels[3 * p + k];
    }
    // The copy keeps the size, profile, Exif and separate alpha; emptying `pixels` leaves the
    // outer rows as the only source of colour.
    Image outer = plain;
    outer.pixels.clear();
    outer.outer = {rows.bytes.data(), rows.stride};
    Write(dir.Path("plain"), plain, c.format, c.options);
    Write(dir.Path("outer"), outer, c.format, c.options);
    EXPECT_EQ(ReadBytes(dir.Path("outer")), ReadBytes(dir.Path("plain")));
  }
}

TEST(OuterRows, RefusedForGreyAndNarrowRows) {
  TempDir dir;
  std::vector<uint8_t> bytes(4 * 10 * 3);
  Image image;
  image.width = 10, image.height = 3;
  // One byte short of the 4 * 10 that a row needs.
  image.outer = {bytes.data(), 39};
  ExpectImageError([&] { Write(dir.Path("a.png"), image, Format::Png); }, dir.Path("a.png"),
                   "4 bytes a pixel");
  // The stride is now just wide enough, which leaves the single channel as the reason for refusal.
  image.outer.stride = 40;
  image.channels = 1;
  ExpectImageError([&] { Write(dir.Path("a.jpg"), image, Format::Jpeg); }, dir.Path("a.jpg"),
                   "RGB pictures only");
  // Both refusals must leave the directory empty, without even a partial file.
  EXPECT_TRUE(dir.Entries().empty());
}

}  // namespace
}  // namespace tinct::image::test
