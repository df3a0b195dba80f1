// GIF through giflib, read only: the first frame on the logical screen, its
// transparent colour as alpha, the screen outside the frame clear. The rest
// of the file is skimmed to count the frames, so that damage anywhere in it
// is still found.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "codec.h"

namespace tinct::image::detail {
namespace {

// The file in memory as giflib reads it through ReadInput. `position` never passes `size`, so the
// subtraction there cannot wrap around.
struct Bytes {
  const uint8_t *data;
  size_t size;
  size_t position = 0;
};

// giflib's read callback. At the end of the data it returns fewer bytes than asked for, down to 0,
// which giflib reports as a failed read and Failed words as truncation.
int ReadInput(GifFileType *gif, GifByteType *buffer, int length) {
  auto *in = static_cast<Bytes *>(gif->UserData);
  const size_t n = std::min(static_cast<size_t>(std::max(length, 0)), in->size - in->position);
  std::memcpy(buffer, in->data + in->position, n);
  in->position += n;
  return static_cast<int>(n);
}

// Lets a unique_ptr release the handle through giflib on every way out, including an exception. A
// close error is dropped, as the deleter has no way to report it.
struct GifCloser {
  void operator()(GifFileType *gif) const {
    int error = 0;
    DGifCloseFile(gif, &error);
  }
};

[[noreturn]] void Failed(const std::string &path, int error) {
  // Input from memory comes short only at its end.
  const char *said = error == D_GIF_ERR_READ_FAILED ? "file ends early (truncated)" : GifErrorString(error);
  // GifErrorString returns null for a code it does not know, and a null pointer must not be added
  // to a std::string.
  Fail(path, std::string("cannot decode GIF: ") + (said ? said : "damaged file"));
}

// The first frame's rows, in the order an interlaced frame stores them.
int32_t StoredRow(int32_t i, int32_t height, bool interlaced) {
  if (!interlaced) return i;
  static const int32_t kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; ++pass) {
    // Counts the rows of a pass, rounded up. For a height of 10 the passes hold rows 0 8, then 4,
    // then 2 6, then 1 3 5 7 9; i = 3 skips 2 and 1 rows and lands on row 2. A pass that starts
    // below the frame has none.
    const int32_t rows = height > kStart[pass] ? (height - kStart[pass] + kStep[pass] - 1) / kStep[pass] : 0;
    if (i < rows) return kStart[pass] + i * kStep[pass];
    i -= rows;
  }
  return 0;
}

void DecodeFrame(GifFileType *gif, const std::string &path, int transparent, Image &image) {
  const GifImageDesc &frame = gif->Image;
  const ColorMapObject *map = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
  if (!map || !map->Colors) Fail(path, "cannot decode GIF: the first frame has no colour table");
  const int64_t left = frame.Left, top = frame.Top;
  // The sums are made in 64 bits, so a frame's offset plus its size cannot overflow an int.
  const bool covers = left <= 0 && top <= 0 && left + frame.Width >= image.width &&
                      top + frame.Height >= image.height;
  const size_t width = static_cast<size_t>(image.width);
  const size_t count = CheckedBytes(path, width, static_cast<uint64_t>(image.height));
  image.pixels.assign(CheckedBytes(path, count, 3), 0);
  // Alpha is made only if some pixel may be clear. It starts at 0, so whatever the frame does not
  // reach stays transparent.
  if (transparent >= 0 || !covers) image.alpha.assign(count, 0);
  std::vector<GifPixelType> line(static_cast<size_t>(std::max(frame.Width, 1)));
  for (int32_t i = 0; i < frame.Height; ++i) {
    // Each line is decoded before its place is checked: the compressed rows follow one another, so
    // a row off the screen must still be read to get to the next.
    if (DGifGetLine(gif, line.data(), frame.Width) == GIF_ERROR) Failed(path, gif->Error);
    const int64_t y = top + StoredRow(i, frame.Height, frame.Interlace);
    if (y < 0 || y >= image.height) continue;
    for (int32_t x = 0; x < frame.Width; ++x) {
      const int64_t cx = left + x;
      if (cx < 0 || cx >= image.width) continue;
      const size_t at = static_cast<size_t>(y) * width + static_cast<size_t>(cx);
      const GifPixelType index = line[static_cast<size_t>(x)];
      // An index beyond the colour table leaves the pixel black instead of reading past the table.
      if (index < map->ColorCount) {
        const GifColorType &c = map->Colors[index];
        uint8_t *p = &image.pixels[3 * at];
        p[0] = c.Red, p[1] = c.Green, p[2] = c.Blue;
      }
      // Without a transparent colour, `transparent` is -1, which no index equals, so each pixel
      // the frame puts on the screen becomes opaque.
      if (!image.alpha.empty()) image.alpha[at] = index == transparent ? 0 : 255;
    }
  }
}

// Steps through the frame's compressed blocks without decoding pixels, until giflib hands back a
// null block.
void SkipFrame(GifFileType *gif, const std::string &path) {
  int size = 0;
  GifByteType *block = nullptr;
  if (DGifGetCode(gif, &size, &block) == GIF_ERROR) Failed(path, gif->Error);
  while (block)
    if (DGifGetCodeNext(gif, &block) == GIF_ERROR) Failed(path, gif->Error);
}

}  // namespace

Image ReadGif(const std::vector<uint8_t> &data, const std::string &path, const ReadLimits &limits) {
  Bytes input{data.data(), data.size()};
  int error = 0;
  const std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&input, ReadInput, &error));
  if (!gif) Failed(path, error);
  // Comes before any pixel memory is taken. Negative sizes are raised to 0 first, as the cast
  // would turn them into huge numbers.
  CheckDimensions(path, static_cast<uint64_t>(std::max(gif->SWidth, 0)),
                  static_cast<uint64_t>(std::max(gif->SHeight, 0)), limits);
  Image image;
  image.width = gif->SWidth;
  image.height = gif->SHeight;
  int frames = 0;
  int transparent = NO_TRANSPARENT_COLOR;
  for (GifRecordType type = UNDEFINED_RECORD_TYPE; type != TERMINATE_RECORD_TYPE;) {
    if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR) Failed(path, gif->Error);
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType *block = nullptr;
      if (DGifGetExtension(gif.get(), &code, &block) == GIF_ERROR) Failed(path, gif->Error);
      GraphicsControlBlock control;
      // Only a control block ahead of the first frame applies to it; later ones belong to later
      // frames. block[0] is the length of the data that starts at block + 1.
      if (frames == 0 && code == GRAPHICS_EXT_FUNC_CODE && block &&
          DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK)
        transparent = control.TransparentColor;
      // The remaining sub-blocks must be read, or the next record type would be taken from the
      // middle of the extension.
      while (block)
        if (DGifGetExtensionNext(gif.get(), &block) == GIF_ERROR) Failed(path, gif->Error);
    } else if (type == IMAGE_DESC_RECORD_TYPE) {
      if (DGifGetImageDesc(gif.get()) == GIF_ERROR) Failed(path, gif->Error);
      if (++frames == 1)
        DecodeFrame(gif.get(), path, transparent, image);
      else
        SkipFrame(gif.get(), path);
    }
  }
  // Without a frame DecodeFrame never ran, and the image would have a size but no pixels.
  if (frames == 0) Fail(path, "cannot decode GIF: the file holds no picture");
  if (frames > 1)
    image.notes.push_back("a GIF of " + std::to_string(frames) + " frames: only the first was used");
  return image;
}

}  // namespace tinct::image::detail
