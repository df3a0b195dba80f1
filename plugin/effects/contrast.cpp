// Contrast: stretches or flattens every colour byte around the middle value 128.
#include <cmath>

#include "channel.h"
#include "effect_frame.h"
#include "effects.h"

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

void ContrastCode(const uint8_t *src, int32_t srcSkip, uint8_t *dst, int32_t dstSkip,
                  int32_t width, int32_t height, int32_t bytesPerPixel, int32_t Value,
                  REALProgressProc proc, REALobjectStruct *progress) {
  PlainWalk(src, srcSkip, dst, dstSkip, width, height, bytesPerPixel, proc, progress,
            PerPixel(ContrastPixel{ContrastFactor(Value)}));
}

void ContrastMaskedCode(const uint8_t *src, int32_t srcSkip, uint8_t *dst, int32_t dstSkip,
                        int32_t width, int32_t height, int32_t bytesPerPixel, int32_t Value,
                        REALpictureStruct *mask, REALpictureDescription *maskDesc,
                        REALProgressProc proc, REALobjectStruct *progress, unsigned char) {
  MaskedWalk(src, srcSkip, dst, dstSkip, width, height, bytesPerPixel, mask, maskDesc, proc,
             progress, PerPixelMasked(ContrastPixel{ContrastFactor(Value)}));
}

REALpictureStruct *Contrast(REALpictureStruct *src, int32_t Value, REALpictureStruct *mask,
                            REALobjectStruct *progress) {
  if (Value < -100 || Value > 100) return nullptr;
  if (!src) return nullptr;
  return RunEffect(
      src, mask, progress,
      [&](const EffectCall &c) {
        ContrastCode(c.src, c.srcSkip, c.dst, c.dstSkip, c.width, c.height, c.bytesPerPixel, Value,
                     c.proc, c.progress);
      },
      [&](const EffectCall &c, REALpictureStruct *m, REALpictureDescription *md) {
        ContrastMaskedCode(c.src, c.srcSkip, c.dst, c.dstSkip, c.width, c.height,
                           c.bytesPerPixel, Value, m, md, c.proc, c.progress, 0);
      });
}

}  // namespace tinct
