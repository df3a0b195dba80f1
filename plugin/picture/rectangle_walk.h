// The walk of a kernel that mixes a second picture into a rectangle of the
// source (Blend's): the area record it is handed and its rows.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "effect_frame.h"
#include "kbitmap.h"

namespace tinct {

// The pictures, rectangle and opacity of one kernel call. The output is laid
// out like the source; `right` and `bottom` are exclusive, and (fillLeft,
// fillTop) is the fill pixel on source pixel (left, top).
struct BlendArea {
  const uint8_t *src;
  int32_t srcRowBytes;
  int32_t bytesPerPixel;
  uint8_t *dst;
  int32_t dstRowBytes;
  const uint8_t *fill;
  int32_t fillRowBytes;
  int32_t fillBytesPerPixel;
  int32_t right, bottom, left, top, fillLeft, fillTop;
  double opacity;
  REALProgressProc proc;
  REALobjectStruct *progress;
};

template <class Byte>
Byte *PixelAt(Byte *base, int32_t rowBytes, int32_t bytesPerPixel, int64_t x, int64_t y) {
  // Pointer-sized products: a large picture's rows lie beyond 2 GiB.
  return base + static_cast<ptrdiff_t>(y) * rowBytes + static_cast<ptrdiff_t>(x) * bytesPerPixel;
}

// Walks the rectangle row by row, handing `row(s, d, f, u, v, columns)` the
// first pixel of the row in the source, the output and the fill picture, the
// fill column and row they start at and the number of columns. Progress
// numbers the source's rows and counts to `bottom`, also for rows with no
// columns.
template <class RowOp>
void WalkRectangle(const BlendArea &a, RowOp row) {
  const int64_t columns = int64_t{a.right} - a.left;
  for (int32_t y = a.top; y < a.bottom; ++y) {
    if (columns > 0) {
      const int64_t v = int64_t{a.fillTop} + (y - int64_t{a.top});
      row(PixelAt(a.src, a.srcRowBytes, a.bytesPerPixel, a.left, y),
          PixelAt(a.dst, a.dstRowBytes, a.bytesPerPixel, a.left, y),
          PixelAt(a.fill, a.fillRowBytes, a.fillBytesPerPixel, a.fillLeft, v), a.fillLeft, v,
          columns);
    }
    ReportRow(a.proc, a.progress, y, a.bottom);
  }
}

// Whether the rectangle's output rows are large enough to stream.
inline bool StreamArea(const BlendArea &a) {
  if (a.right <= a.left || a.bottom <= a.top) return false;
  const int64_t bytes = (int64_t{a.bottom} - a.top) * a.dstRowBytes;
  return bytes >= gStreamingBytes.load(std::memory_order_relaxed);
}

}  // namespace tinct
