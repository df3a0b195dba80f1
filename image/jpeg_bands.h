// A JPEG coded in bands of MCU rows, each band by a compressor of its own,
// and spliced into one file. With a restart interval of one band's MCUs the
// DC predictions start again at zero and the coded data is byte-aligned at
// each band's first MCU, and libjpeg's downsampling, transform, quantisation
// and Huffman coding (the standard tables) look at one MCU row at a time:
// so a band's coded bytes depend on its rows alone, and the spliced file is
// byte for byte what one compressor makes of the whole picture with that
// interval, whatever the count of threads.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image.h"

namespace tinct::image::detail {

struct JpegBanding {
  int32_t rows = 0;              // of each band but the last (which may be shorter): whole MCU rows
  unsigned restartInterval = 0;  // one band's MCUs
};

// The bands of a JPEG `width` pixels wide of `components` components (1 or
// 3; subsampling counts for colour only). A function of the file's layout
// alone, never of the threads, so that every count of them writes the same
// bytes.
JpegBanding BandingOf(int32_t width, int components, Subsampling subsampling);

// Where a band's own stream (one compressor's SOI to EOI) holds what the
// splice takes from it.
struct BandStream {
  size_t frameHeight = 0;  // the frame header's two bytes of height
  size_t data = 0;         // the first byte of coded data, after the scan header
  size_t end = 0;          // the EOI marker, after the coded data
};

// False when `stream` is not one baseline frame of one scan, ended by EOI.
bool ParseBandStream(const uint8_t *stream, size_t size, BandStream *where);

// The marker byte of the restart before band `index` (1, 2, ...): RST0 to
// RST7 in turn, as one compressor numbers them.
inline uint8_t RestartBefore(uint64_t index) {
  return static_cast<uint8_t>(0xD0 + (index - 1) % 8);
}

// What a banded encoder holds for pictures `width` pixels wide on `threads`
// threads: its bands in flight, their coded bytes and each compressor's
// rows. 0 on one thread, where one compressor takes the rows as they come.
uint64_t JpegBandsBytes(int32_t width, unsigned threads);

}  // namespace tinct::image::detail
