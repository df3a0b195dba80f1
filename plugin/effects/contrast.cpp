// Contrast: stretches or flattens every colour byte around the middle value 128.
//
// Compiled once for every vector target (see brightness.cpp); the plain rule
// is defined on the first pass only and the entry and kernels under HWY_ONCE.
#include <cmath>

#include "plugin/picture/channel.h"
#include "plugin/picture/effect_frame.h"
#include "effects.h"
#include "kernels.h"

#ifndef TINCT_EFFECTS_CONTRAST_RULE_
#define TINCT_EFFECTS_CONTRAST_RULE_
namespace tinct {
namespace {

// k = ((Value + 100) / 100)^2: 0 flattens to grey, 1 keeps, 4 is the steepest.
double ContrastFactor(int32_t Value) {
  const double q = (Value + 100.0) / 100.0;
  return q * q;
}

struct ContrastPixel {
  double k;
  void operator()(const uint8_t *s, uint8_t *d) const {
    for (int c = 1; c <= 3; ++c) {
      // One rounding for the product and the sum: rounding the product first
      // lifts results such as 79.99999999999999 (-20 on 53) to the next byte.
      d[c] = ClampToByte(std::fma(static_cast<double>(s[c] - 128), k, 128.0));
    }
  }
};

}  // namespace
}  // namespace tinct
#endif

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "plugin/effects/contrast.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "plugin/picture/vector_doubles-inl.h"
#include "plugin/picture/vector_lanes-inl.h"

HWY_BEFORE_NAMESPACE();
namespace tinct {
namespace HWY_NAMESPACE {

#if HWY_NATIVE_FMA && HWY_TARGET != HWY_SCALAR && HWY_TARGET != HWY_EMU128
// Whole pixels, one per 32-bit lane (byte 0 is not computed); each channel
// is two vectors of doubles.
struct ContrastOp {
  double k;
  HWY_INLINE RowVec operator()(RowTag, RowVec p) const {
    const DoubleVec factor = hn::Set(DoubleTag(), k), middle = hn::Set(DoubleTag(), 128.0);
    const LaneVec centre = hn::Set(LaneTag(), 128), top = hn::Set(LaneTag(), 255);
    auto channel = [&](LaneVec c) HWY_ATTR {
      const LaneVec centred = hn::Sub(c, centre);
      const LaneVec x = TruncateToLanes(hn::MulAdd(LowerDoubles(centred), factor, middle),
                                        hn::MulAdd(UpperDoubles(centred), factor, middle));
      return hn::Min(hn::Max(x, hn::Zero(LaneTag())), top);
    };
    return PixelsOf(channel(ChannelLanes<1>(p)), channel(ChannelLanes<2>(p)),
                    channel(ChannelLanes<3>(p)));
  }
};

void ContrastRow(const uint8_t *s, uint8_t *d, int32_t width, int32_t bpp, double k) {
  PixelRow(s, d, width, bpp, ContrastOp{k}, PerPixel(ContrastPixel{k}));
}

void ContrastMaskedRow(const uint8_t *s, uint8_t *d, const uint8_t *m, int32_t width, int32_t bpp,
                       int32_t maskBpp, double k) {
  PixelMaskedRow(s, d, m, width, bpp, maskBpp, ContrastOp{k}, PerPixelMasked(ContrastPixel{k}));
}
#else
// Without a fused vector multiply-add the plain rows, whose std::fma is
// exact, do every pixel.
void ContrastRow(const uint8_t *s, uint8_t *d, int32_t width, int32_t bpp, double k) {
  PerPixel(ContrastPixel{k})(s, d, width, bpp);
}

void ContrastMaskedRow(const uint8_t *s, uint8_t *d, const uint8_t *m, int32_t width, int32_t bpp,
                       int32_t maskBpp, double k) {
  PerPixelMasked(ContrastPixel{k})(s, d, m, width, bpp, maskBpp);
}
#endif

}  // namespace HWY_NAMESPACE
}  // namespace tinct
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace tinct {

HWY_EXPORT(ContrastRow);
HWY_EXPORT(ContrastMaskedRow);

namespace {

void ContrastCode(const EffectCall &c, int32_t Value) {
  const double k = ContrastFactor(Value);
  PlainWalk(c, ChooseRow(PerPixel(ContrastPixel{k}),
                         [k](const uint8_t *s, uint8_t *d, int32_t w, int32_t bpp) {
                           HWY_DYNAMIC_DISPATCH(ContrastRow)(s, d, w, bpp, k);
                         }));
}

void ContrastMaskedCode(const EffectCall &c, int32_t Value) {
  const double k = ContrastFactor(Value);
  MaskedWalk(c, ChooseRow(PerPixelMasked(ContrastPixel{k}),
                          [k](const uint8_t *s, uint8_t *d, const uint8_t *m, int32_t w,
                              int32_t bpp, int32_t maskBpp) {
                            HWY_DYNAMIC_DISPATCH(ContrastMaskedRow)(s, d, m, w, bpp, maskBpp, k);
                          }));
}

}  // namespace

void ContrastCode(const uint8_t *src, int32_t srcSkip, uint8_t *dst, int32_t dstSkip,
                  int32_t width, int32_t height, int32_t bytesPerPixel, int32_t Value,
                  REALProgressProc proc, REALobjectStruct *progress) {
  ContrastCode({src, srcSkip, dst, dstSkip, width, height, bytesPerPixel, proc, progress}, Value);
}

void ContrastMaskedCode(const uint8_t *src, int32_t srcSkip, uint8_t *dst, int32_t dstSkip,
                        int32_t width, int32_t height, int32_t bytesPerPixel, int32_t Value,
                        REALpictureStruct *mask, REALpictureDescription *maskDesc,
                        REALProgressProc proc, REALobjectStruct *progress, unsigned char) {
  ContrastMaskedCode(
      {src, srcSkip, dst, dstSkip, width, height, bytesPerPixel, proc, progress, mask, maskDesc},
      Value);
}

REALpictureStruct *Contrast(REALpictureStruct *src, int32_t Value, REALpictureStruct *mask,
                            REALobjectStruct *progress) {
  if (Value < -100 || Value > 100) return nullptr;
  if (!src) return nullptr;
  return RunEffect(
      src, mask, progress, [Value](const EffectCall &c) { ContrastCode(c, Value); },
      [Value](const EffectCall &c) { ContrastMaskedCode(c, Value); });
}

}  // namespace tinct
#endif  // HWY_ONCE
