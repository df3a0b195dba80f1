// Brightness: adds one signed amount to every colour byte, clamped to 0-255.
//
// This unit is compiled once for every vector target (foreach_target.h
// includes it again per target); the plain rule is defined on the first pass
// only and the entry and kernels once, under HWY_ONCE.
#include "effects.h"
#include "kernels.h"
#include "plugin/picture/channel.h"
#include "plugin/picture/effect_frame.h"

#ifndef TINCT_EFFECTS_BRIGHTNESS_RULE_
#define TINCT_EFFECTS_BRIGHTNESS_RULE_
namespace tinct {
namespace {

// Lightens or darkens a picture by adding one amount to bytes 1 to 3 of a pixel; byte 0 is left
// unwritten by this rule. Brightness checks its arguments and hands RunEffect a plain and a masked
// callback. Either one walks the rows, and each row goes through dynamic dispatch to the kernel
// built for the running processor. The kernel turns the amount into a saturating vector operation
// and passes this scalar rule along with it, so the two must give the same byte for every input.
struct BrightnessPixel {
  int32_t value;
  void operator()(const uint8_t *s, uint8_t *d) const {
    for (int c = 1; c <= 3; ++c) d[c] = ClampToByte(s[c] + value);
  }
};

}  // namespace
}  // namespace tinct
#endif

#undef HWY_TARGET_INCLUDE
// This has to name this very file, because foreach_target.h includes that path again for each
// further target; another path would build the wrong kernels.
#define HWY_TARGET_INCLUDE "plugin/effects/brightness.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "plugin/picture/vector_masked-inl.h"
#include "plugin/picture/vector_uniform-inl.h"

// From here to HWY_AFTER_NAMESPACE functions are compiled with the current target's instructions.
// Lambdas may not inherit that setting, so those that use vectors carry HWY_ATTR themselves.
HWY_BEFORE_NAMESPACE();
namespace tinct {
namespace HWY_NAMESPACE {

// A clamped sum is a saturating add of the amount, or a saturating subtract
// of its magnitude; both fit a byte since |value| <= 255.
template <class Rows>
HWY_INLINE void WithBrightnessOp(int32_t value, const Rows &rows) {
  // A value of -40 gives 40, and the subtract turns byte 30 into 0 and byte 200 into 160. The cast
  // needs the range that Brightness enforces: 300 would be cut to 44.
  const auto amount = static_cast<uint8_t>(value < 0 ? -value : value);
  // The sign is tested once per row, not per vector. Zero takes the add and changes nothing.
  if (value >= 0)
    rows([amount](RowTag d, RowVec v) HWY_ATTR { return hn::SaturatedAdd(v, hn::Set(d, amount)); });
  else
    rows([amount](RowTag d, RowVec v) HWY_ATTR { return hn::SaturatedSub(v, hn::Set(d, amount)); });
}

void BrightnessRow(const uint8_t *s, uint8_t *d, int32_t width, int32_t bpp, bool stream,
                   int32_t value) {
  // The callback is generic because the add and the subtract are different lambda types; exactly
  // one of them is passed in.
  WithBrightnessOp(value, [&](const auto &op) HWY_ATTR {
    UniformRow(s, d, width, bpp, stream, op, PerPixel(BrightnessPixel{value}));
  });
}

void BrightnessMaskedRow(const uint8_t *s, uint8_t *d, const uint8_t *m, int32_t width, int32_t bpp,
                         int32_t maskBpp, bool stream, int32_t value) {
  WithBrightnessOp(value, [&](const auto &op) HWY_ATTR {
    UniformMaskedRow(s, d, m, width, bpp, maskBpp, stream, op,
                     PerPixelMasked(BrightnessPixel{value}));
  });
}

}  // namespace HWY_NAMESPACE
}  // namespace tinct
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace tinct {

// The table of per-target versions can only be built once all targets are compiled, hence its
// place under HWY_ONCE.
HWY_EXPORT(BrightnessRow);
HWY_EXPORT(BrightnessMaskedRow);

namespace {

void BrightnessCode(const EffectCall &c, int32_t Value) {
  // Asked once per call, so all rows of a picture are written the same way.
  const bool stream = StreamOutput(c);
  PlainWalk(c, ChooseRow(PerPixel(BrightnessPixel{Value}),
                         [Value, stream](const uint8_t *s, uint8_t *d, int32_t w, int32_t bpp) {
                           HWY_DYNAMIC_DISPATCH(BrightnessRow)(s, d, w, bpp, stream, Value);
                         }));
}

void BrightnessMaskedCode(const EffectCall &c, int32_t Value) {
  const bool stream = StreamOutput(c);
  MaskedWalk(c, ChooseRow(PerPixelMasked(BrightnessPixel{Value}),
                          [Value, stream](const uint8_t *s, uint8_t *d, const uint8_t *m, int32_t w,
                                          int32_t bpp, int32_t maskBpp) {
                            HWY_DYNAMIC_DISPATCH(BrightnessMaskedRow)
                            (s, d, m, w, bpp, maskBpp, stream, Value);
                          }));
}

}  // namespace

void BrightnessCode(const uint8_t *src, int32_t srcSkip, uint8_t *dst, int32_t dstSkip,
                    int32_t width, int32_t height, int32_t bytesPerPixel, int32_t Value,
                    REALProgressProc proc, REALobjectStruct *progress) {
  // The braces build the EffectCall, and with two arguments only the overload above can match.
  BrightnessCode({src, srcSkip, dst, dstSkip, width, height, bytesPerPixel, proc, progress}, Value);
}

void BrightnessMaskedCode(const uint8_t *src, int32_t srcSkip, uint8_t *dst, int32_t dstSkip,
                          int32_t width, int32_t height, int32_t bytesPerPixel, int32_t Value,
                          REALpictureStruct *mask, REALpictureDescription *maskDesc,
                          REALProgressProc proc, REALobjectStruct *progress, unsigned char) {
  BrightnessMaskedCode(
      {src, srcSkip, dst, dstSkip, width, height, bytesPerPixel, proc, progress, mask, maskDesc},
      Value);
}

REALpictureStruct *Brightness(REALpictureStruct *src, int32_t Value, REALpictureStruct *mask,
                              REALobjectStruct *progress) {
  // At 255 every colour byte is already 255 and at -255 already 0, so the limits lose no result.
  if (Value < -255 || Value > 255) return nullptr;
  if (!src) return nullptr;
  return RunEffect(
      src, mask, progress, [Value](const EffectCall &c) { BrightnessCode(c, Value); },
      [Value](const EffectCall &c) { BrightnessMaskedCode(c, Value); });
}

}  // namespace tinct
#endif  // HWY_ONCE
