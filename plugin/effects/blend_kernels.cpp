// Blend's kernels: the fill picture mixed into the output over a rectangle at
// an opacity, optionally limited by a 32-bit or one-bit fill mask that lies
// on the fill picture, not on the source.
//
// This unit is compiled once for every vector target (foreach_target.h
// includes it again per target); the plain rows are defined on the first pass
// only and the kernels once, under HWY_ONCE.
#include "kernels.h"
#include "plugin/picture/effect_frame.h"

#ifndef TINCT_EFFECTS_BLEND_RULE_
#define TINCT_EFFECTS_BLEND_RULE_
#include <cstddef>
#include <cstdint>

#include "plugin/picture/kbitmap.h"
#include "plugin/picture/one_bit_mask.h"
#include "plugin/picture/rectangle_walk.h"

namespace tinct {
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
#define HWY_TARGET_INCLUDE "plugin/effects/blend_kernels.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "plugin/picture/vector_layouts-inl.h"
#include "plugin/picture/vector_one_bit-inl.h"
#include "plugin/picture/vector_uniform-inl.h"

HWY_BEFORE_NAMESPACE();
namespace tinct {
namespace HWY_NAMESPACE {

#if HWY_TARGET == HWY_SCALAR || HWY_TARGET == HWY_EMU128
// The one-lane and emulated targets take the plain rows.
void BlendRow(const uint8_t *s, uint8_t *d, const uint8_t *f, int64_t n, BlendRows rows, bool) {
  rows.Mixed(s, d, f, n);
}
void BlendMaskedRow(const uint8_t *s, uint8_t *d, const uint8_t *f, const uint8_t *m, int64_t n,
                    BlendRows rows, bool) {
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

// The red byte of each 32-bit mask pixel, once for each of its three run
// bytes, packed as kPackBytes packs a block.
alignas(16) inline constexpr uint8_t kRedTriples[16] = {1, 1,  1,  5,  5,    5,    9,    9,
                                                        9, 13, 13, 13, 0x80, 0x80, 0x80, 0x80};

// Stores a 24-bit run vector whose lanes `keep` leave the output as it is,
// reading the output only if there are any; a vector written whole goes past
// the caches with `stream`.
HWY_INLINE void StoreKept(RowTag t, RowVec result, hn::Mask<RowTag> keep, uint8_t *o, bool stream) {
  if (!hn::AllFalse(t, keep))
    hn::Store(hn::IfThenElse(keep, hn::Load(t, o), result), t, o);
  else if (stream)
    hn::Stream(result, t, o);
  else
    hn::Store(result, t, o);
}

// A 32-bit mask over pictures of `bpp` bytes a pixel. Vectors whose mask is
// white throughout are not stored at all. A 24-bit row is taken a vector of
// pixels a step, from the pixel whose run bytes are aligned: the step's four
// mask vectors give the red bytes of its three run vectors.
void BlendMaskedRow(const uint8_t *s, uint8_t *d, const uint8_t *f, const uint8_t *m, int64_t n,
                    BlendRows rows, bool stream) {
  const RowTag t;
  const size_t lanes = hn::Lanes(t);
  const RowVec black = hn::Zero(t), white = hn::Set(t, uint8_t{255});
  size_t first = 0, x = 0;
  const auto pixels = static_cast<size_t>(n);
  if (!VectorLayouts(rows)) {
  } else if (rows.bpp == 4) {
    const auto redOfPixel = hn::LoadDup128(t, kRedOfPixel);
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
    const auto redTriples = hn::LoadDup128(t, kRedTriples);
    const RunWords words = MakeRunWords();
    first = x = AlignedRunPixel(d);
    for (; x + lanes <= pixels; x += lanes) {
      RowVec packed[4], weights[3];
      for (size_t c = 0; c < 4; ++c)
        packed[c] = hn::TableLookupBytes(hn::LoadU(t, m + 4 * (x + c * lanes / 4)), redTriples);
      PackedToRun(words, packed, weights);
      for (size_t j = 0; j < 3; ++j) {
        const auto keep = hn::Eq(weights[j], white);
        if (hn::AllTrue(t, keep)) continue;
        const size_t i = 1 + 3 * x + j * lanes;
        const RowVec sv = hn::LoadU(t, s + i), mixed = MixBytes(t, sv, hn::LoadU(t, f + i), rows.w);
        const auto full = hn::Eq(weights[j], black);
        const RowVec result =
            hn::AllTrue(t, full)
                ? mixed
                : hn::IfThenElse(full, mixed, MaskWeightBytes(t, mixed, weights[j], sv));
        StoreKept(t, result, keep, d + i, stream);
      }
    }
    if (stream) hwy::FlushStream();
    if (x == first) first = x = 0;
  }
  rows.Masked(s, d, f, m, static_cast<int64_t>(first));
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
    const auto packWords = WordTable(true);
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

BlendRows RowsOf(const BlendArea &a) {
  return {a.bytesPerPixel, a.fillBytesPerPixel, WeightsFor(a.opacity)};
}

}  // namespace

void BlendCode(const BlendArea &a) {
  const BlendRows rows = RowsOf(a);
  const bool stream = StreamArea(a);
  WalkRectangle(a, ChooseRow([rows](const uint8_t *s, uint8_t *d, const uint8_t *f, int64_t,
                                    int64_t, int64_t n) { rows.Mixed(s, d, f, n); },
                             [rows, stream](const uint8_t *s, uint8_t *d, const uint8_t *f, int64_t,
                                            int64_t, int64_t n) {
                               HWY_DYNAMIC_DISPATCH(BlendRow)(s, d, f, n, rows, stream);
                             }));
}

namespace {

// A one-bit mask: a set bit takes the blend, a clear bit leaves the copy of
// the source. The mask must cover the clipped size, so every bit tested lies
// inside it.
void BlendMaskedCode1Bit(const BlendArea &a, REALpictureStruct *fillMask, const XPOINT *size) {
  int32_t maskRowBytes = 0, unused = 0;
  REALpictureDescription maskDesc{};
  PixMapHandle maskPixMap = nullptr;
  const uint8_t *maskBits =
      PrepareMask(fillMask, &maskRowBytes, &unused, &maskDesc, &maskPixMap, size->x, size->y);
  if (!maskBits) return;
  const BlendRows rows = RowsOf(a);
  const auto maskRow = [maskBits, maskRowBytes](int64_t v) {
    return maskBits + static_cast<ptrdiff_t>(v) * maskRowBytes;
  };
  WalkRectangle(
      a,
      ChooseRow([rows, maskRow](const uint8_t *s, uint8_t *d, const uint8_t *f, int64_t u,
                                int64_t v, int64_t n) { rows.OneBit(s, d, f, maskRow(v), u, n); },
                [rows, maskRow](const uint8_t *s, uint8_t *d, const uint8_t *f, int64_t u,
                                int64_t v, int64_t n) {
                  HWY_DYNAMIC_DISPATCH(BlendOneBitRow)(s, d, f, maskRow(v), u, n, rows);
                }));
  UnlockPixels(maskPixMap);
}

}  // namespace

// A 32-bit mask weights by its red byte alone: 0 takes the full blend, 255
// leaves the copy of the source untouched, anything between mixes the blend
// back toward the source. A one-bit mask goes to its own kernel; any other
// depth is not applied.
void BlendMaskedCode(const BlendArea &a, REALpictureStruct *fillMask, const XPOINT *size) {
  KBitmap mask;
  if (!LockKPixels(fillMask, &mask)) return;
  const int16_t maskDepth = PixelSize(mask.pixMap);
  if (maskDepth == 1) {
    UnlockKPixels(&mask);
    BlendMaskedCode1Bit(a, fillMask, size);
    return;
  }
  if (maskDepth != 32 || mask.desc.width < size->x || mask.desc.height < size->y) {
    UnlockKPixels(&mask);
    return;
  }
  const int32_t maskRowBytes = QTGetPixMapHandleRowBytes(mask.pixMap);
  const BlendRows rows = RowsOf(a);
  const bool stream = StreamArea(a);
  const uint8_t *maskBase = mask.baseAddr;
  const auto maskAt = [maskBase, maskRowBytes](int64_t u, int64_t v) {
    return PixelAt(maskBase, maskRowBytes, 4, u, v);
  };
  WalkRectangle(
      a, ChooseRow([rows, maskAt](const uint8_t *s, uint8_t *d, const uint8_t *f, int64_t u,
                                  int64_t v, int64_t n) { rows.Masked(s, d, f, maskAt(u, v), n); },
                   [rows, maskAt, stream](const uint8_t *s, uint8_t *d, const uint8_t *f, int64_t u,
                                          int64_t v, int64_t n) {
                     HWY_DYNAMIC_DISPATCH(BlendMaskedRow)(s, d, f, maskAt(u, v), n, rows, stream);
                   }));
  UnlockKPixels(&mask);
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
#endif  // HWY_ONCE
