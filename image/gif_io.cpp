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

struct Bytes {
  const uint8_t *data;
  size_t size;
  size_t position = 0;
  bool ended = false;  // a read came up short: the file is cut
};

int ReadInput(GifFileType *gif, GifByteType *buffer, int length) {
  auto *in = static_cast<Bytes *>(gif->UserData);
  const size_t n = std::min(static_cast<size_t>(std::max(length, 0)), in->size - in->position);
  std::memcpy(buffer, in->data + in->position, n);
  in->position += n;
  in->ended = in->ended || n < static_cast<size_t>(std::max(length, 0));
  return static_cast<int>(n);
}

struct GifCloser {
  void operator()(GifFileType *gif) const {
    int error = 0;
    DGifCloseFile(gif, &error);
  }
};

// giflib names what it could not read, not why: from memory, a read comes
// up short only at the end of the file.
const char *Words(int error, const Bytes &in) {
  const char *said = in.ended ? "file ends early (truncated)" : GifErrorString(error);
  return said ? said : "damaged file";
}

[[noreturn]] void Failed(const std::string &path, int error, const Bytes &in) {
  Fail(path, std::string("cannot decode GIF: ") + Words(error, in));
}

// The first frame's rows, in the order an interlaced frame stores them.
int32_t StoredRow(int32_t i, int32_t height, bool interlaced) {
  if (!interlaced) return i;
  static const int32_t kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; ++pass) {
    const int32_t rows =
        height > kStart[pass] ? (height - kStart[pass] + kStep[pass] - 1) / kStep[pass] : 0;
    if (i < rows) return kStart[pass] + i * kStep[pass];
    i -= rows;
  }
  return 0;
}

// A frame without a colour table, its own or the file's, is shown as grey,
// index i as grey i, as other readers show it.
constexpr char kNoColours[] = "the first frame has no colour table: shown as grey";

// False when giflib gave up part way, the rows after left clear.
bool DecodeFrame(GifFileType *gif, const std::string &path, int transparent, Image &image) {
  const GifImageDesc &frame = gif->Image;
  const ColorMapObject *map = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
  if (map && !map->Colors) map = nullptr;
  image.channels = map ? 3 : 1;
  const int64_t left = frame.Left, top = frame.Top;
  const bool covers = left <= 0 && top <= 0 && left + frame.Width >= image.width &&
                      top + frame.Height >= image.height;
  const size_t width = static_cast<size_t>(image.width);
  const size_t count = CheckedBytes(path, width, static_cast<uint64_t>(image.height));
  image.pixels.assign(CheckedBytes(path, count, static_cast<uint64_t>(image.channels)), 0);
  if (transparent >= 0 || !covers) image.alpha.assign(count, 0);
  std::vector<GifPixelType> line(static_cast<size_t>(std::max(frame.Width, 1)));
  for (int32_t i = 0; i < frame.Height; ++i) {
    if (DGifGetLine(gif, line.data(), frame.Width) == GIF_ERROR) return false;
    const int64_t y = top + StoredRow(i, frame.Height, frame.Interlace);
    if (y < 0 || y >= image.height) continue;
    for (int32_t x = 0; x < frame.Width; ++x) {
      const int64_t cx = left + x;
      if (cx < 0 || cx >= image.width) continue;
      const size_t at = static_cast<size_t>(y) * width + static_cast<size_t>(cx);
      const GifPixelType index = line[static_cast<size_t>(x)];
      if (!map) {
        image.pixels[at] = index;
      } else if (index < map->ColorCount) {
        const GifColorType &c = map->Colors[index];
        uint8_t *p = &image.pixels[3 * at];
        p[0] = c.Red, p[1] = c.Green, p[2] = c.Blue;
      }
      if (!image.alpha.empty()) image.alpha[at] = index == transparent ? 0 : 255;
    }
  }
  return true;
}

// Whether the first frame has colours, its own or the file's: a look at
// its descriptor, past the extensions before it. Damage is for ReadGif to
// find, so a file that ends or breaks first counts as having them.
bool FirstFrameColoured(GifFileType *gif) {
  if (gif->SColorMap) return true;
  for (GifRecordType type = UNDEFINED_RECORD_TYPE; type != TERMINATE_RECORD_TYPE;) {
    if (DGifGetRecordType(gif, &type) == GIF_ERROR) return true;
    if (type == IMAGE_DESC_RECORD_TYPE)
      return DGifGetImageDesc(gif) == GIF_ERROR || gif->Image.ColorMap != nullptr;
    if (type != EXTENSION_RECORD_TYPE) continue;
    int code = 0;
    GifByteType *block = nullptr;
    if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return true;
    while (block)
      if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return true;
  }
  return true;
}

bool SkipFrame(GifFileType *gif) {
  int size = 0;
  GifByteType *block = nullptr;
  if (DGifGetCode(gif, &size, &block) == GIF_ERROR) return false;
  while (block)
    if (DGifGetCodeNext(gif, &block) == GIF_ERROR) return false;
  return true;
}

}  // namespace

WholeHeader GifHeader(const std::vector<uint8_t> &data, const std::string &path) {
  Bytes input{data.data(), data.size()};
  int error = 0;
  const std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&input, ReadInput, &error));
  if (!gif) Failed(path, error, input);
  WholeHeader whole;
  whole.header.width = gif->SWidth;
  whole.header.height = gif->SHeight;
  whole.header.channels = FirstFrameColoured(gif.get()) ? 3 : 1;
  // Known only once the first frame is: whether it leaves the screen clear
  // anywhere, or has a transparent colour.
  whole.alpha = true;
  whole.workingBytes = data.size();
  return whole;
}

Image ReadGif(const std::vector<uint8_t> &data, const std::string &path, const ReadLimits &limits) {
  Bytes input{data.data(), data.size()};
  int error = 0;
  const std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&input, ReadInput, &error));
  if (!gif) Failed(path, error, input);
  CheckDimensions(path, static_cast<uint64_t>(std::max(gif->SWidth, 0)),
                  static_cast<uint64_t>(std::max(gif->SHeight, 0)), limits);
  // The screen's colour and alpha, beside the file; a frame's row is at
  // most 65535 bytes.
  CheckMemory(
      path,
      static_cast<double>(gif->SWidth) * gif->SHeight * 4 + static_cast<double>(data.size()) +
          65535,
      limits,
      "a GIF's screen of " + std::to_string(gif->SWidth) + " x " + std::to_string(gif->SHeight));
  Image image;
  image.width = gif->SWidth;
  image.height = gif->SHeight;
  int frames = 0;
  int transparent = NO_TRANSPARENT_COLOR;
  Reports reports(limits.failOn);
  // Damage before the first frame leaves no picture; in it, the rows before
  // it; after it, only the frames that are not used.
  const auto damaged = [&] {
    if (frames == 0) Failed(path, gif->Error, input);
    reports.Add(Report::Warning, Words(gif->Error, input));
  };
  for (GifRecordType type = UNDEFINED_RECORD_TYPE; type != TERMINATE_RECORD_TYPE;) {
    if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR) {
      damaged();
      break;
    }
    bool ok = true;
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType *block = nullptr;
      ok = DGifGetExtension(gif.get(), &code, &block) != GIF_ERROR;
      GraphicsControlBlock control;
      if (ok && frames == 0 && code == GRAPHICS_EXT_FUNC_CODE && block &&
          DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK)
        transparent = control.TransparentColor;
      while (ok && block) ok = DGifGetExtensionNext(gif.get(), &block) != GIF_ERROR;
    } else if (type == IMAGE_DESC_RECORD_TYPE) {
      ok = DGifGetImageDesc(gif.get()) != GIF_ERROR;
      if (ok && ++frames == 1) {
        const bool decoded = DecodeFrame(gif.get(), path, transparent, image);
        if (image.channels == 1) reports.Add(Report::Warning, kNoColours);
        if (!decoded) {
          // Counted as the used frame's damage.
          reports.Add(input.ended ? Report::Truncated : Report::Error, Words(gif->Error, input));
          break;
        }
      } else if (ok) {
        ok = SkipFrame(gif.get());
      }
    }
    if (!ok) {
      damaged();
      break;
    }
  }
  if (reports.failed()) Fail(path, "cannot decode GIF: " + reports.Refusal());
  reports.Into(image);
  if (frames == 0) Fail(path, "cannot decode GIF: the file holds no picture");
  if (frames > 1)
    image.notes.push_back("a GIF of " + std::to_string(frames) +
                          " frames: only the first was used");
  return image;
}

}  // namespace tinct::image::detail
