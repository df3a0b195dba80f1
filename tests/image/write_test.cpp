// Writing goes through a temporary file that only a complete picture replaces
// the target with; formats are chosen by name and recognised by content.
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>

#include "fixtures.h"

namespace tinct::image::test {
namespace {

TEST(FormatOf, GoesByTheExtensionInAnyCase) {
  const struct {
    const char *path;
    std::optional<Format> format;
  } cases[] = {
      {"a.png", Format::Png},           {"dir/A.PNG", Format::Png},
      {"b.jpg", Format::Jpeg},          {"b.JPG", Format::Jpeg},
      {"c.jpeg", Format::Jpeg},         {"c.JpEg", Format::Jpeg},
      {"d.tif", Format::Tiff},          {"d.TIFF", Format::Tiff},
      {"e.webp", Format::Webp},         {"f.gif", Format::Gif},
      {"g.bmp", std::nullopt},          {"png", std::nullopt},
      {"photo.png.bak", std::nullopt},  {"shots.png/frame", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto &c : cases) EXPECT_EQ(FormatOf(c.path), c.format) << c.path;
}

TEST(Read, RecognisesTheFormatByContentNotName) {
  TempDir dir;
  const Image image = Pattern(20, 10, 3, true);
  Write(dir.Path("really-png.jpg"), image, Format::Png);
  Write(dir.Path("really-jpeg.png"), image, Format::Jpeg);
  EXPECT_EQ(Read(dir.Path("really-png.jpg")).alpha, image.alpha);  // only PNG keeps alpha
  EXPECT_TRUE(Read(dir.Path("really-jpeg.png")).alpha.empty());
}

TEST(Write, ReplacesAnExistingFileWithTheUsualPermissions) {
  TempDir dir;
  const std::string path = dir.Path("out.png");
  WriteBytes(path, {'o', 'l', 'd'});
  const mode_t saved = umask(027);
  Write(path, Pattern(8, 8, 1, false), Format::Png);
  umask(saved);
  EXPECT_EQ(Read(path).pixels, Pattern(8, 8, 1, false).pixels);
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);  // not mkstemp's 0600
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"out.png"});
  // A name at the file system's length limit leaves no room for decoration.
  const std::string longest(251, 'n');
  Write(dir.Path(longest + ".png"), Pattern(8, 8, 1, false), Format::Png);
  EXPECT_EQ(Read(dir.Path(longest + ".png")).width, 8);
}

// Each failure names the target and leaves the directory as it was: an
// earlier file at the target intact, and no temporary file behind.
TEST(Write, FailuresLeaveNoPartialFile) {
  TempDir dir;
  std::filesystem::create_directory(dir.Path("taken"));
  const Bytes old = {'o', 'l', 'd'};
  WriteBytes(dir.Path("keep.png"), old);
  Image broken = Pattern(8, 8, 3, false);
  broken.pixels.pop_back();
  Image noAlpha = Pattern(8, 8, 3, false);
  noAlpha.alpha.resize(3);
  Image twoChannels = Pattern(8, 8, 1, false);
  twoChannels.channels = 2;
  const Image good = Pattern(8, 8, 3, false);
  const struct {
    std::string target;
    const Image &image;
    Format format;
    WriteOptions options;
    std::string reason;
  } cases[] = {
      {dir.Path("no/such/dir/out.png"), good, Format::Png, {}, "No such file or directory"},
      {dir.Path("taken"), good, Format::Png, {}, "Is a directory"},
      {dir.Path("keep.png"), broken, Format::Png, {}, "pixel buffer"},
      {dir.Path("keep.png"), noAlpha, Format::Png, {}, "alpha buffer"},
      {dir.Path("keep.png"), twoChannels, Format::Png, {}, "1 or 3 channels"},
      {dir.Path("keep.png"), good, Format::Jpeg, {.jpegQuality = 0}, "quality"},
      {dir.Path("keep.png"), good, Format::Jpeg, {.jpegQuality = 101}, "quality"},
      {dir.Path("keep.png"), good, Format::Png, {.pngCompression = 10}, "compression"},
      {dir.Path("keep.png"), Image{}, Format::Png, {}, "no pixels"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.target + " " + c.reason);
    ExpectImageError([&] { Write(c.target, c.image, c.format, c.options); }, c.target, c.reason);
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"keep.png", "taken"}));
    EXPECT_EQ(ReadBytes(dir.Path("keep.png")), old);
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path("taken")));
  }
}

// A file-size limit makes the disk refuse bytes part of the way through the
// picture, as a full disk would.
TEST(Write, FailingPartWayThroughLeavesNoPartialFile) {
  TempDir dir;
  const Bytes old = {'o', 'l', 'd'};
  WriteBytes(dir.Path("keep.png"), old);
  Image noise = Pattern(512, 512, 3, false);
  uint32_t state = 12345;
  for (uint8_t &v : noise.pixels) v = static_cast<uint8_t>((state = state * 1103515245u + 12345u) >> 24);

  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = 100000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  for (Format format : {Format::Png, Format::Jpeg}) {
    SCOPED_TRACE(int(format));
    ExpectImageError([&] { Write(dir.Path("keep.png"), noise, format, {.jpegQuality = 100}); },
                     "keep.png", "File too large");
  }
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"keep.png"});
  EXPECT_EQ(ReadBytes(dir.Path("keep.png")), old);
}

}  // namespace
}  // namespace tinct::image::test
