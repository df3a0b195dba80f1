// Color filter: adds its own signed amount to each of red, green and blue,
// clamped to 0-255.
//
// Compiled once for every vector target (see brightness.cpp): the plain rule
// on the first pass, the entry and kernels once, under HWY_ONCE.
#include <array>

#include "effects.h"
#include "kernels.h"
#include "plugin/picture/channel.h"
#include "plugin/picture/effect_frame.h"

#ifndef TINCT_EFFECTS_COLOR_FILTER_RULE_
#define TINCT_EFFECTS_COLOR_FILTER_RULE_
namespace tinct {
namespace {

struct ColorFilterPixel {
  int32_t amount[3];  // red, green, blue
  void operator()(const uint8_t *s, uint8_t *d) const {
    for (int c = 1; c <= 3; ++c) d[c] = ClampToByte(s[c] + amount[c - 1]);
  }
};

bool InRange(int32_t amount) { return amount >= -255 && amount <= 255; }

}  // namespace
}  // namespace tinct
#endif

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "plugin/effects/color_filter.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "plugin/picture/vector_masked-inl.h"
#include "plugin/picture/vector_uniform-inl.h"

HWY_BEFORE_NAMESPACE();
namespace tinct {
namespace HWY_NAMESPACE {

// A clamped sum is a saturating add of the amount's positive part followed by
// a saturating subtract of its negative part; one of the two is 0 in every
// channel, and both fit a byte since each |amount| <= 255.
struct ColorFilterOp {
  std::array<uint8_t, 3> up, down;
  explicit ColorFilterOp(const ColorFilterPixel &rule) {
    for (int c = 0; c < 3; ++c) {
      const int32_t a = rule.amount[c];
      up[c] = static_cast<uint8_t>(a > 0 ? a : 0);
      down[c] = static_cast<uint8_t>(a < 0 ? -a : 0);
    }
  }
  HWY_INLINE RowVec operator()(RowTag d, RowVec v, RowVec channels) const {
    return hn::SaturatedSub(hn::SaturatedAdd(v, ByChannel(d, channels, up[0], up[1], up[2])),
                            ByChannel(d, channels, down[0], down[1], down[2]));
  }
};

void ColorFilterRow(const uint8_t *s, uint8_t *d, int32_t width, int32_t bpp, bool stream,
                    const ColorFilterPixel &rule) {
  UniformRow(s, d, width, bpp, stream, ColorFilterOp(rule), PerPixel(rule));
}

void ColorFilterMaskedRow(const uint8_t *s, uint8_t *d, const uint8_t *m, int32_t width,
                          int32_t bpp, int32_t maskBpp, bool stream, const ColorFilterPixel &rule) {
  UniformMaskedRow(s, d, m, width, bpp, maskBpp, stream, ColorFilterOp(rule), PerPixelMasked(rule));
}

}  // namespace HWY_NAMESPACE
}  // namespace tinct
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace tinct {

HWY_EXPORT(ColorFilterRow);
HWY_EXPORT(ColorFilterMaskedRow);

namespace {

void ColorFilterCode(const EffectCall &c, const ColorFilterPixel &rule) {
  const bool stream = StreamOutput(c);
  PlainWalk(c, ChooseRow(PerPixel(rule),
                         [&rule, stream](const uint8_t *s, uint8_t *d, int32_t w, int32_t bpp) {
                           HWY_DYNAMIC_DISPATCH(ColorFilterRow)(s, d, w, bpp, stream, rule);
                         }));
}

void ColorFilterMaskedCode(const EffectCall &c, const ColorFilterPixel &rule) {
  const bool stream = StreamOutput(c);
  MaskedWalk(c, ChooseRow(PerPixelMasked(rule), [&rule, stream](const uint8_t *s, uint8_t *d,
                                                                const uint8_t *m, int32_t w,
                                                                int32_t bpp, int32_t maskBpp) {
               HWY_DYNAMIC_DISPATCH(ColorFilterMaskedRow)(s, d, m, w, bpp, maskBpp, stream, rule);
             }));
}

}  // namespace

// These kernels take bytesPerPixel before width and height.
void ColorFilterCode(const uint8_t *src, int32_t srcSkip, uint8_t *dst, int32_t dstSkip,
                     int32_t bytesPerPixel, int32_t width, int32_t height, int32_t red,
                     int32_t green, int32_t blue, REALProgressProc proc,
                     REALobjectStruct *progress) {
  ColorFilterCode({src, srcSkip, dst, dstSkip, width, height, bytesPerPixel, proc, progress},
                  ColorFilterPixel{{red, green, blue}});
}

void ColorFilterMaskedCode(const uint8_t *src, int32_t srcSkip, uint8_t *dst, int32_t dstSkip,
                           int32_t bytesPerPixel, int32_t width, int32_t height, int32_t red,
                           int32_t green, int32_t blue, REALpictureStruct *mask,
                           REALpictureDescription *maskDesc, REALProgressProc proc,
                           REALobjectStruct *progress, unsigned char) {
  ColorFilterMaskedCode(
      {src, srcSkip, dst, dstSkip, width, height, bytesPerPixel, proc, progress, mask, maskDesc},
      ColorFilterPixel{{red, green, blue}});
}

REALpictureStruct *ColorFilter(REALpictureStruct *src, int32_t red, int32_t green, int32_t blue,
                               REALpictureStruct *mask, REALobjectStruct *progress) {
  if (!InRange(red) || !InRange(green) || !InRange(blue)) return nullptr;
  if (!src) return nullptr;
  const ColorFilterPixel rule{{red, green, blue}};
  return RunEffect(
      src, mask, progress, [&rule](const EffectCall &c) { ColorFilterCode(c, rule); },
      [&rule](const EffectCall &c) { ColorFilterMaskedCode(c, rule); });
}

}  // namespace tinct
#endif  // HWY_ONCE
