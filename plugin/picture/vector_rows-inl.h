// Vector row helpers that the effects' kernels share, compiled once for every
// target that an effect's unit generates. A helper does as many whole vectors
// of a row as fit and returns how many pixels it did; the effect's plain rule
// does the rest, so a row's end is never read or written past its last pixel.

// Per-target include guard: foreach_target.h flips HWY_TARGET_TOGGLE before
// every re-inclusion.
#if defined(TINCT_PICTURE_VECTOR_ROWS_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef TINCT_PICTURE_VECTOR_ROWS_INL_H_
#undef TINCT_PICTURE_VECTOR_ROWS_INL_H_
#else
#define TINCT_PICTURE_VECTOR_ROWS_INL_H_
#endif

#include <hwy/highway.h>

#include <cstddef>
#include <cstdint>

HWY_BEFORE_NAMESPACE();
namespace tinct {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

using RowTag = hn::ScalableTag<uint8_t>;
using RowVec = hn::Vec<RowTag>;

#if HWY_TARGET == HWY_SCALAR || HWY_TARGET == HWY_EMU128
// The one-lane and emulated targets gain nothing over the plain rules, which
// then do every pixel: they are the fallback on processors without vectors.
template <class Op>
HWY_INLINE int32_t ColourRun(const uint8_t *, uint8_t *, int32_t, int32_t, const Op &) {
  return 0;
}
template <class PlanesOp>
HWY_INLINE int32_t MaskedRun(const uint8_t *, uint8_t *, const uint8_t *, int32_t, int32_t,
                             int32_t, const PlanesOp &) {
  return 0;
}
#else

// Runs `op(d, bytes)`, a rule that is the same for every colour byte, over a
// row. 24-bit colour bytes sit at row offsets 1 to 3 * width, so they are one
// packed run; a 32-bit row is taken whole and byte 0 of each pixel is written
// back as the destination held it. Returns the pixels done.
template <class Op>
HWY_INLINE int32_t ColourRun(const uint8_t *HWY_RESTRICT src, uint8_t *HWY_RESTRICT dst,
                             int32_t width, int32_t bytesPerPixel, const Op &op) {
  const RowTag d;
  const size_t lanes = hn::Lanes(d);
  const size_t pixels = static_cast<size_t>(width);
  size_t i = 0;
  if (bytesPerPixel == 3) {
    const size_t bytes = 3 * pixels;
    for (; i + 2 * lanes <= bytes; i += 2 * lanes) {
      const RowVec a = hn::LoadU(d, src + 1 + i);
      const RowVec b = hn::LoadU(d, src + 1 + i + lanes);
      hn::StoreU(op(d, a), d, dst + 1 + i);
      hn::StoreU(op(d, b), d, dst + 1 + i + lanes);
    }
    for (; i + lanes <= bytes; i += lanes) hn::StoreU(op(d, hn::LoadU(d, src + 1 + i)), d, dst + 1 + i);
    return static_cast<int32_t>(i / 3);
  }
  if (bytesPerPixel == 4) {
    const size_t bytes = 4 * pixels;
    const auto noColour = hn::Eq(hn::And(hn::Iota(d, 0), hn::Set(d, uint8_t{3})), hn::Zero(d));
    for (; i + lanes <= bytes; i += lanes) {
      const RowVec result = op(d, hn::LoadU(d, src + i));
      hn::StoreU(hn::IfThenElse(noColour, hn::LoadU(d, dst + i), result), d, dst + i);
    }
    return static_cast<int32_t>(i / 4);
  }
  return 0;
}

// The red, green and blue bytes of `lanes` pixels as three planes.
template <int kBytesPerPixel>
HWY_INLINE void LoadColours(RowTag d, const uint8_t *HWY_RESTRICT pixels, RowVec &r, RowVec &g,
                            RowVec &b) {
  if constexpr (kBytesPerPixel == 3) {
    hn::LoadInterleaved3(d, pixels + 1, r, g, b);
  } else {
    RowVec noColour;
    hn::LoadInterleaved4(d, pixels, noColour, r, g, b);
  }
}

// Stores three planes as the colour bytes of `lanes` pixels; byte 0 of 32-bit
// pixels is stored back as it was.
template <int kBytesPerPixel>
HWY_INLINE void StoreColours(RowTag d, RowVec r, RowVec g, RowVec b,
                             uint8_t *HWY_RESTRICT pixels) {
  if constexpr (kBytesPerPixel == 3) {
    hn::StoreInterleaved3(r, g, b, d, pixels + 1);
  } else {
    RowVec noColour, r0, g0, b0;
    hn::LoadInterleaved4(d, pixels, noColour, r0, g0, b0);
    hn::StoreInterleaved4(noColour, r, g, b, d, pixels);
  }
}

// (effect * (255 - mask) + mask * source) >> 8 for every byte. The sum is at
// most 255 * 255 and fits 16 bits, so even and odd bytes are weighed in the
// 16-bit lanes that hold them and put back without narrowing.
HWY_INLINE RowVec MaskWeightBytes(RowTag d, RowVec effect, RowVec mask, RowVec source) {
  const hn::RepartitionToWide<RowTag> dw;
  const auto low = hn::Set(dw, uint16_t{0x00FF});
  const auto e = hn::BitCast(dw, effect);
  const auto m = hn::BitCast(dw, mask);
  const auto inverse = hn::BitCast(dw, hn::Not(mask));  // 255 - mask
  const auto s = hn::BitCast(dw, source);
  const auto even = hn::Add(hn::Mul(hn::And(e, low), hn::And(inverse, low)),
                            hn::Mul(hn::And(m, low), hn::And(s, low)));
  const auto odd = hn::Add(hn::Mul(hn::ShiftRight<8>(e), hn::ShiftRight<8>(inverse)),
                           hn::Mul(hn::ShiftRight<8>(m), hn::ShiftRight<8>(s)));
  return hn::BitCast(d, hn::Or(hn::ShiftRight<8>(even), hn::AndNot(low, odd)));
}

// One row under a 24/32-bit mask of the given layouts: `op(d, r, g, b)` turns
// source planes into effect planes, which a black mask pixel keeps and any
// other weighs back toward the source.
template <int kBytesPerPixel, int kMaskBytesPerPixel, class PlanesOp>
HWY_INLINE int32_t MaskedPixels(const uint8_t *HWY_RESTRICT src, uint8_t *HWY_RESTRICT dst,
                                const uint8_t *HWY_RESTRICT mask, int32_t width,
                                const PlanesOp &op) {
  const RowTag d;
  const auto lanes = static_cast<int32_t>(hn::Lanes(d));
  int32_t x = 0;
  for (; x + lanes <= width; x += lanes) {
    RowVec sr, sg, sb, mr, mg, mb;
    LoadColours<kBytesPerPixel>(d, src + ptrdiff_t{x} * kBytesPerPixel, sr, sg, sb);
    LoadColours<kMaskBytesPerPixel>(d, mask + ptrdiff_t{x} * kMaskBytesPerPixel, mr, mg, mb);
    RowVec er = sr, eg = sg, eb = sb;
    op(d, er, eg, eb);
    const auto black = hn::Eq(hn::Or(hn::Or(mr, mg), mb), hn::Zero(d));
    StoreColours<kBytesPerPixel>(d, hn::IfThenElse(black, er, MaskWeightBytes(d, er, mr, sr)),
                                 hn::IfThenElse(black, eg, MaskWeightBytes(d, eg, mg, sg)),
                                 hn::IfThenElse(black, eb, MaskWeightBytes(d, eb, mb, sb)),
                                 dst + ptrdiff_t{x} * kBytesPerPixel);
  }
  return x;
}

// MaskedPixels for the layouts of this call; 0 pixels for any other.
template <class PlanesOp>
HWY_INLINE int32_t MaskedRun(const uint8_t *HWY_RESTRICT src, uint8_t *HWY_RESTRICT dst,
                             const uint8_t *HWY_RESTRICT mask, int32_t width,
                             int32_t bytesPerPixel, int32_t maskBytesPerPixel,
                             const PlanesOp &op) {
  if (bytesPerPixel == 4 && maskBytesPerPixel == 4) return MaskedPixels<4, 4>(src, dst, mask, width, op);
  if (bytesPerPixel == 4 && maskBytesPerPixel == 3) return MaskedPixels<4, 3>(src, dst, mask, width, op);
  if (bytesPerPixel == 3 && maskBytesPerPixel == 4) return MaskedPixels<3, 4>(src, dst, mask, width, op);
  if (bytesPerPixel == 3 && maskBytesPerPixel == 3) return MaskedPixels<3, 3>(src, dst, mask, width, op);
  return 0;
}

#endif  // vector targets

// A planes operation from a rule that is the same for every colour byte.
template <class Op>
auto EachPlane(const Op &op) {
  return [op](RowTag d, RowVec &r, RowVec &g, RowVec &b) HWY_ATTR {
    r = op(d, r);
    g = op(d, g);
    b = op(d, b);
  };
}

}  // namespace HWY_NAMESPACE
}  // namespace tinct
HWY_AFTER_NAMESPACE();

#endif  // per-target include guard
