// The shortest row that holds `width` pixels of `depth` bits, as the tests
// derive it to lay out pictures whose rows end right after their pixels: a
// 24-bit row has one lead byte before its pixels, whose channels are at row
// offsets 1 to 3 x width.
#pragma once

#include <cstdint>

namespace tinct::test {

constexpr int32_t MinimalRowBytes(int32_t width, int32_t depth) {
  switch (depth) {
    case 1: return (width + 7) / 8;
    case 8: return width;
    case 16: return 2 * width;
    case 24: return 3 * width + 1;
    default: return 4 * width;
  }
}

// The shortest row a host may hand: a 24-bit row of 3 x width bytes, whose
// last colour byte is the next row's lead byte (on the last row, past the
// buffer); any other depth's minimal row.
constexpr int32_t TightRowBytes(int32_t width, int32_t depth) {
  return depth == 24 ? 3 * width : MinimalRowBytes(width, depth);
}

// The row layouts the tests make pictures in: `padding` bytes after the
// minimal row, or kTight for the tight one.
inline constexpr int32_t kTight = -1;
constexpr int32_t PaddedRowBytes(int32_t width, int32_t depth, int32_t padding) {
  return padding == kTight ? TightRowBytes(width, depth) : MinimalRowBytes(width, depth) + padding;
}

// The row layout of picture `picture` (0 to 3) of the test case numbered
// `index`. Of every nine cases, two make every picture tight and one more
// each picture alone, so that each pair of pictures meets tight and padded
// both ways; the other cases step each picture through the paddings, 5 bytes
// a case, which reaches every one from 0 to 63 within 130 cases.
constexpr int32_t CasePadding(int index, int picture) {
  const int k = index % 9;
  if (k == 0 || k == 2 || k == 4 + picture) return kTight;
  return (index * 5 + picture * 17) % 64;
}

// Bytes from the start of row y to the end of a buffer of `height` rows:
// less than the minimal row only on a tight picture's last row.
constexpr int64_t RoomFrom(int32_t y, int32_t height, int32_t rowBytes) {
  return int64_t{height - y} * rowBytes;
}

}  // namespace tinct::test
