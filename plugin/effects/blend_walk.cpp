// Blend's kernels: the fill picture mixed into the output over a rectangle at
// an opacity, optionally limited by a 32-bit or one-bit fill mask that lies
// on the fill picture, not on the source; and the entry's walk, which makes
// the copy of the source and the blend in one pass.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "kernels.h"
#include "plugin/effects/blend_rows.h"
#include "plugin/picture/effect_frame.h"
#include "plugin/picture/kbitmap.h"
#include "plugin/picture/one_bit_mask.h"
#include "plugin/picture/rectangle_walk.h"

namespace tinct {
namespace {

// A fill mask as the masked kernels apply it, its pixels locked.
struct FillMask {
  enum Kind { kNone, kColour, kOneBit } kind = kNone;
  const uint8_t *base = nullptr;
  int32_t rowBytes = 0;
  KBitmap colour;                 // a 32-bit mask's
  PixMapHandle oneBit = nullptr;  // a one-bit mask's
};

// A one-bit mask covering the clipped size; false (nothing held) if it is not
// one-bit, is smaller or does not lock.
bool OpenOneBit(REALpictureStruct *fillMask, const XPOINT *size, FillMask *mask) {
  int32_t unused = 0;
  REALpictureDescription maskDesc{};
  mask->base =
      PrepareMask(fillMask, &mask->rowBytes, &unused, &maskDesc, &mask->oneBit, size->x, size->y);
  if (!mask->base) return false;
  mask->kind = FillMask::kOneBit;
  return true;
}

// A 32-bit mask covering the clipped size, or a one-bit one, found by
// locking the mask as a colour picture first; false (nothing held) for any
// other mask, which is not applied.
bool OpenFillMask(REALpictureStruct *fillMask, const XPOINT *size, FillMask *mask) {
  if (!LockKPixels(fillMask, &mask->colour)) return false;
  const int16_t maskDepth = PixelSize(mask->colour.pixMap);
  if (maskDepth == 1) {
    UnlockKPixels(&mask->colour);
    return OpenOneBit(fillMask, size, mask);
  }
  if (maskDepth != 32 || mask->colour.desc.width < size->x || mask->colour.desc.height < size->y) {
    UnlockKPixels(&mask->colour);
    return false;
  }
  mask->kind = FillMask::kColour;
  mask->base = mask->colour.baseAddr;
  mask->rowBytes = QTGetPixMapHandleRowBytes(mask->colour.pixMap);
  return true;
}

void CloseFillMask(FillMask *mask) {
  if (mask->kind == FillMask::kColour) UnlockKPixels(&mask->colour);
  if (mask->kind == FillMask::kOneBit) UnlockPixels(mask->oneBit);
}

// The row operation of the walks: row(s, d, f, u, v, n) as WalkRectangle
// hands it, under the mask if there is one.
auto RowOf(const BlendRowOps &ops, const FillMask &mask) {
  return [&ops, &mask](const uint8_t *s, uint8_t *d, const uint8_t *f, int64_t u, int64_t v,
                       int64_t n) {
    switch (mask.kind) {
      case FillMask::kNone: ops.Mixed(s, d, f, n); break;
      case FillMask::kColour:
        ops.Masked(s, d, f, PixelAt(mask.base, mask.rowBytes, 4, u, v), n);
        break;
      case FillMask::kOneBit:
        ops.OneBit(s, d, f, mask.base + static_cast<ptrdiff_t>(v) * mask.rowBytes, u, n);
        break;
    }
  };
}

void Walk(const BlendArea &a, const FillMask &mask) {
  const BlendRowOps ops = RowOpsFor(a, false);
  WalkRectangle(a, RowOf(ops, mask));
}

}  // namespace

void BlendCode(const BlendArea &a) { Walk(a, FillMask{}); }

// A 32-bit mask weights by its red byte alone: 0 takes the full blend, 255
// leaves the copy of the source untouched, anything between mixes the blend
// back toward the source. A one-bit mask selects pixels; any other mask is
// not applied.
void BlendMaskedCode(const BlendArea &a, REALpictureStruct *fillMask, const XPOINT *size) {
  FillMask mask;
  if (!OpenFillMask(fillMask, size, &mask)) return;
  Walk(a, mask);
  CloseFillMask(&mask);
}

// The copy of one row of the source, its colour bytes from `from` to `to`
// (offsets from the row's start), clipped to what the last row's buffers
// hold. A colour byte that the output has and the source lacks (the last
// pixel's third byte, when only the source's rows leave no byte after
// their pixels) reads as 0, as everywhere else.
void CopyRow(const BlendArea &a, int32_t y, size_t from, size_t to) {
  const bool last = y == a.rows - 1;
  const size_t srcEnd = last ? std::min(to, static_cast<size_t>(a.srcRowBytes)) : to;
  const size_t dstEnd = last ? std::min(to, static_cast<size_t>(a.dstRowBytes)) : to;
  const uint8_t *s = PixelAt(a.src, a.srcRowBytes, 1, 0, y);
  uint8_t *d = PixelAt(a.dst, a.dstRowBytes, 1, 0, y);
  const size_t moved = std::min(srcEnd, dstEnd);
  if (moved > from) BlockMove(s + from, d + from, moved - from);
  if (dstEnd > moved) std::memset(d + std::max(moved, from), 0, dstEnd - std::max(moved, from));
}

// What the copy of the source's `a.rows` rows followed by BlendCode or
// BlendMaskedCode gives. Where rows keep apart, in one pass: rows outside
// the rectangle and the bytes either side of it are copied, and the
// rectangle's rows are made from the source without the output being read.
// Rows that share a byte (24-bit rows of exactly 3 x width bytes: a row's
// last colour byte is the next row's first byte) take their copy a row
// ahead of the blend, which works in place, so that row y + 1's copy lands
// before row y's blend writes their shared byte, as when the whole copy
// comes first. The mask is opened before the first row, so that a mask
// that is not applied leaves just the copy, with no progress reported.
void BlendCopying(const BlendArea &a, REALpictureStruct *fillMask, const XPOINT *size,
                  int32_t width) {
  FillMask mask;
  const bool applied = !fillMask || OpenFillMask(fillMask, size, &mask);
  // The colour bytes of a row end at offset 3 of its last pixel, so a 24-bit
  // row takes one byte more than its pixels' 3 x width; what follows them is
  // left alone. A span of pixels from x on starts at x * bpp + 4 - bpp.
  const int32_t bpp = a.bytesPerPixel;
  const auto edge = [bpp](int64_t x) { return static_cast<size_t>(x * bpp + 4 - bpp); };
  const size_t count = width > 0 ? edge(width) : 0;
  const auto blended = [&](int32_t y) { return applied && y >= a.top && y < a.bottom; };
  const bool shared = a.rows > 1 && count > static_cast<size_t>(a.dstRowBytes);
  if (shared) {
    const BlendRowOps ops = RowOpsFor(a, false);
    auto row = RowOf(ops, mask);
    for (int32_t y = 0; y <= a.rows; ++y) {
      if (y < a.rows) CopyRow(a, y, 0, count);
      if (y > 0 && blended(y - 1)) {
        RectangleRow(a, y - 1, row);
        ReportRow(a.proc, a.progress, y - 1, a.bottom);
      }
    }
  } else {
    const BlendRowOps ops = RowOpsFor(a, true);
    auto row = RowOf(ops, mask);
    const bool columns = a.right > a.left;
    for (int32_t y = 0; y < a.rows; ++y) {
      if (blended(y) && columns) {
        CopyRow(a, y, 0, edge(a.left));
        RectangleRow(a, y, row);
        CopyRow(a, y, edge(a.right), count);
      } else {
        CopyRow(a, y, 0, count);
      }
      if (blended(y)) ReportRow(a.proc, a.progress, y, a.bottom);
    }
  }
  if (fillMask && applied) CloseFillMask(&mask);
}

}  // namespace tinct
