// Brightness: adds one signed amount to every colour byte, clamped to 0-255.
#include "effect_frame.h"
#include "effects.h"

namespace tinct {
namespace {

struct BrightnessPixel {
  int32_t value;
  void operator()(const uint8_t *s, uint8_t *d) const {
    for (int c = 1; c <= 3; ++c) {
      const int32_t t = s[c] + value;
      d[c] = static_cast<uint8_t>(t < 0 ? 0 : t > 255 ? 255 : t);
    }
  }
};

}  // namespace

void BrightnessCode(const uint8_t *src, int32_t srcSkip, uint8_t *dst, int32_t dstSkip,
                    int32_t width, int32_t height, int32_t bytesPerPixel, int32_t Value,
                    REALProgressProc proc, REALobjectStruct *progress) {
  PlainWalk(src, srcSkip, dst, dstSkip, width, height, bytesPerPixel, proc, progress,
            PerPixel(BrightnessPixel{Value}));
}

void BrightnessMaskedCode(const uint8_t *src, int32_t srcSkip, uint8_t *dst, int32_t dstSkip,
                          int32_t width, int32_t height, int32_t bytesPerPixel, int32_t Value,
                          REALpictureStruct *mask, REALpictureDescription *maskDesc,
                          REALProgressProc proc, REALobjectStruct *progress, unsigned char) {
  MaskedWalk(src, srcSkip, dst, dstSkip, width, height, bytesPerPixel, mask, maskDesc, proc,
             progress, PerPixelMasked(BrightnessPixel{Value}));
}

REALpictureStruct *Brightness(REALpictureStruct *src, int32_t Value, REALpictureStruct *mask,
                              REALobjectStruct *progress) {
  if (Value < -255 || Value > 255) return nullptr;
  if (!src) return nullptr;
  return RunEffect(
      src, mask, progress,
      [&](const EffectCall &c) {
        BrightnessCode(c.src, c.srcSkip, c.dst, c.dstSkip, c.width, c.height, c.bytesPerPixel,
                       Value, c.proc, c.progress);
      },
      [&](const EffectCall &c, REALpictureStruct *m, REALpictureDescription *md) {
        BrightnessMaskedCode(c.src, c.srcSkip, c.dst, c.dstSkip, c.width, c.height,
                             c.bytesPerPixel, Value, m, md, c.proc, c.progress, 0);
      });
}

}  // namespace tinct
