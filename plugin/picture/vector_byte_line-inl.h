// A byte line (byte_line.h) on every byte of a row vector, in 32-bit lanes.
// It relies on x86's packing of two vectors block by block, so other
// processors keep the plain rows.

// Per-target include guard: foreach_target.h flips HWY_TARGET_TOGGLE before
// every re-inclusion.
#if defined(TINCT_PICTURE_VECTOR_BYTE_LINE_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef TINCT_PICTURE_VECTOR_BYTE_LINE_INL_H_
#undef TINCT_PICTURE_VECTOR_BYTE_LINE_INL_H_
#else
#define TINCT_PICTURE_VECTOR_BYTE_LINE_INL_H_
#endif

#include <hwy/highway.h>

#include <cstdint>

#include "byte_line.h"
#include "vector_rows-inl.h"

HWY_BEFORE_NAMESPACE();
namespace tinct {
namespace HWY_NAMESPACE {

#if HWY_ARCH_X86 && HWY_TARGET != HWY_SCALAR && HWY_TARGET != HWY_EMU128

// Which bytes of each 128-bit block go to the four 32-bit lanes of that block
// in each of four vectors: its even bytes in the first two, its odd bytes in
// the last two. Packing the first two to 16 bits block by block then gives a
// block's even bytes in order, and the last two its odd bytes.
alignas(16) inline constexpr uint8_t kLineBytes[4][16] = {
    {0, 0x80, 0x80, 0x80, 2, 0x80, 0x80, 0x80, 4, 0x80, 0x80, 0x80, 6, 0x80, 0x80, 0x80},
    {8, 0x80, 0x80, 0x80, 10, 0x80, 0x80, 0x80, 12, 0x80, 0x80, 0x80, 14, 0x80, 0x80, 0x80},
    {1, 0x80, 0x80, 0x80, 3, 0x80, 0x80, 0x80, 5, 0x80, 0x80, 0x80, 7, 0x80, 0x80, 0x80},
    {9, 0x80, 0x80, 0x80, 11, 0x80, 0x80, 0x80, 13, 0x80, 0x80, 0x80, 15, 0x80, 0x80, 0x80},
};

// The line's value for every byte, clamped to 0-255. Slope times byte plus
// offset fits 31 bits and the shifted value 16, so the packing to 16 bits
// loses nothing and the clamp is made there.
struct ByteLineOp {
  ByteLine line;
  HWY_INLINE RowVec operator()(RowTag d, RowVec v) const {
    const hn::Repartition<int32_t, RowTag> d32;
    const hn::Repartition<int16_t, RowTag> d16;
    const auto slope = hn::Set(d32, line.slope), offset = hn::Set(d32, line.offset);
    auto lane = [&](int k) HWY_ATTR {
      const auto c = hn::BitCast(d32, hn::TableLookupBytesOr0(v, hn::LoadDup128(d, kLineBytes[k])));
      return hn::ShiftRight<ByteLine::kShift>(hn::Add(hn::Mul(c, slope), offset));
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
