// Blend's vector arithmetic: the mix of two pictures' bytes, its weighting by
// a 32-bit fill mask, and the mask's red bytes laid out as a 24-bit run.

// Per-target include guard: foreach_target.h flips HWY_TARGET_TOGGLE before
// every re-inclusion.
#if defined(TINCT_EFFECTS_BLEND_WEIGHTS_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef TINCT_EFFECTS_BLEND_WEIGHTS_INL_H_
#undef TINCT_EFFECTS_BLEND_WEIGHTS_INL_H_
#else
#define TINCT_EFFECTS_BLEND_WEIGHTS_INL_H_
#endif

#include <hwy/highway.h>
#include "plugin/picture/vector_targets.h"

#include <cstddef>
#include <cstdint>

#include "plugin/effects/blend_rows.h"
#include "plugin/picture/vector_layouts-inl.h"
#include "plugin/picture/vector_rows-inl.h"

HWY_BEFORE_NAMESPACE();
namespace tinct {
namespace HWY_NAMESPACE {

#if TINCT_VECTOR_TARGET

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

// The masked result of one vector: the mix where `full`, `out` where `keep`,
// the mix weighted back toward the source by `m` elsewhere.
HWY_INLINE RowVec MaskedMix(RowTag d, RowVec s, RowVec f, RowVec out, RowVec m,
                            hn::Mask<RowTag> full, hn::Mask<RowTag> keep, BlendWeights w) {
  const RowVec mixed = MixBytes(d, s, f, w);
  const RowVec weighted =
      hn::AllTrue(d, full) ? mixed : hn::IfThenElse(full, mixed, MaskWeightBytes(d, mixed, m, s));
  return hn::IfThenElse(keep, out, weighted);
}

// A step of a 24-bit row under a 32-bit mask takes a vector of pixels: the
// red bytes of their four mask vectors, once for each of a pixel's three run
// bytes, as the step's three run vectors lay them out.
#if HWY_TARGET == HWY_AVX3_DL

// Run vector j's weights lie in mask vectors j and j + 1, so one byte permute
// across both gives them: run byte 64 j + k is pixel (64 j + k) / 3's.
struct RunWeightTables {
  __m512i index[3];
};
HWY_INLINE bool RunWeightsFit() { return true; }
HWY_INLINE RunWeightTables MakeRunWeightTables() {
  RunWeightTables t;
  alignas(64) uint8_t idx[64];
  for (int j = 0; j < 3; ++j) {
    for (int k = 0; k < 64; ++k) idx[k] = static_cast<uint8_t>(4 * ((64 * j + k) / 3) + 1 - 64 * j);
    t.index[j] = _mm512_load_si512(idx);
  }
  return t;
}
HWY_INLINE void RunWeights(const RunWeightTables &t, const uint8_t *m, RowVec (&weights)[3]) {
  __m512i v[4];
  for (int c = 0; c < 4; ++c) v[c] = _mm512_loadu_si512(m + 64 * c);
  for (int j = 0; j < 3; ++j)
    weights[j] = RowVec{_mm512_permutex2var_epi8(v[j], t.index[j], v[j + 1])};
}

#else

// The red byte of each 32-bit mask pixel, once for each of its three run
// bytes, packed as kPackBytes packs a block.
alignas(16) inline constexpr uint8_t kRedTriples[16] = {1, 1,  1,  5,  5,    5,    9,    9,
                                                        9, 13, 13, 13, 0x80, 0x80, 0x80, 0x80};

struct RunWeightTables {
  RowVec redTriples;
  RunWords words;
};
HWY_INLINE bool RunWeightsFit() { return MixedLayoutsFit(); }
HWY_INLINE RunWeightTables MakeRunWeightTables() {
  return {hn::LoadDup128(RowTag(), kRedTriples), MakeRunWords()};
}
HWY_INLINE void RunWeights(const RunWeightTables &t, const uint8_t *m, RowVec (&weights)[3]) {
  const RowTag d;
  const size_t lanes = hn::Lanes(d);
  RowVec packed[4];
  for (size_t c = 0; c < 4; ++c)
    packed[c] = hn::TableLookupBytes(hn::LoadU(d, m + c * lanes), t.redTriples);
  PackedToRun(t.words, packed, weights);
}

#endif  // AVX3_DL

#endif  // vector targets

}  // namespace HWY_NAMESPACE
}  // namespace tinct
HWY_AFTER_NAMESPACE();

#endif  // per-target include guard
