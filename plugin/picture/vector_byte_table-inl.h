// A table of 256 bytes looked up for every byte of a row vector, on targets
// whose byte permutes take indices across the whole vector (AVX-512 VBMI):
// two lookups in tables of 128 and a select by each index's top bit.

// Per-target include guard: foreach_target.h flips HWY_TARGET_TOGGLE before
// every re-inclusion.
#if defined(TINCT_PICTURE_VECTOR_BYTE_TABLE_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef TINCT_PICTURE_VECTOR_BYTE_TABLE_INL_H_
#undef TINCT_PICTURE_VECTOR_BYTE_TABLE_INL_H_
#else
#define TINCT_PICTURE_VECTOR_BYTE_TABLE_INL_H_
#endif

#include <hwy/highway.h>

#include <cstdint>

#include "vector_rows-inl.h"

HWY_BEFORE_NAMESPACE();
namespace tinct {
namespace HWY_NAMESPACE {

#if HWY_TARGET == HWY_AVX3_DL

struct ByteTableOp {
  // `table` is 64-byte aligned.
  explicit ByteTableOp(const uint8_t *table) {
    for (int i = 0; i < 4; ++i) quarter[i] = _mm512_load_si512(table + 64 * i);
  }
  HWY_INLINE RowVec operator()(RowTag, RowVec v) const {
    const __m512i low = _mm512_permutex2var_epi8(quarter[0], v.raw, quarter[1]);
    const __m512i high = _mm512_permutex2var_epi8(quarter[2], v.raw, quarter[3]);
    return RowVec{_mm512_mask_blend_epi8(_mm512_movepi8_mask(v.raw), low, high)};
  }
  __m512i quarter[4];
};

#endif  // AVX3_DL

}  // namespace HWY_NAMESPACE
}  // namespace tinct
HWY_AFTER_NAMESPACE();

#endif  // per-target include guard
