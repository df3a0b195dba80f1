#include "jpeg_bands.h"

#include <algorithm>

#include "ordered_blocks.h"

namespace tinct::image::detail {
namespace {

// A band holds at least this many pixels: enough that a compressor's set-up
// and the restart marker (two bytes, and the last byte's padding) are
// nothing beside its coding, few enough that the bands of many threads in
// flight take a few tens of megabytes and a picture splits into many more
// bands than there are threads.
constexpr uint64_t kBandPixels = 128 * 1024;

// Rows in up to 4 bytes a pixel (outer rows), and their coded bytes, which
// at the highest quality on noise approach 2 bytes a pixel.
constexpr uint64_t kBandBytesPerPixel = 4 + 2;
// A compressor's own rows: the colour-converted rows of an MCU row and
// their downsampled copies, a few times 16 rows of the width.
constexpr uint64_t kCompressorBytesPerColumn = 128;

}  // namespace

JpegBanding BandingOf(int32_t width, int components, Subsampling subsampling) {
  const bool colour = components == 3;
  const uint64_t mcuWidth = colour && subsampling != Subsampling::S444 ? 16 : 8;
  const uint64_t mcuHeight = colour && subsampling == Subsampling::S420 ? 16 : 8;
  const uint64_t columns = std::max<uint64_t>(1, static_cast<uint64_t>(width));
  const uint64_t mcusPerRow = (columns + mcuWidth - 1) / mcuWidth;
  const uint64_t mcuRowPixels = columns * mcuHeight;
  // A restart interval is a 16-bit count of MCUs; a row of 65535 pixels
  // has at most 8192 of them, so one MCU row always fits.
  const uint64_t most = std::max<uint64_t>(1, 65535 / mcusPerRow);
  const uint64_t mcuRows =
      std::clamp<uint64_t>((kBandPixels + mcuRowPixels - 1) / mcuRowPixels, 1, most);
  return {static_cast<int32_t>(mcuRows * mcuHeight), static_cast<unsigned>(mcuRows * mcusPerRow)};
}

bool ParseBandStream(const uint8_t *stream, size_t size, BandStream *where) {
  if (size < 4 || stream[0] != 0xFF || stream[1] != 0xD8) return false;
  size_t frame = 0;
  // libjpeg writes its segments one after another, with no fill bytes.
  for (size_t at = 2; at + 4 <= size;) {
    if (stream[at] != 0xFF) return false;
    const uint8_t marker = stream[at + 1];
    const size_t length = size_t{stream[at + 2]} << 8 | stream[at + 3];
    if (length < 2 || length > size - at - 2) return false;
    if (marker == 0xC0 || marker == 0xC1) {
      if (length < 8) return false;
      frame = at + 5;
    } else if (marker >= 0xC2 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
               marker != 0xCC) {
      return false;  // progressive, lossless or arithmetic: not spliced as one scan
    }
    if (marker == 0xDA) {
      const size_t data = at + 2 + length;
      const size_t end = size - 2;
      if (!frame || end < data || stream[end] != 0xFF || stream[end + 1] != 0xD9) return false;
      *where = {frame, data, end};
      return true;
    }
    at += 2 + length;
  }
  return false;
}

uint64_t JpegBandsBytes(int32_t width, unsigned threads) {
  if (threads <= 1) return 0;
  const uint64_t columns = std::max<uint64_t>(1, static_cast<uint64_t>(width));
  // The most rows a band has: whole MCU rows of at most 16 past the pixels.
  const uint64_t rows = kBandPixels / columns + 16;
  return OrderedBlocksInFlight(threads) * rows * columns * kBandBytesPerPixel +
         uint64_t{threads} * columns * kCompressorBytesPerColumn;
}

}  // namespace tinct::image::detail
