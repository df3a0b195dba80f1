/*
 * Takes one byte buffer through a full pass of the image code: decode, read the EXIF fields,
 * orient, write to the null device. The buffer's own last byte picks the settings, so a single
 * input fixes both the picture and the options it runs with. Seeds go the other way: small
 * computed pictures are encoded by the image writer through a temporary file, and the GIF is
 * assembled in memory with giflib. A seed therefore also chooses settings, by whatever byte its
 * encoding ends with.
 */
#include "decode_case.h"

#include <gif_lib.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "image/metadata.h"

namespace tinct::fuzz {
namespace {

// The command's own limits, so that what a hostile file can make the
// decoders take here is what it can make the command take; the memory
// limit at most 1.5 GB, for the fuzzers run within 4 GB (scripts/fuzz) and
// the sanitizers take their own beside it.
image::ReadLimits CommandLimits() {
  image::ReadLimits limits;
  limits.maxMemory = std::min<uint64_t>(image::DefaultMaxMemory(), uint64_t{3} << 29);
  return limits;
}

// Colour samples are interleaved row by row, while alpha goes to a plane of its own. The cast
// wraps sums modulo 256: x = 15, y = 11, c = 2 gives 330, stored as 74.
image::Image Pattern(int32_t w, int32_t h, int channels, bool alpha) {
  image::Image p;
  p.width = w;
  p.height = h;
  p.channels = channels;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      for (int c = 0; c < channels; ++c)
        p.pixels.push_back(static_cast<uint8_t>(x * 9 + y * 5 + c * 70));
      if (alpha) p.alpha.push_back(static_cast<uint8_t>((x + y) * 17));
    }
  return p;
}

// EXIF with an orientation and a resolution, big-endian.
std::vector<uint8_t> Exif() {
  return {'M',  'M', 0, 42, 0, 0, 0, 8, 0, 2, 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0,  6, 0, 0, 0x01,
          0x1A, 0,   5, 0,  0, 0, 1, 0, 0, 0, 38,   0,    0, 0, 0, 0, 0, 0, 72, 0, 0, 0, 1};
}

std::vector<uint8_t> Written(const image::Image &picture, image::Format format,
                             const image::WriteOptions &options) {
  std::string dir = (std::filesystem::temp_directory_path() / "tinct-seed-XXXXXX").string();
  // mkdtemp replaces the X's in dir itself, so the file's path can be built only afterwards.
  if (!mkdtemp(dir.data())) throw std::runtime_error("mkdtemp failed");
  const std::string path = dir + "/seed";
  image::Write(path, picture, format, options);
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  std::filesystem::remove_all(dir);
  return bytes;
}

// Output callback for EGifOpen, which keeps the vector's address in UserData; giflib takes a
// return other than length as a failed write.
int Collect(GifFileType *gif, const GifByteType *data, int length) {
  auto *out = static_cast<std::vector<uint8_t> *>(gif->UserData);
  out->insert(out->end(), data, data + length);
  return length;
}

// Two frames, the second interlaced and inset, with a transparent colour.
std::vector<uint8_t> Gif() {
  std::vector<uint8_t> bytes;
  int error = 0;
  GifFileType *gif = EGifOpen(&bytes, Collect, &error);
  ColorMapObject *map = GifMakeMapObject(16, nullptr);
  for (int i = 0; i < 16; ++i)
    map->Colors[i] = {static_cast<GifByteType>(i * 16), static_cast<GifByteType>(255 - i * 16), 99};
  // The version is written along with the screen descriptor, so it must be set first; the graphics
  // control extensions below need GIF89a.
  EGifSetGifVersion(gif, true);
  EGifPutScreenDesc(gif, 12, 8, 4, 0, map);
  for (int frame = 0; frame < 2; ++frame) {
    GraphicsControlBlock control{DISPOSAL_UNSPECIFIED, false, 5, 3};
    GifByteType extension[4];
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE,
                     static_cast<int>(EGifGCBToExtension(&control, extension)), extension);
    const int w = frame ? 6 : 12, h = frame ? 4 : 8;
    // The second frame covers columns 3 to 8 and rows 2 to 5 of the screen. giflib stores lines in
    // the order given, so its second line is shown as the interlaced frame's row 2.
    EGifPutImageDesc(gif, frame * 3, frame * 2, w, h, frame == 1, nullptr);
    std::vector<GifPixelType> line(static_cast<size_t>(w));
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x)
        line[static_cast<size_t>(x)] = static_cast<GifPixelType>((x + y + frame) % 16);
      EGifPutLine(gif, line.data(), w);
    }
  }
  // Closing writes the trailer, so bytes is complete only after this call. The screen descriptor
  // took a copy of map, which is why map is freed separately.
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
  return bytes;
}

}  // namespace

image::Format FormatNamed(const std::string &name) {
  for (image::Format f : {image::Format::Png, image::Format::Jpeg, image::Format::Tiff,
                          image::Format::Webp, image::Format::Gif})
    if (name == image::FormatName(f) || (name == "jpeg" && f == image::Format::Jpeg)) return f;
  throw std::invalid_argument("no format " + name);
}

bool DecodeCase(image::Format format, const uint8_t *data, size_t size) {
  // This byte stays part of the data the decoder gets. A GIF ending in its trailer 0x3B picks
  // failOn 3, toSrgb false, outer rows, lossless and subsampling 1; empty input picks 0
  // throughout.
  const uint8_t choice = size ? data[size - 1] : 0;
  static const image::ReadLimits command = CommandLimits();
  image::ReadLimits limits = command;
  limits.failOn = static_cast<image::FailOn>(choice & 3);
  limits.toSrgb = choice & 4;
  std::vector<uint8_t> rows;
  const image::RowsFor outer = [&](int32_t width, int32_t height) {
    // Four bytes a pixel plus four spare a row: width 10 gives 44. OuterRows holds a bare pointer,
    // so rows must outlive this callback.
    const size_t stride = 4 * static_cast<size_t>(width) + 4;
    rows.assign(stride * static_cast<size_t>(height), 0);
    return image::OuterRows{rows.data(), stride};
  };
  image::Image picture;
  try {
    // Only an ImageError counts as a refused input; any other exception leaves the function.
    picture = image::Decode(format, data, size, limits, choice & 8 ? outer : image::RowsFor{});
  } catch (const image::ImageError &) {
    return false;
  }
  (void)image::ExifOrientation(picture.exif);
  (void)image::ExifResolution(picture.exif);
  if (!picture.outer) image::Orient(picture);
  const image::Format out = image::Writable(format) ? format : image::Format::Png;
  image::WriteOptions options;
  options.lossless = choice & 16;
  // The top three bits hold 0 to 7, and the remainder brings them into 0 to 2: 7 gives 1.
  options.subsampling = static_cast<image::Subsampling>((choice >> 5) % 3);
  try {
    image::Write("/dev/null", picture, out, options);
  } catch (const image::ImageError &) {
    // Outer rows of a picture turned: nothing the command would write.
  }
  return true;
}

std::vector<std::vector<uint8_t>> DecodeSeeds(image::Format format) {
  image::Image tagged = Pattern(16, 12, 3, false);
  tagged.icc = {};
  tagged.exif = Exif();
  tagged.xmp = {'<', 'x', ':', 'x', 'm', 'p', 'm', 'e', 't', 'a', '/', '>'};
  tagged.resolution = {image::Resolution::Centimetre, 28.35, 28.35};
  tagged.texts = {{"Title", "seed", false, false},
                  {"Comment", "zipped text", true, false},
                  {"Author", "Ünïcode", false, true, "de", "Autor"}};
  tagged.time = {2024, 1, 2, 3, 4, 5};
  tagged.description = "a seed";
  image::Image bits = Pattern(13, 7, 1, false);
  // Pixel (2, 0) holds 18, which has bit 0x10 set, and becomes 255; pixel (1, 0) holds 9 and
  // becomes 0.
  for (uint8_t &v : bits.pixels) v = v & 0x10 ? 255 : 0;
  bits.oneBit = true;
  using F = image::Format;
  using S = image::Subsampling;
  std::vector<std::vector<uint8_t>> seeds;
  switch (format) {
    case F::Png:
      for (const image::Image &p : {tagged, Pattern(9, 5, 3, true), Pattern(9, 5, 1, true), bits})
        seeds.push_back(Written(p, format, {}));
      break;
    case F::Jpeg:
      seeds.push_back(Written(tagged, format, {.subsampling = S::S444}));
      // 17 x 9 runs one pixel past whole 8 x 8 blocks both ways, so partial blocks get encoded
      // too.
      seeds.push_back(Written(Pattern(17, 9, 3, false), format, {.jpegQuality = 50}));
      seeds.push_back(Written(Pattern(17, 9, 1, false), format, {}));
      break;
    case F::Tiff:
      for (const image::Image &p : {tagged, Pattern(9, 5, 3, true), Pattern(9, 5, 1, true), bits})
        seeds.push_back(Written(p, format, {}));
      break;
    case F::Webp:
      seeds.push_back(Written(tagged, format, {}));
      seeds.push_back(Written(Pattern(9, 5, 3, true), format, {.lossless = true}));
      seeds.push_back(Written(Pattern(9, 5, 3, true), format, {.jpegQuality = 30}));
      break;
    case F::Gif: seeds.push_back(Gif()); break;
  }
  return seeds;
}

}  // namespace tinct::fuzz
