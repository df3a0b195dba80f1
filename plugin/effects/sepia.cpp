// Sepia: keeps each pixel's luma and gives it a fixed reddish-brown hue of
// adjustable strength (YIQ with I = value, Q = 0).
//
// Compiled once for every vector target (see brightness.cpp); the plain rule
// is defined on the first pass only and the entry and kernels under HWY_ONCE.
#include <cmath>

#include "plugin/picture/channel.h"
#include "plugin/picture/effect_frame.h"
#include "effects.h"
#include "kernels.h"

#ifndef TINCT_EFFECTS_SEPIA_RULE_
#define TINCT_EFFECTS_SEPIA_RULE_
namespace tinct {
namespace {

constexpr double kRedLuma = 0.299, kGreenLuma = 0.587, kBlueLuma = 0.114;
constexpr double kGreenTint = 0.272, kBlueTint = 1.105;

struct SepiaPixel {
  double value;
  double redTint;  // value * 0.956, rounded once for the whole call

  explicit SepiaPixel(int32_t v) : value(v), redTint(value * 0.956) {}

  void operator()(const uint8_t *s, uint8_t *d) const {
    // Green is rounded on its own, red and blue are each fused with the sum so
    // far; the order decides which greys lose a step (11 keeps 11, 21 gives 20).
    const double t = s[2] * kGreenLuma;
    const double u = std::fma(static_cast<double>(s[1]), kRedLuma, t);
    const double v = std::fma(static_cast<double>(s[3]), kBlueLuma, u);
    const double y = static_cast<int32_t>(v);
    // The channels go through single precision before the clamp.
    d[1] = ClampToByte(static_cast<float>(y + redTint));
    d[2] = ClampToByte(static_cast<float>(std::fma(-value, kGreenTint, y)));
    d[3] = ClampToByte(static_cast<float>(std::fma(-value, kBlueTint, y)));
  }
};

}  // namespace
}  // namespace tinct
#endif

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "plugin/effects/sepia.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "plugin/picture/vector_doubles-inl.h"
#include "plugin/picture/vector_lanes-inl.h"

HWY_BEFORE_NAMESPACE();
namespace tinct {
namespace HWY_NAMESPACE {

#if HWY_NATIVE_FMA && HWY_TARGET != HWY_SCALAR && HWY_TARGET != HWY_EMU128
// The plain rule on whole pixels, two vectors of doubles at a time. v is
// never negative, so truncating it in double is the plain rule's cast
// through int32_t. Red adds a positive tint to Y >= 0 and green and blue
// take one away from Y <= 255, so each needs its clamp on one side only; a
// clamped float in 0-255 truncates as the plain rule's cast does.
struct SepiaOp {
  double value, redTint;
  HWY_INLINE RowVec operator()(RowTag, RowVec p) const {
    const DoubleTag dd;
    const FloatTag df;
    const DoubleVec rl = hn::Set(dd, kRedLuma), gl = hn::Set(dd, kGreenLuma);
    const DoubleVec bl = hn::Set(dd, kBlueLuma), red = hn::Set(dd, redTint);
    const DoubleVec minusValue = hn::Set(dd, -value);
    const DoubleVec green = hn::Set(dd, kGreenTint), blue = hn::Set(dd, kBlueTint);
    const LaneVec r = ChannelLanes<1>(p), g = ChannelLanes<2>(p), b = ChannelLanes<3>(p);
    const DoubleVec yl =
        hn::Trunc(LumaSum(rl, gl, bl, LowerDoubles(r), LowerDoubles(g), LowerDoubles(b)));
    const DoubleVec yu =
        hn::Trunc(LumaSum(rl, gl, bl, UpperDoubles(r), UpperDoubles(g), UpperDoubles(b)));
    const auto top = hn::Set(df, 255.0f), bottom = hn::Zero(df);
    const auto x = ToFloats(hn::Add(yl, red), hn::Add(yu, red));
    const auto y = ToFloats(hn::MulAdd(minusValue, green, yl), hn::MulAdd(minusValue, green, yu));
    const auto z = ToFloats(hn::MulAdd(minusValue, blue, yl), hn::MulAdd(minusValue, blue, yu));
    return PixelsOf(hn::ConvertTo(LaneTag(), hn::Min(x, top)),
                    hn::ConvertTo(LaneTag(), hn::Max(y, bottom)),
                    hn::ConvertTo(LaneTag(), hn::Max(z, bottom)));
  }
};

void SepiaRow(const uint8_t *s, uint8_t *d, int32_t width, int32_t bpp, const SepiaPixel &rule) {
  PixelRow(s, d, width, bpp, SepiaOp{rule.value, rule.redTint}, PerPixel(rule));
}

void SepiaMaskedRow(const uint8_t *s, uint8_t *d, const uint8_t *m, int32_t width, int32_t bpp,
                    int32_t maskBpp, const SepiaPixel &rule) {
  PixelMaskedRow(s, d, m, width, bpp, maskBpp, SepiaOp{rule.value, rule.redTint},
                 PerPixelMasked(rule));
}
#else
// Without a fused vector multiply-add the plain rows, whose std::fma is
// exact, do every pixel.
void SepiaRow(const uint8_t *s, uint8_t *d, int32_t width, int32_t bpp, const SepiaPixel &rule) {
  PerPixel(rule)(s, d, width, bpp);
}

void SepiaMaskedRow(const uint8_t *s, uint8_t *d, const uint8_t *m, int32_t width, int32_t bpp,
                    int32_t maskBpp, const SepiaPixel &rule) {
  PerPixelMasked(rule)(s, d, m, width, bpp, maskBpp);
}
#endif

}  // namespace HWY_NAMESPACE
}  // namespace tinct
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace tinct {

HWY_EXPORT(SepiaRow);
HWY_EXPORT(SepiaMaskedRow);

namespace {

void SepiaCode(const EffectCall &c, int32_t value) {
  const SepiaPixel rule{value};
  PlainWalk(c, ChooseRow(PerPixel(rule), [rule](const uint8_t *s, uint8_t *d, int32_t w, int32_t bpp) {
              HWY_DYNAMIC_DISPATCH(SepiaRow)(s, d, w, bpp, rule);
            }));
}

void SepiaMaskedCode(const EffectCall &c, int32_t value) {
  const SepiaPixel rule{value};
  MaskedWalk(c, ChooseRow(PerPixelMasked(rule),
                          [rule](const uint8_t *s, uint8_t *d, const uint8_t *m, int32_t w,
                                 int32_t bpp, int32_t maskBpp) {
                            HWY_DYNAMIC_DISPATCH(SepiaMaskedRow)(s, d, m, w, bpp, maskBpp, rule);
                          }));
}

}  // namespace

void SepiaCode(const uint8_t *src, int32_t srcSkip, uint8_t *dst, int32_t dstSkip, int32_t width,
               int32_t height, int32_t bytesPerPixel, int32_t value, REALProgressProc proc,
               REALobjectStruct *progress) {
  SepiaCode({src, srcSkip, dst, dstSkip, width, height, bytesPerPixel, proc, progress}, value);
}

void SepiaMaskedCode(const uint8_t *src, int32_t srcSkip, uint8_t *dst, int32_t dstSkip,
                     int32_t width, int32_t height, int32_t bytesPerPixel, int32_t value,
                     REALpictureStruct *mask, REALpictureDescription *maskDesc,
                     REALProgressProc proc, REALobjectStruct *progress, unsigned char) {
  SepiaMaskedCode(
      {src, srcSkip, dst, dstSkip, width, height, bytesPerPixel, proc, progress, mask, maskDesc},
      value);
}

REALpictureStruct *Sepia(REALpictureStruct *source, int32_t value, REALpictureStruct *mask,
                         REALobjectStruct *progress) {
  if (value < 10 || value > 55) return nullptr;
  if (!source) return nullptr;
  return RunEffect(
      source, mask, progress, [value](const EffectCall &c) { SepiaCode(c, value); },
      [value](const EffectCall &c) { SepiaMaskedCode(c, value); });
}

}  // namespace tinct
#endif  // HWY_ONCE
