// Blend's vector rows, in place (kCopying false: the output holds the copy of
// the source, and pixels the rule leaves are not written) or copying (the
// output is not read: byte 0 of 32-bit pixels and every pixel the rule leaves
// come from the source, as the copy would have put them there). The pixels a
// row's vectors leave go to the plain rows, after their copy when copying.

// Per-target include guard: foreach_target.h flips HWY_TARGET_TOGGLE before
// every re-inclusion.
#if defined(TINCT_EFFECTS_BLEND_VECTOR_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef TINCT_EFFECTS_BLEND_VECTOR_INL_H_
#undef TINCT_EFFECTS_BLEND_VECTOR_INL_H_
#else
#define TINCT_EFFECTS_BLEND_VECTOR_INL_H_
#endif

#include <hwy/cache_control.h>
#include <hwy/highway.h>
#include "plugin/picture/vector_targets.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "plugin/effects/blend_rows.h"
#include "plugin/effects/blend_weights-inl.h"
#include "plugin/picture/vector_layouts-inl.h"
#include "plugin/picture/vector_one_bit-inl.h"
#include "plugin/picture/vector_uniform-inl.h"

HWY_BEFORE_NAMESPACE();
namespace tinct {
namespace HWY_NAMESPACE {

// The plain rows for pixels [from, n) of a row, after their copy when copying.
template <bool kCopying>
HWY_INLINE void PlainMixed(const BlendRows &rows, const uint8_t *s, uint8_t *d, const uint8_t *f,
                           int64_t from, int64_t n) {
  const ptrdiff_t at = static_cast<ptrdiff_t>(from);
  if (kCopying) CopyPixels(s + at * rows.bpp, d + at * rows.bpp, n - from, rows.bpp);
  rows.Mixed(s + at * rows.bpp, d + at * rows.bpp, f + at * rows.fbpp, n - from);
}
template <bool kCopying>
HWY_INLINE void PlainMasked(const BlendRows &rows, const uint8_t *s, uint8_t *d, const uint8_t *f,
                            const uint8_t *m, int64_t from, int64_t n) {
  const ptrdiff_t at = static_cast<ptrdiff_t>(from);
  if (kCopying) CopyPixels(s + at * rows.bpp, d + at * rows.bpp, n - from, rows.bpp);
  rows.Masked(s + at * rows.bpp, d + at * rows.bpp, f + at * rows.fbpp, m + 4 * at, n - from);
}
template <bool kCopying>
HWY_INLINE void PlainOneBit(const BlendRows &rows, const uint8_t *s, uint8_t *d, const uint8_t *f,
                            const uint8_t *maskRow, int64_t u, int64_t from, int64_t n) {
  const ptrdiff_t at = static_cast<ptrdiff_t>(from);
  if (kCopying) CopyPixels(s + at * rows.bpp, d + at * rows.bpp, n - from, rows.bpp);
  rows.OneBit(s + at * rows.bpp, d + at * rows.bpp, f + at * rows.fbpp, maskRow, u + from,
              n - from);
}

#if !TINCT_VECTOR_TARGET
// The one-lane and emulated targets take the plain rows.
template <bool kCopying>
void BlendRowOf(const uint8_t *s, uint8_t *d, const uint8_t *f, int64_t n, BlendRows rows, bool) {
  PlainMixed<kCopying>(rows, s, d, f, 0, n);
}
template <bool kCopying>
void BlendMaskedRowOf(const uint8_t *s, uint8_t *d, const uint8_t *f, const uint8_t *m, int64_t n,
                      BlendRows rows, bool) {
  PlainMasked<kCopying>(rows, s, d, f, m, 0, n);
}
template <bool kCopying>
void BlendOneBitRowOf(const uint8_t *s, uint8_t *d, const uint8_t *f, const uint8_t *maskRow,
                      int64_t u, int64_t n, BlendRows rows, bool) {
  PlainOneBit<kCopying>(rows, s, d, f, maskRow, u, 0, n);
}
#else

// Whether the vector rows take these layouts; anything else stays plain.
HWY_INLINE bool VectorLayouts(const BlendRows &rows) {
  return rows.bpp == rows.fbpp && (rows.bpp == 3 || rows.bpp == 4);
}

// Stores `v` where `write`, the output's other bytes staying as they are. A
// native masked store on AVX-512 loads nothing, so no step waits for an
// output line to arrive; elsewhere the line is read and blended.
HWY_INLINE void StoreWhere(RowTag t, RowVec v, hn::Mask<RowTag> write, uint8_t *p) {
#if HWY_ARCH_X86 && HWY_TARGET <= HWY_AVX3
  hn::BlendedStore(v, write, t, p);
#else
  hn::StoreU(hn::IfThenElse(write, v, hn::LoadU(t, p)), t, p);
#endif
}

// Whole vectors of a copying 32-bit row: `op(i)` gives the output's vector
// at byte i (pixel i / 4) from the inputs alone, so it is stored whole; with
// `stream`, the vectors from the first aligned one on bypass the caches and
// the bytes before it are copied from the first vector. Returns the pixels
// done.
template <class Op>
HWY_INLINE size_t CopyingPixels(uint8_t *d, size_t pixels, bool stream, const Op &op) {
  const RowTag t;
  const size_t lanes = hn::Lanes(t), bytes = 4 * pixels;
  if (bytes < lanes) return 0;
  const size_t aligned = AlignedFrom(d, lanes);
  // The lanes of an aligned vector must start a pixel for the rule's layout.
  const bool streams = stream && aligned % 4 == 0 && aligned + lanes <= bytes;
  size_t i = 0;
  if (streams && aligned != 0) {
    // The bytes before the first aligned vector, as an edge (see StoreEdge).
    alignas(64) uint8_t head[HWY_MAX_BYTES];
    hn::StoreU(op(size_t{0}), t, head);
    std::memcpy(d, head, aligned);
    i = aligned;
  }
  for (; i + lanes <= bytes; i += lanes) {
    const RowVec v = op(i);
    if (streams)
      hn::Stream(v, t, d + i);
    else
      hn::StoreU(v, t, d + i);
  }
  if (streams) hwy::FlushStream();
  return i / 4;
}

template <bool kCopying>
void BlendRowOf(const uint8_t *s, uint8_t *d, const uint8_t *f, int64_t n, BlendRows rows,
                bool stream) {
  int64_t done = 0;
  const BlendWeights w = rows.w;
  if (!VectorLayouts(rows)) {
  } else if (rows.bpp == 4) {
    const RowTag t;
    const auto noColour = NoColourLanes(t);
    if (kCopying) {
      done = static_cast<int64_t>(
          CopyingPixels(d, static_cast<size_t>(n), stream, [&](size_t i) HWY_ATTR {
            const RowVec sv = hn::LoadU(t, s + i);
            return hn::IfThenElse(noColour, sv, MixBytes(t, sv, hn::LoadU(t, f + i), w));
          }));
    } else {
      const size_t lanes = hn::Lanes(t), bytes = 4 * static_cast<size_t>(n);
      size_t i = 0;
      for (; i + lanes <= bytes; i += lanes)
        StoreWhere(t, MixBytes(t, hn::LoadU(t, s + i), hn::LoadU(t, f + i), w), hn::Not(noColour),
                   d + i);
      done = static_cast<int64_t>(i / 4);
    }
  } else {
    // A 24-bit run is written whole and reads no output in either form.
    done = ColourRunOf(
        d, static_cast<int32_t>(n), rows.bpp, stream,
        [w](RowTag t, RowVec sv, RowVec fv) HWY_ATTR { return MixBytes(t, sv, fv, w); }, s, f);
  }
  PlainMixed<kCopying>(rows, s, d, f, done, n);
}

// Stores a 24-bit run vector whose lanes `keep` show what the output holds:
// in place they are not written; copying, `source` gives them.
// A vector written whole goes past the caches with `stream`.
template <bool kCopying>
HWY_INLINE void StoreKept(RowTag t, RowVec result, RowVec source, hn::Mask<RowTag> keep, uint8_t *o,
                          bool stream) {
  if (kCopying) {
    result = hn::IfThenElse(keep, source, result);
  } else if (!hn::AllFalse(t, keep)) {
    StoreWhere(t, result, hn::Not(keep), o);
    return;
  }
  if (stream)
    hn::Stream(result, t, o);
  else
    hn::Store(result, t, o);
}

// A 32-bit mask over pictures of `bpp` bytes a pixel. In place, vectors
// whose mask is white throughout are not stored at all. A 24-bit row is
// taken a vector of pixels a step, from the pixel whose run bytes are
// aligned: the step's four mask vectors give the red bytes of its three run
// vectors.
template <bool kCopying>
void BlendMaskedRowOf(const uint8_t *s, uint8_t *d, const uint8_t *f, const uint8_t *m, int64_t n,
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
    if (kCopying) {
      x = CopyingPixels(d, pixels, stream, [&](size_t i) HWY_ATTR {
        const RowVec sv = hn::LoadU(t, s + i);
        const RowVec weight = hn::TableLookupBytes(hn::LoadU(t, m + i), redOfPixel);
        const auto keep = hn::Eq(weight, white);
        if (hn::AllTrue(t, keep)) return sv;
        return MaskedMix(t, sv, hn::LoadU(t, f + i), sv, weight, hn::Eq(weight, black),
                         hn::Or(keep, noColour), rows.w);
      });
    } else {
      for (; 4 * (x + lanes / 4) <= 4 * pixels; x += lanes / 4) {
        const size_t i = 4 * x;
        const RowVec weight = hn::TableLookupBytes(hn::LoadU(t, m + i), redOfPixel);
        const auto keep = hn::Eq(weight, white);
        if (hn::AllTrue(t, keep)) continue;
        const RowVec sv = hn::LoadU(t, s + i);
        const auto kept = hn::Or(keep, noColour);
        StoreWhere(
            t,
            MaskedMix(t, sv, hn::LoadU(t, f + i), sv, weight, hn::Eq(weight, black), kept, rows.w),
            hn::Not(kept), d + i);
      }
    }
  } else if (RunWeightsFit()) {
    const RunWeightTables tables = MakeRunWeightTables();
    first = x = AlignedRunPixel(d);
    for (; x + lanes <= pixels; x += lanes) {
      RowVec weights[3];
      RunWeights(tables, m + 4 * x, weights);
      for (size_t j = 0; j < 3; ++j) {
        const size_t i = 1 + 3 * x + j * lanes;
        const RowVec sv = hn::LoadU(t, s + i);
        const auto keep = hn::Eq(weights[j], white);
        if (hn::AllTrue(t, keep)) {
          if (kCopying) StoreKept<true>(t, sv, sv, keep, d + i, stream);
          continue;
        }
        const RowVec mixed = MixBytes(t, sv, hn::LoadU(t, f + i), rows.w);
        const auto full = hn::Eq(weights[j], black);
        const RowVec result =
            hn::AllTrue(t, full)
                ? mixed
                : hn::IfThenElse(full, mixed, MaskWeightBytes(t, mixed, weights[j], sv));
        StoreKept<kCopying>(t, result, sv, keep, d + i, stream);
      }
    }
    if (stream) hwy::FlushStream();
    if (x == first) first = x = 0;
  }
  PlainMasked<kCopying>(rows, s, d, f, m, 0, static_cast<int64_t>(first));
  PlainMasked<kCopying>(rows, s, d, f, m, static_cast<int64_t>(x), n);
}

// A one-bit mask: each step takes the bits of one vector's pixels from the
// mask row, and mixes the vector whole when all are set; in place it skips a
// vector when none is.
template <bool kCopying>
void BlendOneBitRowOf(const uint8_t *s, uint8_t *d, const uint8_t *f, const uint8_t *maskRow,
                      int64_t u, int64_t n, BlendRows rows, bool stream) {
  const RowTag t;
  const WordTag t32;
  const size_t lanes = hn::Lanes(t), step = hn::Lanes(t32);
  const uint32_t all = ~uint32_t{0} << (32 - step);
  size_t x = 0;
  const auto pixels = static_cast<size_t>(n);
  if (!VectorLayouts(rows) || !OneBitLanesFit()) {
  } else if (rows.bpp == 4) {
    const auto noColour = NoColourLanes(t);
    // The lanes that show the output as it was, for a step's bits.
    const auto kept = [&](uint32_t bits) HWY_ATTR {
      const auto set = hn::MaskFromVec(hn::BitCast(t, hn::VecFromMask(t32, OneBitLanes(bits))));
      return bits == all ? noColour : hn::Or(hn::Not(set), noColour);
    };
    if (kCopying) {
      x = CopyingPixels(d, pixels, stream, [&](size_t i) HWY_ATTR {
        const RowVec sv = hn::LoadU(t, s + i);
        const uint32_t bits = OneBitWindow(maskRow, u + static_cast<int64_t>(i / 4), step) & all;
        if (bits == 0) return sv;
        return hn::IfThenElse(kept(bits), sv, MixBytes(t, sv, hn::LoadU(t, f + i), rows.w));
      });
    } else {
      for (; x + step <= pixels; x += step) {
        const uint32_t bits = OneBitWindow(maskRow, u + static_cast<int64_t>(x), step) & all;
        if (bits == 0) continue;
        const size_t i = 4 * x;
        const RowVec mixed = MixBytes(t, hn::LoadU(t, s + i), hn::LoadU(t, f + i), rows.w);
        StoreWhere(t, mixed, hn::Not(kept(bits)), d + i);
      }
    }
  } else if (MixedLayoutsFit()) {
    const auto packBytes = hn::LoadDup128(t, kPackBytes);
    const auto packWords = WordTable(true);
    const auto inside = hn::FirstN(t, 3 * step);
    // Pixel `at`'s run vector: the mix under set bits, `out` elsewhere.
    const auto result = [&](size_t at, RowVec out, RowVec &r) HWY_ATTR {
      const uint32_t bits = OneBitWindow(maskRow, u + static_cast<int64_t>(at), step) & all;
      if (bits == 0) return false;
      const size_t i = 1 + 3 * at;
      const RowVec mixed = MixBytes(t, hn::LoadU(t, s + i), hn::LoadU(t, f + i), rows.w);
      const RowVec set =
          PackPixels(hn::BitCast(t, hn::VecFromMask(t32, OneBitLanes(bits))), packBytes, packWords);
      r = hn::IfThenElse(hn::And(hn::MaskFromVec(set), inside), mixed, out);
      return true;
    };
    if (kCopying) {
      // Each step's store reaches into the next step's first bytes with the
      // source's, which that step or the plain tail writes again.
      for (; 3 * x + lanes <= 3 * pixels; x += step) {
        const size_t i = 1 + 3 * x;
        RowVec r = hn::LoadU(t, s + i);
        result(x, r, r);
        hn::StoreU(r, t, d + i);
      }
    } else {
      x = QuarterSteps(d, pixels, result);
    }
  }
  PlainOneBit<kCopying>(rows, s, d, f, maskRow, u, static_cast<int64_t>(x), n);
}

#endif  // vector targets

}  // namespace HWY_NAMESPACE
}  // namespace tinct
HWY_AFTER_NAMESPACE();

#endif  // per-target include guard
