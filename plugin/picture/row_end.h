// The end of a picture's last row. A 24-bit pixel's colour bytes lie at
// offsets 1 to 3 of its three-byte step, so a row of n pixels spans 3n + 1
// bytes from its first step. A host may lay such rows exactly 3n bytes
// apart: each row's last colour byte is then the next row's first byte,
// and in the last row it would lie past the pixel buffer, which holds
// height x rowBytes bytes. The walks hand a pixel that runs past its
// buffer to the row operations through a copy on the stack, in which the
// missing bytes read as 0, and write back only the bytes that exist.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tinct {

// Bytes from the first pixel's step to the end of the colour bytes of n
// pixels of `bpp` bytes.
inline int64_t RowSpan(int64_t n, int32_t bpp) { return n * bpp + 4 - bpp; }

// Whether n pixels from `row` run past `room` bytes, the distance from `row`
// to the end of the picture's buffer.
inline bool RunsPast(int64_t n, int32_t bpp, int64_t room) {
  return n > 0 && RowSpan(n, bpp) > room;
}

// One pixel's step copied to the stack, with what lies past the buffer
// read as 0. Large and aligned enough for a vector row's loads and stores
// of a one-pixel row.
class PixelCopy {
 public:
  // The step at `pixel`, of which `room` bytes lie inside the buffer. Its
  // byte 0 is not taken: of a row's first pixel that is the row's lead
  // byte, which need not be readable where a picture is made over memory
  // that starts at its first colour byte.
  PixelCopy(const uint8_t *pixel, int64_t room) : room_(std::clamp<int64_t>(room, 0, 4)) {
    if (room_ > 1) std::memcpy(bytes_ + 1, pixel + 1, static_cast<size_t>(room_ - 1));
  }
  uint8_t *bytes() { return bytes_; }
  // Writes the colour bytes that lie inside the buffer back to `pixel`. Byte
  // 0 is not a colour byte of this pixel (of a 24-bit one it is the previous
  // pixel's, already written), so it is left alone.
  void WriteBack(uint8_t *pixel) const {
    for (int64_t i = 1; i < room_; ++i) pixel[i] = bytes_[i];
  }

 private:
  alignas(64) uint8_t bytes_[64] = {};
  int64_t room_;
};

}  // namespace tinct
