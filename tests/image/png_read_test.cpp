// Decoding PNG: the PngSuite's every colour type and bit depth, its broken
// files, and the conversions to 8-bit channels.
#include <png.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "fixtures.h"

namespace tinct::image::test {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> SuiteFiles(bool broken) {
  std::vector<std::string> names;
  const std::string dir = PngSuiteDir();
  if (dir.empty()) return names;
  for (const auto &entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (entry.path().extension() == ".png" && (name[0] == 'x') == broken) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

class PngSuiteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = PngSuiteDir();
    if (dir.empty()) GTEST_SKIP() << "no PngSuite here; set TINCT_TESTDATA_DIR";
  }
  Image Load(const std::string &name) { return Read(dir + "/" + name); }
  std::string dir;
};

// Names are FFpiCCDD: feature, interlacing, colour type, bit depth.
TEST_F(PngSuiteTest, EveryValidFileDecodesToEightBitChannels) {
  const auto names = SuiteFiles(false);
  ASSERT_GT(names.size(), 150u);
  for (const std::string &name : names) {
    SCOPED_TRACE(name);
    const Image image = Load(name);
    if (name == "PngSuite.png") continue;
    const int type = name[4] - '0';
    const int depth = std::stoi(name.substr(6, 2));
    // 32 x 32, except the size series sNN and the pixel-aspect files cdf, cdh, cds.
    int32_t width = 32, height = 32;
    if (name[0] == 's') width = height = std::stoi(name.substr(1, 2));
    if (name.rfind("cdf", 0) == 0) width = 8;
    if (name.rfind("cdh", 0) == 0) height = 8;
    if (name.rfind("cds", 0) == 0) width = height = 8;
    EXPECT_EQ(image.width, width);
    EXPECT_EQ(image.height, height);
    EXPECT_EQ(image.channels, type == 0 || type == 4 ? 1 : 3);
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    EXPECT_EQ(image.pixels.size(), count * static_cast<size_t>(image.channels));
    // t* files carry tRNS, except the reference file tp0 without one.
    const bool transparent = type == 4 || type == 6 ||
                             (name[0] == 't' && name.rfind("tp0", 0) != 0);
    EXPECT_EQ(image.alpha.size(), transparent ? count : 0u);
    EXPECT_EQ(image.reducedFrom16Bits, depth == 16);
    EXPECT_EQ(!image.exif.empty(), name == "exif2c08.png");
  }
}

TEST_F(PngSuiteTest, EveryBrokenFileThrowsNamingIt) {
  const auto names = SuiteFiles(true);
  ASSERT_EQ(names.size(), 14u);
  for (const std::string &name : names) {
    SCOPED_TRACE(name);
    ExpectImageError([&] { Load(name); }, name, "");
  }
}

// Adam7 revisits rows over seven passes; the result must match the plain file.
TEST_F(PngSuiteTest, InterlacedFilesMatchTheirPlainTwins) {
  int pairs = 0;
  for (const std::string &name : SuiteFiles(false)) {
    if (name.size() < 4 || name[3] != 'i') continue;
    std::string twin = name;
    twin[3] = 'n';
    if (!fs::exists(dir + "/" + twin)) continue;
    SCOPED_TRACE(name);
    const Image a = Load(name), b = Load(twin);
    EXPECT_EQ(a.pixels, b.pixels);
    EXPECT_EQ(a.alpha, b.alpha);
    ++pairs;
  }
  EXPECT_GE(pairs, 30);
}

TEST_F(PngSuiteTest, LowBitDepthsSpreadOverTheByteRange) {
  const struct {
    const char *name;
    std::set<uint8_t> levels;
  } cases[] = {
      {"basn0g01.png", {0, 255}},
      {"basn0g02.png", {0, 85, 170, 255}},
      {"basn0g04.png", {0, 17, 34, 51, 68, 85, 102, 119, 136, 153, 170, 187, 204, 221, 238, 255}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const Image image = Load(c.name);
    const std::set<uint8_t> seen(image.pixels.begin(), image.pixels.end());
    EXPECT_TRUE(std::includes(c.levels.begin(), c.levels.end(), seen.begin(), seen.end()));
    EXPECT_GE(seen.size(), c.levels.size() - 1);  // basn0g04 never reaches white
  }
}

TEST_F(PngSuiteTest, PaletteAndTransparencyExpand) {
  // tbrn2c08: RGB whose tRNS colour is the background, elsewhere opaque.
  const Image rgb = Load("tbrn2c08.png");
  const std::set<uint8_t> alphas(rgb.alpha.begin(), rgb.alpha.end());
  EXPECT_EQ(alphas, (std::set<uint8_t>{0, 255}));
  // tm3n3p02: a four-colour palette with several levels of transparency.
  const Image palette = Load("tm3n3p02.png");
  EXPECT_EQ(palette.channels, 3);
  EXPECT_GT(std::set<uint8_t>(palette.alpha.begin(), palette.alpha.end()).size(), 2u);
}

// A 16-bit grey-alpha file written here, with values where rounding and
// dropping the low byte part ways.
TEST(PngRead, SixteenBitChannelsRoundToNearest) {
  TempDir dir;
  const std::string path = dir.Path("deep.png");
  const uint16_t samples[] = {0x0000, 0xFFFF, 0x7FFF, 0x0000, 0x8080, 0x01FF, 0xFFFF, 0x8000};
  std::FILE *file = std::fopen(path.c_str(), "wb");
  ASSERT_TRUE(file);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, file);
  png_set_IHDR(png, info, 4, 1, 16, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  uint8_t row[16];
  for (size_t i = 0; i < 8; ++i) {
    row[2 * i] = static_cast<uint8_t>(samples[i] >> 8);
    row[2 * i + 1] = static_cast<uint8_t>(samples[i]);
  }
  png_write_row(png, row);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(file);

  const Image image = Read(path);
  EXPECT_TRUE(image.reducedFrom16Bits);
  EXPECT_EQ(image.channels, 1);
  EXPECT_EQ(image.pixels, (std::vector<uint8_t>{0, 127, 128, 255}));
  EXPECT_EQ(image.alpha, (std::vector<uint8_t>{255, 0, 2, 128}));
}

}  // namespace
}  // namespace tinct::image::test
