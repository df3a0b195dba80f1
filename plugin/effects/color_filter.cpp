// Color filter: adds its own signed amount to each of red, green and blue,
// clamped to 0-255.
#include "channel.h"
#include "effect_frame.h"
#include "effects.h"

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

// These kernels take bytesPerPixel before width and height.
void ColorFilterCode(const uint8_t *src, int32_t srcSkip, uint8_t *dst, int32_t dstSkip,
                     int32_t bytesPerPixel, int32_t width, int32_t height, int32_t red,
                     int32_t green, int32_t blue, REALProgressProc proc,
                     REALobjectStruct *progress) {
  PlainWalk(src, srcSkip, dst, dstSkip, width, height, bytesPerPixel, proc, progress,
            PerPixel(ColorFilterPixel{{red, green, blue}}));
}

void ColorFilterMaskedCode(const uint8_t *src, int32_t srcSkip, uint8_t *dst, int32_t dstSkip,
                           int32_t bytesPerPixel, int32_t width, int32_t height, int32_t red,
                           int32_t green, int32_t blue, REALpictureStruct *mask,
                           REALpictureDescription *maskDesc, REALProgressProc proc,
                           REALobjectStruct *progress, unsigned char) {
  MaskedWalk(src, srcSkip, dst, dstSkip, width, height, bytesPerPixel, mask, maskDesc, proc,
             progress, PerPixelMasked(ColorFilterPixel{{red, green, blue}}));
}

REALpictureStruct *ColorFilter(REALpictureStruct *src, int32_t red, int32_t green, int32_t blue,
                               REALpictureStruct *mask, REALobjectStruct *progress) {
  if (!InRange(red) || !InRange(green) || !InRange(blue)) return nullptr;
  if (!src) return nullptr;
  return RunEffect(
      src, mask, progress,
      [&](const EffectCall &c) {
        ColorFilterCode(c.src, c.srcSkip, c.dst, c.dstSkip, c.bytesPerPixel, c.width, c.height,
                        red, green, blue, c.proc, c.progress);
      },
      [&](const EffectCall &c, REALpictureStruct *m, REALpictureDescription *md) {
        ColorFilterMaskedCode(c.src, c.srcSkip, c.dst, c.dstSkip, c.bytesPerPixel, c.width,
                              c.height, red, green, blue, m, md, c.proc, c.progress, 0);
      });
}

}  // namespace tinct
