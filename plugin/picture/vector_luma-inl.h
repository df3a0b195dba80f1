// Luma of whole pixels in integer lanes by its exact integer form (luma.h),
// for gray scale's luminance and sepia. It relies on x86's pairwise 16-bit
// multiply-add, so other processors keep the double rows.

// Per-target include guard: foreach_target.h flips HWY_TARGET_TOGGLE before
// every re-inclusion.
#if defined(TINCT_PICTURE_VECTOR_LUMA_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef TINCT_PICTURE_VECTOR_LUMA_INL_H_
#undef TINCT_PICTURE_VECTOR_LUMA_INL_H_
#else
#define TINCT_PICTURE_VECTOR_LUMA_INL_H_
#endif

#include <hwy/highway.h>

#include <cstdint>

#include "luma.h"
#include "vector_lanes-inl.h"
#include "vector_rows-inl.h"

HWY_BEFORE_NAMESPACE();
namespace tinct {
namespace HWY_NAMESPACE {

#if HWY_ARCH_X86 && HWY_TARGET != HWY_SCALAR && HWY_TARGET != HWY_EMU128

// Luma of pixels held one per 32-bit lane as [no colour, red, green, blue].
// Each lane's bytes 0 and 2 (and 1 and 3) are a pair of 16-bit values, so
// two pairwise multiply-adds give wG G and wR R + wB B. The weights have 23
// bits, so each is taken as its high bits and its low byte, and the two sums
// are joined with a shift: every partial product and sum fits 31 bits.
class LumaLanes {
 public:
  explicit LumaLanes(const ExactLuma &form) : form_(form) {
    const hn::Repartition<int32_t, RowTag> d32;
    auto pair = [d32](int32_t low, int32_t high)
                    HWY_ATTR { return hn::BitCast(Pairs(), hn::Set(d32, high << 16 | low)); };
    greenHigh_ = pair(0, form.green >> 8);
    greenLow_ = pair(0, form.green & 0xFF);
    redBlueHigh_ = pair(form.red >> 8, form.blue >> 8);
    redBlueLow_ = pair(form.red & 0xFF, form.blue & 0xFF);
  }

  // Luma, 0-255, in each 32-bit lane.
  HWY_INLINE PixelLanes operator()(RowVec pixels) const {
    const PixelLaneTag d32;
    const WordTag du;
    const auto p = hn::BitCast(du, pixels);
    const auto bytes02 = hn::Set(du, 0x00FF00FFu);
    const auto xg = hn::BitCast(Pairs(), hn::And(p, bytes02));
    const auto rb = hn::BitCast(Pairs(), hn::And(hn::ShiftRight<8>(p), bytes02));
    PixelLanes unused = hn::Zero(d32);
    const PixelLanes high = hn::ReorderWidenMulAccumulate(
        d32, xg, greenHigh_,
        hn::ReorderWidenMulAccumulate(d32, rb, redBlueHigh_, hn::Zero(d32), unused), unused);
    const PixelLanes low = hn::ReorderWidenMulAccumulate(
        d32, xg, greenLow_,
        hn::ReorderWidenMulAccumulate(d32, rb, redBlueLow_, hn::Zero(d32), unused), unused);
    const PixelLanes sum = hn::Add(hn::ShiftLeft<8>(high), low);
    const PixelLanes luma = hn::ShiftRight<ExactLuma::kShift>(sum);
    const auto hits = hn::Lt(hn::And(sum, hn::Set(d32, (1 << ExactLuma::kShift) - 1)),
                             hn::Set(d32, static_cast<int32_t>(form_.hitBelow)));
    if (HWY_LIKELY(hn::AllFalse(d32, hits))) return luma;
    // The lowered bit of each lane's (R, G), which counts only on a hit.
    const auto rg = hn::Or(hn::And(p, hn::Set(du, 0xFF00u)),
                           hn::And(hn::ShiftRight<16>(p), hn::Set(du, 0xFFu)));
    const auto words =
        hn::BitCast(du, hn::GatherIndex(d32, reinterpret_cast<const int32_t *>(form_.lowered),
                                        hn::BitCast(d32, hn::ShiftRight<5>(rg))));
    const auto bit = hn::And(words >> hn::And(rg, hn::Set(du, 31u)), hn::Set(du, 1u));
    return hn::Sub(luma, hn::IfThenElseZero(hits, hn::BitCast(d32, bit)));
  }

 private:
  using Pairs = hn::Repartition<int16_t, RowTag>;
  const ExactLuma &form_;
  hn::Vec<Pairs> greenHigh_, greenLow_, redBlueHigh_, redBlueLow_;
};

#endif  // x86 vector targets

}  // namespace HWY_NAMESPACE
}  // namespace tinct
HWY_AFTER_NAMESPACE();

#endif  // per-target include guard
