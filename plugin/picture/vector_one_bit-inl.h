// Rows under one-bit masks, bit 0 the top bit of a row's first byte.

// Per-target include guard: foreach_target.h flips HWY_TARGET_TOGGLE before
// every re-inclusion.
#if defined(TINCT_PICTURE_VECTOR_ONE_BIT_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef TINCT_PICTURE_VECTOR_ONE_BIT_INL_H_
#undef TINCT_PICTURE_VECTOR_ONE_BIT_INL_H_
#else
#define TINCT_PICTURE_VECTOR_ONE_BIT_INL_H_
#endif

#include <hwy/highway.h>
#include "plugin/picture/vector_targets.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "vector_rows-inl.h"

HWY_BEFORE_NAMESPACE();
namespace tinct {
namespace HWY_NAMESPACE {

#if TINCT_VECTOR_TARGET

// One-bit mask rows, bit 0 the top bit of a row's first byte. Two ways in:
// a window of bits for the 32-bit lanes of one vector, a pixel a lane, from
// any bit of the row (a fill mask may start mid-byte); or, below, a whole
// vector of pixels a step as byte lanes, for masks whose row starts at bit 0.
HWY_INLINE bool OneBitLanesFit() { return hn::Lanes(WordTag()) <= 16; }

// Bits `bit` to `bit + count - 1` of a mask row (count at most 25), the first
// in the top bit of the result; reads only the bytes that hold them.
HWY_INLINE uint32_t OneBitWindow(const uint8_t *row, int64_t bit, size_t count) {
  const uint8_t *p = row + (bit >> 3);
  const auto shift = static_cast<uint32_t>(bit & 7);
  const size_t bytes = (shift + count + 7) / 8;
  uint32_t window = 0;
  for (size_t j = 0; j < bytes; ++j) window |= uint32_t{p[j]} << (24 - 8 * j);
  return window << shift;
}

// The 32-bit lanes whose bit is set in a window: lane i takes bit 31 - i.
HWY_INLINE hn::Mask<WordTag> OneBitLanes(uint32_t window) {
  const WordTag d32;
  const auto bitOfLane = hn::Set(d32, 0x80000000u) >> hn::Iota(d32, 0u);
  return hn::Ne(hn::And(hn::Set(d32, window), bitOfLane), hn::Zero(d32));
}

// One-bit masks as byte lanes. A step takes `lanes` pixels: kBytesPerPixel
// vectors of their bytes beside lanes / 8 mask bytes. The mask bytes are
// broadcast to every 64-bit lane, and each byte lane picks its own pixel's
// mask byte and bit from them; the tables give both for the k-th pixel byte
// of a step.
struct OneBitByteTable {
  alignas(64) uint8_t byte[2][256];  // [kBytesPerPixel - 3][k]
  alignas(64) uint8_t bit[2][256];
};
constexpr OneBitByteTable MakeOneBitByteTable() {
  OneBitByteTable t{};
  for (int bpp = 3; bpp <= 4; ++bpp)
    for (int k = 0; k < 256; ++k) {
      const int pixel = k / bpp;
      t.byte[bpp - 3][k] = static_cast<uint8_t>(pixel >> 3);
      t.bit[bpp - 3][k] = static_cast<uint8_t>(0x80 >> (pixel & 7));  // column 0 is the top bit
    }
  return t;
}
inline constexpr OneBitByteTable kOneBitBytes = MakeOneBitByteTable();

// Runs `op(d, bytes, selected)` over whole steps of a row under a one-bit
// mask row, `selected` marking the bytes of pixels whose bit is set. 24-bit
// colour bytes are taken as their packed run; byte 0 of 32-bit pixels is
// written back as the destination held it. Column numbers are plain byte
// offsets here, so rows of any width are covered. A step's mask bytes fill at
// most 64 bits, so longer vectors leave the row to the plain rule. Returns
// the pixels done.
template <int kBytesPerPixel, class Op>
HWY_INLINE int32_t OneBitMaskedRun(const uint8_t *HWY_RESTRICT src, uint8_t *HWY_RESTRICT dst,
                                   const uint8_t *HWY_RESTRICT mask, int32_t width, const Op &op) {
  const RowTag d;
  const hn::Repartition<uint64_t, RowTag> d64;
  const size_t lanes = hn::Lanes(d);
  if (lanes > 64) return 0;
  constexpr int kTable = kBytesPerPixel - 3;
  const uint8_t *HWY_RESTRICT s = kBytesPerPixel == 3 ? src + 1 : src;
  uint8_t *HWY_RESTRICT o = kBytesPerPixel == 3 ? dst + 1 : dst;
  const auto noColour = NoColourLanes(d);
  const size_t pixels = static_cast<size_t>(width);
  size_t x = 0;
  for (; x + lanes <= pixels; x += lanes) {
    uint64_t word = 0;
    std::memcpy(&word, mask + x / 8, lanes / 8);
    const RowVec bits = hn::BitCast(d, hn::Set(d64, word));
    for (size_t j = 0; j < kBytesPerPixel; ++j) {
      const size_t at = kBytesPerPixel * x + j * lanes;
      const RowVec own =
          hn::TableLookupBytes(bits, hn::LoadU(d, kOneBitBytes.byte[kTable] + j * lanes));
      const auto selected = hn::TestBit(own, hn::LoadU(d, kOneBitBytes.bit[kTable] + j * lanes));
      const RowVec result = op(d, hn::LoadU(d, s + at), selected);
      if constexpr (kBytesPerPixel == 4)
        hn::StoreU(hn::IfThenElse(noColour, hn::LoadU(d, o + at), result), d, o + at);
      else
        hn::StoreU(result, d, o + at);
    }
  }
  return static_cast<int32_t>(x);
}

#endif  // vector targets

}  // namespace HWY_NAMESPACE
}  // namespace tinct
HWY_AFTER_NAMESPACE();

#endif  // per-target include guard
