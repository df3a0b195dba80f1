// Rows of a rule whose channels mix: whole pixels, one per 32-bit lane, with
// or without a 24/32-bit mask.

// Per-target include guard: foreach_target.h flips HWY_TARGET_TOGGLE before
// every re-inclusion.
#if defined(TINCT_PICTURE_VECTOR_LANES_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef TINCT_PICTURE_VECTOR_LANES_INL_H_
#undef TINCT_PICTURE_VECTOR_LANES_INL_H_
#else
#define TINCT_PICTURE_VECTOR_LANES_INL_H_
#endif

#include <hwy/highway.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "vector_layouts-inl.h"
#include "vector_rows-inl.h"

HWY_BEFORE_NAMESPACE();
namespace tinct {
namespace HWY_NAMESPACE {

#if HWY_TARGET == HWY_SCALAR || HWY_TARGET == HWY_EMU128
// The one-lane and emulated targets gain nothing over the plain rows, which
// then do every pixel: they are the fallback on processors without vectors.
template <class Op, class PlainRow>
HWY_INLINE void PixelRow(const uint8_t *src, uint8_t *dst, int32_t width, int32_t bpp, const Op &,
                         const PlainRow &plain) {
  plain(src, dst, width, bpp);
}
template <class Op, class PlainRow>
HWY_INLINE void PixelMaskedRow(const uint8_t *src, uint8_t *dst, const uint8_t *mask, int32_t width,
                               int32_t bpp, int32_t maskBpp, const Op &, const PlainRow &plain) {
  plain(src, dst, mask, width, bpp, maskBpp);
}
#else

// Channel values of whole pixels, one 32-bit lane each.
using PixelLaneTag = hn::Repartition<int32_t, RowTag>;
using PixelLanes = hn::Vec<PixelLaneTag>;

// Colour byte kChannel (1 red, 2 green, 3 blue) of pixels held one per lane.
template <int kChannel>
HWY_INLINE PixelLanes ChannelLanes(RowVec pixels) {
  const WordTag du;
  auto c = hn::ShiftRight<8 * kChannel>(hn::BitCast(du, pixels));
  if constexpr (kChannel < 3) c = hn::And(c, hn::Set(du, 0xFFu));
  return hn::BitCast(PixelLaneTag(), c);
}

// Pixels from three channel lanes of values 0-255 (byte 0 left 0).
HWY_INLINE RowVec PixelsOf(PixelLanes r, PixelLanes g, PixelLanes b) {
  return hn::BitCast(
      RowTag(), hn::Or(hn::Or(hn::ShiftLeft<8>(r), hn::ShiftLeft<16>(g)), hn::ShiftLeft<24>(b)));
}

// Grey pixels from lanes of values 0-255: the value's byte copied into the
// three colour bytes (byte 0 left 0).
alignas(16) inline constexpr uint8_t kGreyBytes[16] = {0x80, 0, 0, 0, 0x80, 4,  4,  4,
                                                       0x80, 8, 8, 8, 0x80, 12, 12, 12};
HWY_INLINE RowVec GreyPixels(PixelLanes y) {
  const RowTag d;
  return hn::TableLookupBytesOr0(hn::BitCast(d, y), hn::LoadDup128(d, kGreyBytes));
}

// Whole pixels, one per 32-bit lane as [no colour, red, green, blue], for
// rules whose channels mix. Runs `op(d, pixels)`, which maps such lanes to
// the effect's (byte 0 of its result is ignored), over a row under an
// optional mask (kMaskBpp 0: none). 24-bit rows and masks are spread to
// that layout and packed back in registers, a quarter of a vector of pixels
// at a time; a 24-bit step stores a whole vector whose last quarter the next
// step or the plain tail writes again. Returns the pixels done.
template <int kBpp, int kMaskBpp, class Op>
HWY_INLINE int32_t PixelRun(const uint8_t *HWY_RESTRICT src, uint8_t *HWY_RESTRICT dst,
                            const uint8_t *HWY_RESTRICT mask, int32_t width, const Op &op) {
  const RowTag d;
  const size_t lanes = hn::Lanes(d), pixels = lanes / 4;
  const auto noColour = NoColourLanes(d);
  const auto colour32 = ColourWords(d);
  const auto packWords = WordTable(true), spreadWords = WordTable(false);
  const auto packBytes = hn::LoadDup128(d, kPackBytes);
  const auto spreadBytes = hn::LoadDup128(d, kSpreadBytes);
  auto load = [&](auto bpp, const uint8_t *row, size_t x) HWY_ATTR {
    if constexpr (decltype(bpp)::value == 4)
      return hn::LoadU(d, row + 4 * x);
    else
      return SpreadPixels(hn::LoadU(d, row + 1 + 3 * x), spreadBytes, spreadWords);
  };
  using Src = std::integral_constant<int, kBpp>;
  using Mask = std::integral_constant<int, kMaskBpp>;
  const size_t step = kBpp == 3 || kMaskBpp == 3 ? 3 : 4;
  const size_t bytes = step * static_cast<size_t>(width);
  size_t x = 0;
  for (; step * x + lanes <= bytes; x += pixels) {
    const RowVec s = load(Src(), src, x);
    RowVec e = op(d, s);
    if constexpr (kMaskBpp != 0) {
      const RowVec m = load(Mask(), mask, x);
      e = MaskedBytes(d, e, m, s, hn::MaskFromVec(BlackPixels(m, colour32)));
    }
    if constexpr (kBpp == 4) {
      hn::StoreU(hn::IfThenElse(noColour, hn::LoadU(d, dst + 4 * x), e), d, dst + 4 * x);
    } else {
      hn::StoreU(PackPixels(e, packBytes, packWords), d, dst + 1 + 3 * x);
    }
  }
  return static_cast<int32_t>(x);
}

// A row for a rule on whole pixels (see PixelRun); `plain` is the effect's
// plain row operation, which does what the vectors leave.
template <class Op, class PlainRow>
HWY_INLINE void PixelRow(const uint8_t *src, uint8_t *dst, int32_t width, int32_t bpp, const Op &op,
                         const PlainRow &plain) {
  int32_t done = 0;
  if (bpp == 4 && MixedLayoutsFit()) done = PixelRun<4, 0>(src, dst, nullptr, width, op);
  if (bpp == 3 && MixedLayoutsFit()) done = PixelRun<3, 0>(src, dst, nullptr, width, op);
  const ptrdiff_t at = ptrdiff_t{done} * bpp;
  plain(src + at, dst + at, width - done, bpp);
}

// The same under a 24/32-bit mask; `plain` is the plain masked row operation.
template <class Op, class PlainRow>
HWY_INLINE void PixelMaskedRow(const uint8_t *src, uint8_t *dst, const uint8_t *mask, int32_t width,
                               int32_t bpp, int32_t maskBpp, const Op &op, const PlainRow &plain) {
  int32_t done = 0;
  if (MixedLayoutsFit()) {
    if (bpp == 4 && maskBpp == 4) done = PixelRun<4, 4>(src, dst, mask, width, op);
    if (bpp == 4 && maskBpp == 3) done = PixelRun<4, 3>(src, dst, mask, width, op);
    if (bpp == 3 && maskBpp == 4) done = PixelRun<3, 4>(src, dst, mask, width, op);
    if (bpp == 3 && maskBpp == 3) done = PixelRun<3, 3>(src, dst, mask, width, op);
  }
  plain(src + ptrdiff_t{done} * bpp, dst + ptrdiff_t{done} * bpp, mask + ptrdiff_t{done} * maskBpp,
        width - done, bpp, maskBpp);
}

#endif  // vector targets

}  // namespace HWY_NAMESPACE
}  // namespace tinct
HWY_AFTER_NAMESPACE();

#endif  // per-target include guard
