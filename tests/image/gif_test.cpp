// GIF files that giflib writes in the test, read as giflib decodes them:
// the first frame on the logical screen, its transparent colour as alpha.
#include <gif_lib.h>

#include <functional>

#include "fixtures.h"

namespace tinct::image::test {
namespace {

// 27 rows are no multiple of 8, so the interlace passes have unequal lengths: 4, 3, 7 and 13 rows.
constexpr int kScreenW = 41, kScreenH = 27;

// The defaults describe an opaque frame that covers the screen; a test names only what differs.
struct Frame {
  int left = 0, top = 0, width = kScreenW, height = kScreenH;
  bool interlaced = false;
  int transparent = NO_TRANSPARENT_COLOR;
};

// Indices stay within 0 to 199, inside the 256-entry palette. The frame term shifts the whole
// pattern, so using the wrong frame shows: (1, 2) is 13 in frame 0 and 53 in frame 1. Index 17,
// the transparent one in a case below, occurs at (4, 1).
GifByteType Index(int x, int y, int frame) {
  return static_cast<GifByteType>((x * 3 + y * 5 + frame * 40) % 200);
}

void WriteGif(const std::string &path, const std::vector<Frame> &frames) {
  int error = 0;
  GifFileType *gif = EGifOpenFileName(path.c_str(), false, &error);
  ASSERT_TRUE(gif);
  ColorMapObject *map = GifMakeMapObject(256, nullptr);
  // Green alone tells all 256 entries apart, so a wrong index shows as a wrong colour.
  for (int i = 0; i < 256; ++i)
    map->Colors[i] = {static_cast<GifByteType>(i * 7), static_cast<GifByteType>(255 - i),
                      static_cast<GifByteType>(i * 13)};
  // Graphics control extensions belong to GIF89, and the version is written with the screen
  // descriptor, so it is set first.
  EGifSetGifVersion(gif, true);
  ASSERT_EQ(EGifPutScreenDesc(gif, kScreenW, kScreenH, 8, 0, map), GIF_OK);
  for (size_t f = 0; f < frames.size(); ++f) {
    const Frame &fr = frames[f];
    // A control block applies to the image that follows it, so it goes out before that frame's
    // descriptor.
    GraphicsControlBlock control{DISPOSAL_UNSPECIFIED, false, 10, fr.transparent};
    GifByteType extension[4];
    const size_t length = EGifGCBToExtension(&control, extension);
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension);
    ASSERT_EQ(EGifPutImageDesc(gif, fr.left, fr.top, fr.width, fr.height, fr.interlaced, nullptr),
              GIF_OK);
    // Interlaced rows go out pass by pass.
    std::vector<int> order;
    // For an interlaced frame of 27 rows the order is 0, 8, 16, 24, then 4, 12, 20, and so on. A
    // plain frame takes rows 0, 1, 2... in the first pass only; the start == 0 test keeps the
    // other three from adding them again.
    for (auto [start, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}})
      for (int y = fr.interlaced ? start : 0; y < fr.height; y += fr.interlaced ? step : 1)
        if (fr.interlaced || start == 0) order.push_back(y);
    // giflib writes lines in the order given, so the row number y, not the position in the file,
    // chooses the content.
    for (int y : order) {
      std::vector<GifPixelType> line(static_cast<size_t>(fr.width));
      for (int x = 0; x < fr.width; ++x)
        line[static_cast<size_t>(x)] = Index(x, y, static_cast<int>(f));
      ASSERT_EQ(EGifPutLine(gif, line.data(), fr.width), GIF_OK);
    }
  }
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
}

// giflib's whole decoding of the file: the first frame's colour and
// transparency on the screen, clear where the frame does not reach.
void ExpectAsGiflibDecodes(const std::string &path, const Image &image) {
  int error = 0;
  GifFileType *gif = DGifOpenFileName(path.c_str(), &error);
  ASSERT_TRUE(gif);
  // DGifSlurp puts interlaced rows back in place, so RasterBits can be indexed by plain row below.
  ASSERT_EQ(DGifSlurp(gif), GIF_OK);
  const SavedImage &first = gif->SavedImages[0];
  const GifImageDesc &d = first.ImageDesc;
  GraphicsControlBlock control{};
  DGifSavedExtensionToGCB(gif, 0, &control);
  // A frame's own colour map takes precedence over the screen's.
  const ColorMapObject *map = d.ColorMap ? d.ColorMap : gif->SColorMap;
  ASSERT_EQ(image.width, gif->SWidth);
  ASSERT_EQ(image.height, gif->SHeight);
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      const size_t at = static_cast<size_t>(y * image.width + x);
      const bool inside = x >= d.Left && x < d.Left + d.Width && y >= d.Top && y < d.Top + d.Height;
      // RasterBits is relative to the frame. For the inset at left 5, top 3, width 20, screen
      // pixel (7, 4) is entry 1 * 20 + 2 = 22. Outside the frame -1 stands for no index.
      const int index = inside ? first.RasterBits[(y - d.Top) * d.Width + (x - d.Left)] : -1;
      const uint8_t alpha = index < 0 || index == control.TransparentColor ? 0 : 255;
      // An empty alpha plane claims that the picture is opaque, so every expected value must then
      // be 255.
      if (image.alpha.empty())
        ASSERT_EQ(alpha, 255) << x << "," << y;
      else
        ASSERT_EQ(image.alpha[at], alpha) << x << "," << y;
      // Pixels outside the frame have no colour to compare. Transparent ones inside it do, and
      // must keep their palette colour.
      if (index < 0) continue;
      const GifColorType &c = map->Colors[index];
      ASSERT_EQ(image.pixels[3 * at], c.Red) << x << "," << y;
      ASSERT_EQ(image.pixels[3 * at + 1], c.Green) << x << "," << y;
      ASSERT_EQ(image.pixels[3 * at + 2], c.Blue) << x << "," << y;
    }
  // Closing frees the saved images and maps that first, d and map point into.
  DGifCloseFile(gif, &error);
}

// The inset has no transparent colour yet needs alpha, because it leaves part of the screen
// uncovered. In the last case the smaller second frame must not matter, as the first fills the
// screen.
TEST(GifRead, FirstFrameAsGiflibDecodesIt) {
  TempDir dir;
  const struct {
    const char *name;
    std::vector<Frame> frames;
    bool alpha;
  } cases[] = {
      {"opaque", {Frame{}}, false},
      {"transparent", {Frame{.transparent = 17}}, true},
      {"interlaced", {Frame{.interlaced = true}}, false},
      {"inset", {Frame{.left = 5, .top = 3, .width = 20, .height = 11}}, true},
      {"frames", {Frame{}, Frame{.left = 2, .width = 10, .height = 10}, Frame{}}, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.Path(std::string(c.name) + ".gif");
    WriteGif(path, c.frames);
    const Image image = Read(path);
    EXPECT_EQ(image.source, Format::Gif);
    EXPECT_EQ(image.channels, 3);
    EXPECT_EQ(!image.alpha.empty(), c.alpha);
    ExpectAsGiflibDecodes(path, image);
    if (c.frames.size() > 1)
      EXPECT_EQ(image.notes,
                std::vector<std::string>{"a GIF of 3 frames: only the first was used"});
    else
      EXPECT_TRUE(image.notes.empty());
  }
}

// A cut in the first frame is the picture's truncation; after it, only
// frames that are not used are lost, which a warning says.
TEST(GifRead, DamageFailsTheFileAsItsLevelSays) {
  TempDir dir;
  WriteGif(dir.Path("two.gif"), {Frame{}, Frame{}});
  const Bytes gif = ReadBytes(dir.Path("two.gif"));
  const Image whole = Read(dir.Path("two.gif"));
  // The first frame's pixel data starts after the screen, its 256 colours,
  // the control extension and the frame's descriptor.
  const size_t pixels = 13 + 3 * 256 + 8 + 10;
  // The offset sums to 799: 13 for signature and screen, 768 for colours, 8 for the extension, 10
  // for the descriptor. The comma that opens a descriptor, at 789, confirms the sum before cuts
  // rely on it.
  ASSERT_EQ(gif[pixels - 10], ',');
  const struct {
    size_t keep;
    // The cuts fall inside the 13-byte screen header, 100 bytes into the first frame's data,
    // within the second frame, and just before the closing trailer byte.
    FailOn kind;  // the first level that fails it
  } cuts[] = {{10, FailOn::None},
              {pixels + 100, FailOn::Truncated},
              {gif.size() - gif.size() / 4, FailOn::Warning},
              {gif.size() - 1, FailOn::Warning}};
  for (const auto &cut : cuts) {
    SCOPED_TRACE(cut.keep);
    WriteBytes(dir.Path("cut.gif"),
               Bytes(gif.begin(), gif.begin() + static_cast<std::ptrdiff_t>(cut.keep)));
    // By default only the first frame's damage fails the file.
    if (cut.kind <= ReadLimits{}.failOn)
      ExpectImageError([&] { Read(dir.Path("cut.gif")); }, "cut.gif", "cannot decode GIF");
    else
      EXPECT_EQ(Read(dir.Path("cut.gif")).pixels, whole.pixels);
    for (FailOn level : {FailOn::None, FailOn::Truncated, FailOn::Error, FailOn::Warning}) {
      // This relies on FailOn's values rising with strictness. The cut in the first frame's data,
      // for instance, yields a picture at None and fails at the other three levels.
      if (level >= cut.kind) {
        ExpectImageError([&] { Read(dir.Path("cut.gif"), {.failOn = level}); }, "cut.gif",
                         "truncated");
        continue;
      }
      const Image image = Read(dir.Path("cut.gif"), {.failOn = level});
      // A tolerated cut must still be reported in the picture's defect text.
      EXPECT_NE(image.defect.find("truncated"), std::string::npos) << image.defect;
      // Only these cuts leave the first frame whole; one inside its data loses pixels, so equality
      // is not expected there.
      if (cut.kind == FailOn::Warning) {
        EXPECT_EQ(image.pixels, whole.pixels);
      }
    }
  }
}

}  // namespace
}  // namespace tinct::image::test
