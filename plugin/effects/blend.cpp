// Blend: lays a fill picture over a copy of the source at a location, cropped
// to a size and mixed at an opacity, optionally limited by a 32-bit or one-bit
// fill mask that lies on the fill picture, not on the source.
//
// This unit is compiled once for every vector target (foreach_target.h
// includes it again per target); the plain rows are defined on the first pass
// only and the kernels and entry once, under HWY_ONCE.
#include "effects.h"
#include "kernels.h"
#include "plugin/picture/effect_frame.h"

#ifndef TINCT_EFFECTS_BLEND_RULE_
#define TINCT_EFFECTS_BLEND_RULE_
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

#include "plugin/frame/registration.h"
#include "plugin/picture/kbitmap.h"
#include "plugin/picture/one_bit_mask.h"

namespace tinct {

static_assert(sizeof(XPOINT) == 8);

namespace {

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

// The plain rows, the reference of the vector rows and their tails: `n`
// pixels from s, d and f, whose pixels are `bpp` and `fbpp` bytes apart.
struct BlendRows {
  int32_t bpp, fbpp;
  BlendWeights w;

  void Mixed(const uint8_t *s, uint8_t *d, const uint8_t *f, int64_t n) const {
    for (int64_t i = 0; i < n; ++i, s += bpp, d += bpp, f += fbpp) MixPixel(w, s, d, f);
  }

  // Under a 32-bit mask whose pixel for s is at m: weighted by its red byte.
  void Masked(const uint8_t *s, uint8_t *d, const uint8_t *f, const uint8_t *m, int64_t n) const {
    for (int64_t i = 0; i < n; ++i, s += bpp, d += bpp, f += fbpp, m += 4) {
      const int32_t weight = m[1];
      if (weight == 255) continue;
      MixPixel(w, s, d, f);
      if (weight != 0)
        for (int c = 1; c <= 3; ++c) d[c] = MaskWeight(d[c], weight, s[c]);
    }
  }

  // Under a one-bit mask row whose bit for s is column u.
  void OneBit(const uint8_t *s, uint8_t *d, const uint8_t *f, const uint8_t *maskRow, int64_t u,
              int64_t n) const {
    for (int64_t i = 0; i < n; ++i, s += bpp, d += bpp, f += fbpp)
      if (MaskBit(maskRow, static_cast<int32_t>(u + i))) MixPixel(w, s, d, f);
  }
};

}  // namespace
}  // namespace tinct
#endif  // TINCT_EFFECTS_BLEND_RULE_

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "plugin/effects/blend.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "plugin/picture/vector_rows-inl.h"

HWY_BEFORE_NAMESPACE();
namespace tinct {
namespace HWY_NAMESPACE {

#if HWY_TARGET == HWY_SCALAR || HWY_TARGET == HWY_EMU128
// The one-lane and emulated targets take the plain rows.
void BlendRow(const uint8_t *s, uint8_t *d, const uint8_t *f, int64_t n, BlendRows rows, bool) {
  rows.Mixed(s, d, f, n);
}
void BlendMaskedRow(const uint8_t *s, uint8_t *d, const uint8_t *f, const uint8_t *m, int64_t n,
                    BlendRows rows) {
  rows.Masked(s, d, f, m, n);
}
void BlendOneBitRow(const uint8_t *s, uint8_t *d, const uint8_t *f, const uint8_t *maskRow,
                    int64_t u, int64_t n, BlendRows rows) {
  rows.OneBit(s, d, f, maskRow, u, n);
}
#else

// (src * source + fill * fillByte) >> 8 for every byte. Weights are at most
// 256 and the sum at most 255 * 256, so even and odd bytes are mixed in the
// 16-bit lanes that hold them and put back without narrowing.
HWY_INLINE RowVec MixBytes(RowTag d, RowVec source, RowVec fill, BlendWeights w) {
  const hn::RepartitionToWide<RowTag> dw;
  const auto low = hn::Set(dw, uint16_t{0x00FF});
  const auto ws = hn::Set(dw, static_cast<uint16_t>(w.src));
  const auto wf = hn::Set(dw, static_cast<uint16_t>(w.fill));
  const auto s = hn::BitCast(dw, source), f = hn::BitCast(dw, fill);
  const auto even = hn::Add(hn::Mul(hn::And(s, low), ws), hn::Mul(hn::And(f, low), wf));
  const auto odd = hn::Add(hn::Mul(hn::ShiftRight<8>(s), ws), hn::Mul(hn::ShiftRight<8>(f), wf));
  return hn::BitCast(d, hn::Or(hn::ShiftRight<8>(even), hn::AndNot(low, odd)));
}

// The masked result of one vector: the mix where `full`, the output as it was
// where `keep`, the mix weighted back toward the source by `m` elsewhere.
HWY_INLINE RowVec MaskedMix(RowTag d, RowVec s, RowVec f, RowVec out, RowVec m,
                            hn::Mask<RowTag> full, hn::Mask<RowTag> keep, BlendWeights w) {
  const RowVec mixed = MixBytes(d, s, f, w);
  const RowVec weighted =
      hn::AllTrue(d, full) ? mixed : hn::IfThenElse(full, mixed, MaskWeightBytes(d, mixed, m, s));
  return hn::IfThenElse(keep, out, weighted);
}

// Whether the vector rows take these layouts; anything else stays plain.
HWY_INLINE bool VectorLayouts(const BlendRows &rows) {
  return rows.bpp == rows.fbpp && (rows.bpp == 3 || rows.bpp == 4);
}

void BlendRow(const uint8_t *s, uint8_t *d, const uint8_t *f, int64_t n, BlendRows rows,
              bool stream) {
  int32_t done = 0;
  if (VectorLayouts(rows)) {
    const BlendWeights w = rows.w;
    done = ColourRunOf(
        d, static_cast<int32_t>(n), rows.bpp, stream,
        [w](RowTag t, RowVec sv, RowVec fv) HWY_ATTR { return MixBytes(t, sv, fv, w); }, s, f);
  }
  const ptrdiff_t at = ptrdiff_t{done} * rows.bpp;
  rows.Mixed(s + at, d + at, f + ptrdiff_t{done} * rows.fbpp, n - done);
}

// A 24-bit row a quarter vector of pixels at a time, starting at pixel 0:
// `step(x, out, result)` gets the output's bytes from pixel x on and says
// whether to store `result` there. A step's store reaches into the next
// step's first bytes, writing them back as they were; the next step's output
// is loaded before that store, so that its load never waits on a store it
// only partly overlaps. Returns the pixels done.
template <class Step>
HWY_INLINE size_t QuarterSteps(uint8_t *d, size_t pixels, const Step &step) {
  const RowTag t;
  const size_t lanes = hn::Lanes(t), quarter = lanes / 4;
  if (lanes > 3 * pixels) return 0;
  size_t x = 0;
  RowVec out = hn::LoadU(t, d + 1);
  for (;;) {
    RowVec result = out;
    const bool store = step(x, out, result);
    const size_t next = x + quarter;
    const bool more = 3 * next + lanes <= 3 * pixels;
    const RowVec nextOut = more ? hn::LoadU(t, d + 1 + 3 * next) : out;
    if (store) hn::StoreU(result, t, d + 1 + 3 * x);
    x = next;
    out = nextOut;
    if (!more) return x;
  }
}

// The red byte of each 32-bit mask pixel in all four of its lanes.
alignas(16) inline constexpr uint8_t kRedOfPixel[16] = {1, 1, 1,  1,  5,  5,  5,  5,
                                                        9, 9, 9, 9, 13, 13, 13, 13};

// A 32-bit mask over pictures of `bpp` bytes a pixel, a quarter vector of
// pixels at a time for 24-bit ones (their weights packed like their bytes).
// Vectors whose mask is white throughout are not stored at all.
void BlendMaskedRow(const uint8_t *s, uint8_t *d, const uint8_t *f, const uint8_t *m, int64_t n,
                    BlendRows rows) {
  const RowTag t;
  const size_t lanes = hn::Lanes(t);
  const auto redOfPixel = hn::LoadDup128(t, kRedOfPixel);
  const RowVec black = hn::Zero(t), white = hn::Set(t, uint8_t{255});
  size_t x = 0;
  const auto pixels = static_cast<size_t>(n);
  if (!VectorLayouts(rows)) {
  } else if (rows.bpp == 4) {
    const auto noColour = NoColourLanes(t);
    for (; 4 * (x + lanes / 4) <= 4 * pixels; x += lanes / 4) {
      const size_t i = 4 * x;
      const RowVec weight = hn::TableLookupBytes(hn::LoadU(t, m + i), redOfPixel);
      const auto keep = hn::Eq(weight, white);
      if (hn::AllTrue(t, keep)) continue;
      const RowVec out = hn::LoadU(t, d + i);
      hn::StoreU(MaskedMix(t, hn::LoadU(t, s + i), hn::LoadU(t, f + i), out, weight,
                           hn::Eq(weight, black), hn::Or(keep, noColour), rows.w),
                 t, d + i);
    }
  } else if (MixedLayoutsFit()) {
    const auto packBytes = hn::LoadDup128(t, kPackBytes);
    const auto packWords = PackWords();
    const auto outside = hn::Not(hn::FirstN(t, 3 * (lanes / 4)));
    x = QuarterSteps(d, pixels, [&](size_t at, RowVec out, RowVec &result) HWY_ATTR {
      const RowVec weight = PackPixels(hn::TableLookupBytes(hn::LoadU(t, m + 4 * at), redOfPixel),
                                       packBytes, packWords);
      const auto keep = hn::Or(hn::Eq(weight, white), outside);
      if (hn::AllTrue(t, keep)) return false;
      const size_t i = 1 + 3 * at;
      result = MaskedMix(t, hn::LoadU(t, s + i), hn::LoadU(t, f + i), out, weight,
                         hn::Eq(weight, black), keep, rows.w);
      return true;
    });
  }
  const auto at = static_cast<ptrdiff_t>(x);
  rows.Masked(s + at * rows.bpp, d + at * rows.bpp, f + at * rows.fbpp, m + 4 * at,
              n - static_cast<int64_t>(x));
}

// A one-bit mask: each step takes the bits of one vector's pixels from the
// mask row, skips the vector when none is set and mixes it whole when all are.
void BlendOneBitRow(const uint8_t *s, uint8_t *d, const uint8_t *f, const uint8_t *maskRow,
                    int64_t u, int64_t n, BlendRows rows) {
  const RowTag t;
  const WordTag t32;
  const size_t lanes = hn::Lanes(t), step = hn::Lanes(t32);
  const uint32_t all = ~uint32_t{0} << (32 - step);
  size_t x = 0;
  const auto pixels = static_cast<size_t>(n);
  if (!VectorLayouts(rows) || !OneBitLanesFit()) {
  } else if (rows.bpp == 4) {
    const auto noColour = NoColourLanes(t);
    for (; x + step <= pixels; x += step) {
      const uint32_t bits = OneBitWindow(maskRow, u + static_cast<int64_t>(x), step) & all;
      if (bits == 0) continue;
      const size_t i = 4 * x;
      const RowVec mixed = MixBytes(t, hn::LoadU(t, s + i), hn::LoadU(t, f + i), rows.w);
      const auto set = hn::MaskFromVec(hn::BitCast(t, hn::VecFromMask(t32, OneBitLanes(bits))));
      const auto keep = bits == all ? noColour : hn::Or(hn::Not(set), noColour);
      hn::StoreU(hn::IfThenElse(keep, hn::LoadU(t, d + i), mixed), t, d + i);
    }
  } else if (MixedLayoutsFit()) {
    const auto packBytes = hn::LoadDup128(t, kPackBytes);
    const auto packWords = PackWords();
    const auto inside = hn::FirstN(t, 3 * step);
    x = QuarterSteps(d, pixels, [&](size_t at, RowVec out, RowVec &result) HWY_ATTR {
      const uint32_t bits = OneBitWindow(maskRow, u + static_cast<int64_t>(at), step) & all;
      if (bits == 0) return false;
      const size_t i = 1 + 3 * at;
      const RowVec mixed = MixBytes(t, hn::LoadU(t, s + i), hn::LoadU(t, f + i), rows.w);
      const RowVec set =
          PackPixels(hn::BitCast(t, hn::VecFromMask(t32, OneBitLanes(bits))), packBytes, packWords);
      result = hn::IfThenElse(hn::And(hn::MaskFromVec(set), inside), mixed, out);
      return true;
    });
  }
  const auto at = static_cast<ptrdiff_t>(x);
  rows.OneBit(s + at * rows.bpp, d + at * rows.bpp, f + at * rows.fbpp, maskRow,
              u + static_cast<int64_t>(x), n - static_cast<int64_t>(x));
}

#endif  // vector targets

}  // namespace HWY_NAMESPACE
}  // namespace tinct
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace tinct {

HWY_EXPORT(BlendRow);
HWY_EXPORT(BlendMaskedRow);
HWY_EXPORT(BlendOneBitRow);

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

BlendRows RowsOf(const BlendArea &a, double opacity) {
  return {a.bytesPerPixel, a.fillBytesPerPixel, WeightsFor(opacity)};
}

// Whether the rectangle's output rows are large enough to stream.
bool StreamArea(const BlendArea &a) {
  if (a.right <= a.left || a.bottom <= a.top) return false;
  const int64_t bytes = (int64_t{a.bottom} - a.top) * a.dstRowBytes;
  return bytes >= gStreamingBytes.load(std::memory_order_relaxed);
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
  const BlendRows rows = RowsOf(a, opacity);
  const bool stream = StreamArea(a);
  WalkRectangle(a, proc, progress,
                ChooseRow(
                    [rows](const uint8_t *s, uint8_t *d, const uint8_t *f, int64_t, int64_t,
                           int64_t n) { rows.Mixed(s, d, f, n); },
                    [rows, stream](const uint8_t *s, uint8_t *d, const uint8_t *f, int64_t,
                                   int64_t, int64_t n) {
                      HWY_DYNAMIC_DISPATCH(BlendRow)(s, d, f, n, rows, stream);
                    }));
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
  const BlendRows rows = RowsOf(a, opacity);
  const auto maskRow = [maskBits, maskRowBytes](int64_t v) {
    return maskBits + static_cast<ptrdiff_t>(v) * maskRowBytes;
  };
  WalkRectangle(a, proc, progress,
                ChooseRow(
                    [rows, maskRow](const uint8_t *s, uint8_t *d, const uint8_t *f, int64_t u,
                                    int64_t v, int64_t n) { rows.OneBit(s, d, f, maskRow(v), u, n); },
                    [rows, maskRow](const uint8_t *s, uint8_t *d, const uint8_t *f, int64_t u,
                                    int64_t v, int64_t n) {
                      HWY_DYNAMIC_DISPATCH(BlendOneBitRow)(s, d, f, maskRow(v), u, n, rows);
                    }));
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
  const BlendRows rows = RowsOf(a, opacity);
  const uint8_t *maskBase = mask.baseAddr;
  const auto maskAt = [maskBase, maskRowBytes](int64_t u, int64_t v) {
    return PixelAt(maskBase, maskRowBytes, 4, u, v);
  };
  WalkRectangle(a, proc, progress,
                ChooseRow(
                    [rows, maskAt](const uint8_t *s, uint8_t *d, const uint8_t *f, int64_t u,
                                   int64_t v, int64_t n) { rows.Masked(s, d, f, maskAt(u, v), n); },
                    [rows, maskAt](const uint8_t *s, uint8_t *d, const uint8_t *f, int64_t u,
                                   int64_t v, int64_t n) {
                      HWY_DYNAMIC_DISPATCH(BlendMaskedRow)(s, d, f, maskAt(u, v), n, rows);
                    }));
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
#endif  // HWY_ONCE
