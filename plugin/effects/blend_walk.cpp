// Blend's kernels: the fill picture mixed into the output over a rectangle at
// an opacity, optionally limited by a 32-bit or one-bit fill mask that lies
// on the fill picture, not on the source; and the entry's walk, which makes
// the copy of the source and the blend in one pass.
#include <cstddef>
#include <cstdint>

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

// A one-bit mask: a set bit takes the blend, a clear bit leaves the copy of
// the source. The mask must cover the clipped size, so every bit tested lies
// inside it.
void BlendMaskedCode1Bit(const BlendArea &a, REALpictureStruct *fillMask, const XPOINT *size) {
  FillMask mask;
  if (!OpenOneBit(fillMask, size, &mask)) return;
  Walk(a, mask);
  CloseFillMask(&mask);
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

// What the copy of the source's `width` x `height` pixels followed by
// BlendCode or BlendMaskedCode gives, in one pass: rows outside the
// rectangle and the bytes either side of it are copied, and the rectangle's
// rows are made from the source without the output being read. The mask is
// opened before the first row, so that a mask that is not applied leaves
// just the copy, with no progress reported.
void BlendCopying(const BlendArea &a, REALpictureStruct *fillMask, const XPOINT *size,
                  int32_t width, int32_t height) {
  FillMask mask;
  const bool applied = !fillMask || OpenFillMask(fillMask, size, &mask);
  const BlendRowOps ops = RowOpsFor(a, true);
  const auto row = RowOf(ops, mask);
  // The colour bytes of a row end at offset 3 of its last pixel, so a 24-bit
  // row takes one byte more than its pixels' 3 x width; what follows them is
  // left alone. A span of pixels from x on starts at x * bpp + 4 - bpp.
  const int32_t bpp = a.bytesPerPixel;
  const auto edge = [bpp](int64_t x) { return static_cast<size_t>(x * bpp + 4 - bpp); };
  const size_t count = width > 0 ? edge(width) : 0;
  const int64_t columns = int64_t{a.right} - a.left;
  const uint8_t *s = a.src;
  uint8_t *d = a.dst;
  for (int32_t y = 0; y < height; ++y, s += a.srcRowBytes, d += a.dstRowBytes) {
    const bool blended = applied && y >= a.top && y < a.bottom;
    if (blended && columns > 0) {
      const size_t start = edge(a.left), end = edge(a.right);
      const auto at = static_cast<ptrdiff_t>(a.left) * bpp;  // pixel `left`
      const int64_t v = int64_t{a.fillTop} + (y - int64_t{a.top});
      BlockMove(s, d, start);
      row(s + at, d + at, PixelAt(a.fill, a.fillRowBytes, a.fillBytesPerPixel, a.fillLeft, v),
          a.fillLeft, v, columns);
      BlockMove(s + end, d + end, count - end);
    } else if (count > 0) {
      BlockMove(s, d, count);
    }
    if (blended) ReportRow(a.proc, a.progress, y, a.bottom);
  }
  if (fillMask && applied) CloseFillMask(&mask);
}

namespace {

// The one unpacking of the kernels' fixed argument lists.
BlendArea AreaOf(const uint8_t *src, int32_t srcRowBytes, int32_t bytesPerPixel, uint8_t *dst,
                 int32_t dstRowBytes, const uint8_t *fill, int32_t fillRowBytes,
                 int32_t fillBytesPerPixel, int32_t right, int32_t bottom, int32_t left,
                 int32_t top, int32_t fillLeft, int32_t fillTop, double opacity,
                 REALProgressProc proc, REALobjectStruct *progress) {
  return {src,          srcRowBytes,       bytesPerPixel, dst,    dstRowBytes, fill,
          fillRowBytes, fillBytesPerPixel, right,         bottom, left,        top,
          fillLeft,     fillTop,           opacity,       proc,   progress};
}

}  // namespace

void BlendCode(const uint8_t *src, int32_t srcRowBytes, int32_t bytesPerPixel, uint8_t *dst,
               int32_t dstRowBytes, const uint8_t *fill, int32_t fillRowBytes,
               int32_t fillBytesPerPixel, int32_t right, int32_t bottom, int32_t left, int32_t top,
               int32_t fillLeft, int32_t fillTop, double opacity, REALProgressProc proc,
               REALobjectStruct *progress) {
  BlendCode(AreaOf(src, srcRowBytes, bytesPerPixel, dst, dstRowBytes, fill, fillRowBytes,
                   fillBytesPerPixel, right, bottom, left, top, fillLeft, fillTop, opacity, proc,
                   progress));
}

void BlendMaskedCode1Bit(const uint8_t *src, int32_t srcRowBytes, int32_t bytesPerPixel,
                         uint8_t *dst, int32_t dstRowBytes, const uint8_t *fill,
                         int32_t fillRowBytes, int32_t fillBytesPerPixel, int32_t right,
                         int32_t bottom, int32_t left, int32_t top, int32_t fillLeft,
                         int32_t fillTop, double opacity, REALpictureStruct *fillMask,
                         const XPOINT *size, REALProgressProc proc, REALobjectStruct *progress,
                         unsigned char) {
  BlendMaskedCode1Bit(AreaOf(src, srcRowBytes, bytesPerPixel, dst, dstRowBytes, fill, fillRowBytes,
                             fillBytesPerPixel, right, bottom, left, top, fillLeft, fillTop,
                             opacity, proc, progress),
                      fillMask, size);
}

// The trailing unsigned char would only be handed on to the one-bit kernel,
// which does not read it either.
void BlendMaskedCode(const uint8_t *src, int32_t srcRowBytes, int32_t bytesPerPixel, uint8_t *dst,
                     int32_t dstRowBytes, const uint8_t *fill, int32_t fillRowBytes,
                     int32_t fillBytesPerPixel, int32_t right, int32_t bottom, int32_t left,
                     int32_t top, int32_t fillLeft, int32_t fillTop, double opacity,
                     REALpictureStruct *fillMask, const XPOINT *size, REALProgressProc proc,
                     REALobjectStruct *progress, unsigned char) {
  BlendMaskedCode(AreaOf(src, srcRowBytes, bytesPerPixel, dst, dstRowBytes, fill, fillRowBytes,
                         fillBytesPerPixel, right, bottom, left, top, fillLeft, fillTop, opacity,
                         proc, progress),
                  fillMask, size);
}

}  // namespace tinct
