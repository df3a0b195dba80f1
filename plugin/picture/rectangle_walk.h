// The walk of a kernel that mixes a second picture into a rectangle of the
// source (Blend's): the area record it is handed and its rows.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "effect_frame.h"
#include "kbitmap.h"
#include "row_end.h"

namespace tinct {

// The pictures, rectangle and opacity of one kernel call. The output is laid
// out like the source; `right` and `bottom` are exclusive, and (fillLeft,
// fillTop) is the fill pixel on source pixel (left, top). `rows` and
// `fillRows` are the source's and the fill picture's heights, which tell
// where their buffers end; the output has at least the source's rows.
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
  int32_t rows, fillRows;
};

template <class Byte>
Byte *PixelAt(Byte *base, int32_t rowBytes, int32_t bytesPerPixel, int64_t x, int64_t y) {
  // Pointer-sized products: a large picture's rows lie beyond 2 GiB.
  return base + static_cast<ptrdiff_t>(y) * rowBytes + static_cast<ptrdiff_t>(x) * bytesPerPixel;
}

// Hands `row(s, d, f, u, v, n)` the rectangle's row y: the first pixel of
// the row in the source, the output and the fill picture, the fill column
// and row they start at and the number of columns. Where the row's last
// pixel runs past the end of a picture's buffer (only ever in the last row
// of a picture whose rows leave no byte after their pixels, see row_end.h),
// that pixel is handed on its own, through copies.
template <class RowOp>
void RectangleRow(const BlendArea &a, int32_t y, RowOp &row) {
  const int64_t columns = int64_t{a.right} - a.left;
  if (columns <= 0) return;
  const int64_t v = int64_t{a.fillTop} + (y - int64_t{a.top});
  const uint8_t *s = PixelAt(a.src, a.srcRowBytes, a.bytesPerPixel, a.left, y);
  uint8_t *d = PixelAt(a.dst, a.dstRowBytes, a.bytesPerPixel, a.left, y);
  const uint8_t *f = PixelAt(a.fill, a.fillRowBytes, a.fillBytesPerPixel, a.fillLeft, v);
  const auto room = [](const uint8_t *base, int32_t rowBytes, int32_t rows, const uint8_t *p) {
    return static_cast<int64_t>(rows) * rowBytes - (p - base);
  };
  const int64_t sRoom = room(a.src, a.srcRowBytes, a.rows, s);
  const int64_t dRoom = room(a.dst, a.dstRowBytes, a.rows, d);
  const int64_t fRoom = room(a.fill, a.fillRowBytes, a.fillRows, f);
  const int32_t bpp = a.bytesPerPixel, fbpp = a.fillBytesPerPixel;
  if (!RunsPast(columns, bpp, sRoom) && !RunsPast(columns, bpp, dRoom) &&
      !RunsPast(columns, fbpp, fRoom)) {
    row(s, d, f, a.fillLeft, v, columns);
    return;
  }
  const int64_t last = columns - 1;
  const ptrdiff_t at = last * bpp, fAt = last * fbpp;
  if (last > 0) row(s, d, f, a.fillLeft, v, last);
  PixelCopy sc(s + at, sRoom - at), dc(d + at, dRoom - at), fc(f + fAt, fRoom - fAt);
  row(sc.bytes(), dc.bytes(), fc.bytes(), a.fillLeft + last, v, 1);
  dc.WriteBack(d + at);
}

// Walks the rectangle row by row (see RectangleRow). Progress numbers the
// source's rows and counts to `bottom`, also for rows with no columns.
template <class RowOp>
void WalkRectangle(const BlendArea &a, RowOp row) {
  for (int32_t y = a.top; y < a.bottom; ++y) {
    RectangleRow(a, y, row);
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
