// Vector helpers for the effects that compute in double precision: moving
// channel values between byte or 32-bit pixel lanes and doubles, and the luma
// sum that gray scale and sepia share. Only for targets whose multiply-add is
// really fused (HWY_NATIVE_FMA); the others keep the plain rows, whose
// std::fma is exact everywhere.

// Per-target include guard: foreach_target.h flips HWY_TARGET_TOGGLE before
// every re-inclusion.
#if defined(TINCT_PICTURE_VECTOR_DOUBLES_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef TINCT_PICTURE_VECTOR_DOUBLES_INL_H_
#undef TINCT_PICTURE_VECTOR_DOUBLES_INL_H_
#else
#define TINCT_PICTURE_VECTOR_DOUBLES_INL_H_
#endif

#include <hwy/highway.h>

#include <cstdint>

#include "vector_lanes-inl.h"
#include "vector_rows-inl.h"

HWY_BEFORE_NAMESPACE();
namespace tinct {
namespace HWY_NAMESPACE {

#if HWY_NATIVE_FMA && HWY_TARGET != HWY_SCALAR && HWY_TARGET != HWY_EMU128

// 32-bit lanes hold a pixel's channel value, or a byte of a quarter of a row
// vector.
using LaneTag = PixelLaneTag;
using LaneVec = PixelLanes;
// Half as many doubles: each lane vector is two of them.
using DoubleTag = hn::Repartition<double, RowTag>;
using DoubleVec = hn::Vec<DoubleTag>;

HWY_INLINE DoubleVec LowerDoubles(LaneVec v) {
  return hn::PromoteTo(DoubleTag(), hn::LowerHalf(hn::Half<LaneTag>(), v));
}
HWY_INLINE DoubleVec UpperDoubles(LaneVec v) {
  return hn::PromoteTo(DoubleTag(), hn::UpperHalf(hn::Half<LaneTag>(), v));
}

// Both halves truncated toward zero, as a cast to int32_t does (the values
// are far inside its range).
HWY_INLINE LaneVec TruncateToLanes(DoubleVec lower, DoubleVec upper) {
  const hn::Half<LaneTag> dh;
  return hn::Combine(LaneTag(), hn::DemoteTo(dh, upper), hn::DemoteTo(dh, lower));
}

// Both halves rounded to single precision, as a cast to float does.
using FloatTag = hn::Repartition<float, RowTag>;
HWY_INLINE hn::Vec<FloatTag> ToFloats(DoubleVec lower, DoubleVec upper) {
  const hn::Half<FloatTag> dh;
  return hn::Combine(FloatTag(), hn::DemoteTo(dh, upper), hn::DemoteTo(dh, lower));
}

// The luma order of gray scale and sepia: green's product is rounded on its
// own, red's and blue's are each fused with the sum so far.
HWY_INLINE DoubleVec LumaSum(DoubleVec redWeight, DoubleVec greenWeight, DoubleVec blueWeight,
                             DoubleVec r, DoubleVec g, DoubleVec b) {
  return hn::MulAdd(blueWeight, b, hn::MulAdd(redWeight, r, hn::Mul(greenWeight, g)));
}

#endif  // fused targets

}  // namespace HWY_NAMESPACE
}  // namespace tinct
HWY_AFTER_NAMESPACE();

#endif  // per-target include guard
