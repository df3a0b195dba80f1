// A byte line (byte_line.h) on every byte of a row vector, in 32-bit lanes.
// It relies on x86's pairwise 16-bit multiply-add and packing of two vectors
// block by block, so other processors keep the plain rows.

// Per-target include guard: foreach_target.h flips HWY_TARGET_TOGGLE before
// every re-inclusion.
#if defined(TINCT_PICTURE_VECTOR_BYTE_LINE_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef TINCT_PICTURE_VECTOR_BYTE_LINE_INL_H_
#undef TINCT_PICTURE_VECTOR_BYTE_LINE_INL_H_
#else
#define TINCT_PICTURE_VECTOR_BYTE_LINE_INL_H_
#endif

#include <hwy/highway.h>
#include "plugin/picture/vector_targets.h"

#include <cstdint>

#include "byte_line.h"
#include "vector_rows-inl.h"

HWY_BEFORE_NAMESPACE();
namespace tinct {
namespace HWY_NAMESPACE {

#if TINCT_X86_VECTOR_TARGET

// Which bytes of each 128-bit block go to the four 32-bit lanes of that block
// in each of four vectors, twice, as the two 16-bit halves of the lane: its
// even bytes in the first two vectors, its odd bytes in the last two.
// Packing the first two to 16 bits block by block then gives a block's even
// bytes in order, and the last two its odd bytes.
#define TINCT_LINE_LANES(a, b, c, d) \
  { a, 0x80, a, 0x80, b, 0x80, b, 0x80, c, 0x80, c, 0x80, d, 0x80, d, 0x80 }
alignas(16) inline constexpr uint8_t kLineBytes[4][16] = {
    TINCT_LINE_LANES(0, 2, 4, 6), TINCT_LINE_LANES(8, 10, 12, 14), TINCT_LINE_LANES(1, 3, 5, 7),
    TINCT_LINE_LANES(9, 11, 13, 15)};
#undef TINCT_LINE_LANES

// The line's value for every byte, clamped to 0-255: a pairwise multiply-add
// of (c, c) by the slope's two halves, the offset added. The sum fits 31
// bits and the shifted value 16, so the packing to 16 bits loses nothing and
// the clamp is made there.
struct ByteLineOp {
  ByteLine line;
  HWY_INLINE RowVec operator()(RowTag d, RowVec v) const {
    const hn::Repartition<int32_t, RowTag> d32;
    const hn::Repartition<int16_t, RowTag> d16;
    const int32_t low = line.slope / 2, high = line.slope - low;
    const auto halves = hn::BitCast(d16, hn::Set(d32, high << 16 | low));
    const auto offset = hn::Set(d32, line.offset);
    auto lane = [&](int k) HWY_ATTR {
      const auto cc =
          hn::BitCast(d16, hn::TableLookupBytesOr0(v, hn::LoadDup128(d, kLineBytes[k])));
      auto unused = hn::Zero(d32);
      return hn::ShiftRight<ByteLine::kShift>(
          hn::ReorderWidenMulAccumulate(d32, cc, halves, offset, unused));
    };
    const auto top = hn::Set(d16, int16_t{255}), zero = hn::Zero(d16);
    auto clamp = [&](hn::Vec<decltype(d16)> x) HWY_ATTR { return hn::Min(hn::Max(x, zero), top); };
    const auto even = clamp(hn::ReorderDemote2To(d16, lane(0), lane(1)));
    const auto odd = clamp(hn::ReorderDemote2To(d16, lane(2), lane(3)));
    return hn::BitCast(d, hn::Or(even, hn::ShiftLeft<8>(odd)));
  }
};

#endif  // x86 vector targets

}  // namespace HWY_NAMESPACE
}  // namespace tinct
HWY_AFTER_NAMESPACE();

#endif  // per-target include guard
