// Blend: lays a fill picture over a copy of the source at a location, cropped
// to a size and mixed at an opacity, optionally limited by a 32-bit or one-bit
// fill mask that lies on the fill picture, not on the source.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

#include "effect_frame.h"
#include "effects.h"
#include "kbitmap.h"
#include "one_bit_mask.h"
#include "registration.h"

namespace tinct {

// A host Point's two values, horizontal first.
struct XPOINT {
  int32_t x;
  int32_t y;
};
static_assert(sizeof(XPOINT) == 8);

namespace {

// The pictures and rectangle a kernel works on, bundled from its arguments.
// `right` and `bottom` are exclusive; (fillLeft, fillTop) is the fill pixel on
// source pixel (left, top).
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
};

template <class Byte>
Byte *PixelAt(Byte *base, int32_t rowBytes, int32_t bytesPerPixel, int64_t x, int64_t y) {
  // Pointer-sized products: a large picture's rows lie beyond 2 GiB.
  return base + static_cast<ptrdiff_t>(y) * rowBytes + static_cast<ptrdiff_t>(x) * bytesPerPixel;
}

struct BlendWeights {
  int32_t src;
  int32_t fill;
};

// Truncated once per call; for an opacity in 0-1 the two add up to 255 or 256,
// so a mix of two bytes never exceeds 255.
BlendWeights WeightsFor(double opacity) {
  return {static_cast<int32_t>((1.0 - opacity) * 256.0), static_cast<int32_t>(opacity * 256.0)};
}

inline uint8_t Mix(BlendWeights w, int32_t source, int32_t fill) {
  return static_cast<uint8_t>((w.src * source + w.fill * fill) >> 8);
}

inline void MixPixel(BlendWeights w, const uint8_t *s, uint8_t *d, const uint8_t *f) {
  for (int c = 1; c <= 3; ++c) d[c] = Mix(w, s[c], f[c]);
}

// Walks the rectangle row by row, handing `row(s, d, f, u, v, columns)` the
// first pixel of the row in the source, the output and the fill picture, the
// fill column and row they start at and the number of columns. Progress
// numbers the source's rows and counts to `bottom`, also for rows with no
// columns.
template <class RowOp>
void WalkRectangle(const BlendArea &a, REALProgressProc proc, REALobjectStruct *progress,
                   RowOp row) {
  const int64_t columns = int64_t{a.right} - a.left;
  for (int32_t y = a.top; y < a.bottom; ++y) {
    if (columns > 0) {
      const int64_t v = int64_t{a.fillTop} + (y - int64_t{a.top});
      row(PixelAt(a.src, a.srcRowBytes, a.bytesPerPixel, a.left, y),
          PixelAt(a.dst, a.dstRowBytes, a.bytesPerPixel, a.left, y),
          PixelAt(a.fill, a.fillRowBytes, a.fillBytesPerPixel, a.fillLeft, v), a.fillLeft, v,
          columns);
    }
    ReportRow(proc, progress, y, a.bottom);
  }
}

BlendArea AreaOf(const uint8_t *src, int32_t srcRowBytes, int32_t bytesPerPixel, uint8_t *dst,
                 int32_t dstRowBytes, const uint8_t *fill, int32_t fillRowBytes,
                 int32_t fillBytesPerPixel, int32_t right, int32_t bottom, int32_t left,
                 int32_t top, int32_t fillLeft, int32_t fillTop) {
  return {src,  srcRowBytes,  bytesPerPixel,     dst,   dstRowBytes,
          fill, fillRowBytes, fillBytesPerPixel, right, bottom,
          left, top,          fillLeft,          fillTop};
}

}  // namespace

void BlendCode(const uint8_t *src, int32_t srcRowBytes, int32_t bytesPerPixel, uint8_t *dst,
               int32_t dstRowBytes, const uint8_t *fill, int32_t fillRowBytes,
               int32_t fillBytesPerPixel, int32_t right, int32_t bottom, int32_t left, int32_t top,
               int32_t fillLeft, int32_t fillTop, double opacity, REALProgressProc proc,
               REALobjectStruct *progress) {
  const BlendArea a = AreaOf(src, srcRowBytes, bytesPerPixel, dst, dstRowBytes, fill,
                             fillRowBytes, fillBytesPerPixel, right, bottom, left, top, fillLeft,
                             fillTop);
  const BlendWeights w = WeightsFor(opacity);
  WalkRectangle(a, proc, progress,
                [&](const uint8_t *s, uint8_t *d, const uint8_t *f, int64_t, int64_t, int64_t n) {
                  for (int64_t i = 0; i < n; ++i) {
                    MixPixel(w, s, d, f);
                    s += a.bytesPerPixel, d += a.bytesPerPixel, f += a.fillBytesPerPixel;
                  }
                });
}

// A one-bit mask: a set bit takes the blend, a clear bit leaves the copy of
// the source. The mask must cover the clipped size, so every bit tested lies
// inside it.
void BlendMaskedCode1Bit(const uint8_t *src, int32_t srcRowBytes, int32_t bytesPerPixel,
                         uint8_t *dst, int32_t dstRowBytes, const uint8_t *fill,
                         int32_t fillRowBytes, int32_t fillBytesPerPixel, int32_t right,
                         int32_t bottom, int32_t left, int32_t top, int32_t fillLeft,
                         int32_t fillTop, double opacity, REALpictureStruct *fillMask,
                         const XPOINT *size, REALProgressProc proc, REALobjectStruct *progress,
                         unsigned char) {
  int32_t maskRowBytes = 0, unused = 0;
  REALpictureDescription maskDesc{};
  PixMapHandle maskPixMap = nullptr;
  const uint8_t *maskBits = PrepareMask(fillMask, &maskRowBytes, &unused, &maskDesc, &maskPixMap,
                                        size->x, size->y);
  if (!maskBits) return;
  const BlendArea a = AreaOf(src, srcRowBytes, bytesPerPixel, dst, dstRowBytes, fill,
                             fillRowBytes, fillBytesPerPixel, right, bottom, left, top, fillLeft,
                             fillTop);
  const BlendWeights w = WeightsFor(opacity);
  WalkRectangle(a, proc, progress,
                [&](const uint8_t *s, uint8_t *d, const uint8_t *f, int64_t u, int64_t v,
                    int64_t n) {
                  const uint8_t *maskRow = maskBits + static_cast<ptrdiff_t>(v) * maskRowBytes;
                  for (int64_t i = 0; i < n; ++i) {
                    if (MaskBit(maskRow, static_cast<int32_t>(u + i))) MixPixel(w, s, d, f);
                    s += a.bytesPerPixel, d += a.bytesPerPixel, f += a.fillBytesPerPixel;
                  }
                });
  UnlockPixels(maskPixMap);
}

// A 32-bit mask weights by its red byte alone: 0 takes the full blend, 255
// leaves the copy of the source untouched, anything between mixes the blend
// back toward the source. A one-bit mask goes to its own kernel; any other
// depth is not applied.
void BlendMaskedCode(const uint8_t *src, int32_t srcRowBytes, int32_t bytesPerPixel, uint8_t *dst,
                     int32_t dstRowBytes, const uint8_t *fill, int32_t fillRowBytes,
                     int32_t fillBytesPerPixel, int32_t right, int32_t bottom, int32_t left,
                     int32_t top, int32_t fillLeft, int32_t fillTop, double opacity,
                     REALpictureStruct *fillMask, const XPOINT *size, REALProgressProc proc,
                     REALobjectStruct *progress, unsigned char flag) {
  KBitmap mask;
  if (!LockKPixels(fillMask, &mask)) return;
  const int16_t maskDepth = PixelSize(mask.pixMap);
  if (maskDepth == 1) {
    UnlockKPixels(&mask);
    BlendMaskedCode1Bit(src, srcRowBytes, bytesPerPixel, dst, dstRowBytes, fill, fillRowBytes,
                        fillBytesPerPixel, right, bottom, left, top, fillLeft, fillTop, opacity,
                        fillMask, size, proc, progress, flag);
    return;
  }
  if (maskDepth != 32 || mask.desc.width < size->x || mask.desc.height < size->y) {
    UnlockKPixels(&mask);
    return;
  }
  const int32_t maskRowBytes = QTGetPixMapHandleRowBytes(mask.pixMap);
  const BlendArea a = AreaOf(src, srcRowBytes, bytesPerPixel, dst, dstRowBytes, fill,
                             fillRowBytes, fillBytesPerPixel, right, bottom, left, top, fillLeft,
                             fillTop);
  const BlendWeights w = WeightsFor(opacity);
  WalkRectangle(a, proc, progress,
                [&](const uint8_t *s, uint8_t *d, const uint8_t *f, int64_t u, int64_t v,
                    int64_t n) {
                  const uint8_t *m = PixelAt(mask.baseAddr, maskRowBytes, 4, u, v);
                  for (int64_t i = 0; i < n; ++i) {
                    const int32_t weight = m[1];
                    if (weight != 255) {
                      MixPixel(w, s, d, f);
                      if (weight != 0)
                        for (int c = 1; c <= 3; ++c) d[c] = MaskWeight(d[c], weight, s[c]);
                    }
                    s += a.bytesPerPixel, d += a.bytesPerPixel, f += a.fillBytesPerPixel, m += 4;
                  }
                });
  UnlockKPixels(&mask);
}

namespace {

// A Point's values lie side by side at the host's property offset; they are
// copied straight out of the object, with no call into the host.
XPOINT ReadPoint(const REALobjectStruct *point) {
  XPOINT p;
  std::memcpy(&p,
              reinterpret_cast<const uint8_t *>(point) +
                  gClassOffset.load(std::memory_order_acquire),
              sizeof p);
  return p;
}

// NaN passes both comparisons of the clamp, and its conversion to a weight
// would be undefined, so it counts as no fill at all.
double ClampOpacity(double opacity) {
  if (std::isnan(opacity)) return 0.0;
  if (opacity > 1.0) opacity = 1.0;
  if (opacity < 0.0) opacity = 0.0;
  return opacity;
}

// The size crops the fill picture from its top-left corner; a value out of
// range takes the fill picture's own.
XPOINT CropSize(const REALobjectStruct *size, const REALpictureDescription &fill) {
  if (!size) return {fill.width, fill.height};
  XPOINT s = ReadPoint(size);
  if (s.x > fill.width || s.x < 0) s.x = fill.width;
  if (s.y > fill.height || s.y < 0) s.y = fill.height;
  return s;
}

struct Placement {
  int32_t right, bottom, left, top, fillLeft, fillTop;
};

// Clips the cropped fill picture at `location` to the source. The sums are
// taken in 64 bits so that a location near either end of the 32-bit range
// cannot wrap into a rectangle that is not empty.
Placement Place(XPOINT location, XPOINT size, int32_t width, int32_t height) {
  const auto narrow = [](int64_t v) {
    // Only an offset of -INT32_MIN exceeds 32 bits, and then the rectangle is
    // empty in that direction, so saturating it changes nothing.
    return static_cast<int32_t>(std::min<int64_t>(v, std::numeric_limits<int32_t>::max()));
  };
  const int64_t x = location.x, y = location.y;
  return {
      narrow(std::min<int64_t>(x + size.x, width)),
      narrow(std::min<int64_t>(y + size.y, height)),
      narrow(std::max<int64_t>(x, 0)),
      narrow(std::max<int64_t>(y, 0)),
      narrow(x < 0 ? -x : 0),
      narrow(y < 0 ? -y : 0),
  };
}

// Copies the source's pixels into the output row by row. The colour bytes of
// a row end at offset 3 of its last pixel, so a 24-bit row takes one byte more
// than its pixels' 3 x width; what follows them is left alone.
void CopyRows(const KBitmap &source, int32_t srcRowBytes, const KBitmap &output,
              int32_t dstRowBytes, int32_t bytesPerPixel) {
  const int32_t width = source.desc.width;
  if (width <= 0) return;
  const auto count = static_cast<size_t>(int64_t{width} * bytesPerPixel + 4 - bytesPerPixel);
  const uint8_t *s = source.baseAddr;
  uint8_t *d = output.baseAddr;
  for (int32_t y = 0; y < source.desc.height; ++y, s += srcRowBytes, d += dstRowBytes)
    BlockMove(s, d, count);
}

}  // namespace

REALpictureStruct *Blend(REALpictureStruct *src, REALpictureStruct *fillPicture, double opacity,
                         REALpictureStruct *fillMask, REALobjectStruct *location,
                         REALobjectStruct *size, REALobjectStruct *progress) {
  if (!src) return nullptr;
  if (!fillPicture) return nullptr;
  const XPOINT at = location ? ReadPoint(location) : XPOINT{0, 0};
  opacity = ClampOpacity(opacity);
  const REALProgressProc proc = GetProgressProc(progress);

  KBitmap source;
  if (!LockKPixels(src, &source)) return nullptr;
  KBitmap fill;
  if (!LockKPixels(fillPicture, &fill)) {
    UnlockKPixels(&source);
    return nullptr;
  }
  const int16_t depth = PixelSize(source.pixMap);
  if ((depth != 32 && depth != 24) || PixelSize(fill.pixMap) != depth) {
    UnlockKPixels(&fill);
    UnlockKPixels(&source);
    return nullptr;
  }
  REALpictureStruct *out = REALNewPicture(source.desc.width, source.desc.height, depth);
  if (!out) {
    UnlockKPixels(&fill);
    UnlockKPixels(&source);
    return nullptr;
  }
  KBitmap output;
  if (!LockKPixels(out, &output)) {
    // A picture the host has just made should lock; if it does not, the call
    // fails cleanly rather than writing through a null address.
    UnlockKPixels(&fill);
    UnlockKPixels(&source);
    KUnlockObject(reinterpret_cast<REALobjectStruct *>(out));
    return nullptr;
  }
  const int32_t srcRowBytes = QTGetPixMapHandleRowBytes(source.pixMap);
  const int32_t dstRowBytes = QTGetPixMapHandleRowBytes(output.pixMap);
  const int32_t bytesPerPixel = depth / 8;

  const XPOINT crop = CropSize(size, fill.desc);
  // An unmasked fill covering the whole source from its corner writes every
  // colour byte itself, so only then is the copy left out.
  const bool coversSource = at.x == 0 && at.y == 0 && crop.x == source.desc.width &&
                            crop.y == source.desc.height && !fillMask;
  if (!coversSource) CopyRows(source, srcRowBytes, output, dstRowBytes, bytesPerPixel);

  const Placement p = Place(at, crop, source.desc.width, source.desc.height);
  const int32_t fillBytesPerPixel = PixelSize(fill.pixMap) / 8;
  const int32_t fillRowBytes = QTGetPixMapHandleRowBytes(fill.pixMap);
  if (fillMask)
    BlendMaskedCode(source.baseAddr, srcRowBytes, bytesPerPixel, output.baseAddr, dstRowBytes,
                    fill.baseAddr, fillRowBytes, fillBytesPerPixel, p.right, p.bottom, p.left,
                    p.top, p.fillLeft, p.fillTop, opacity, fillMask, &crop, proc, progress, 0);
  else
    BlendCode(source.baseAddr, srcRowBytes, bytesPerPixel, output.baseAddr, dstRowBytes,
              fill.baseAddr, fillRowBytes, fillBytesPerPixel, p.right, p.bottom, p.left, p.top,
              p.fillLeft, p.fillTop, opacity, proc, progress);

  UnlockKPixels(&fill);
  UnlockKPixels(&source);
  return FinishPictureManipulation(&output, source.desc.height, proc, progress);
}

}  // namespace tinct
