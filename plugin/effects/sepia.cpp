// Sepia: keeps each pixel's luma and gives it a fixed reddish-brown hue of
// adjustable strength (YIQ with I = value, Q = 0).
#include <cmath>

#include "channel.h"
#include "effect_frame.h"
#include "effects.h"

namespace tinct {
namespace {

struct SepiaPixel {
  double value;
  double redTint;  // value * 0.956, rounded once for the whole call

  explicit SepiaPixel(int32_t v) : value(v), redTint(value * 0.956) {}

  void operator()(const uint8_t *s, uint8_t *d) const {
    // Green is rounded on its own, red and blue are each fused with the sum so
    // far; the order decides which greys lose a step (11 keeps 11, 21 gives 20).
    const double t = s[2] * 0.587;
    const double u = std::fma(static_cast<double>(s[1]), 0.299, t);
    const double v = std::fma(static_cast<double>(s[3]), 0.114, u);
    const double y = static_cast<int32_t>(v);
    // The channels go through single precision before the clamp.
    d[1] = ClampToByte(static_cast<float>(y + redTint));
    d[2] = ClampToByte(static_cast<float>(std::fma(-value, 0.272, y)));
    d[3] = ClampToByte(static_cast<float>(std::fma(-value, 1.105, y)));
  }
};

}  // namespace

void SepiaCode(const uint8_t *src, int32_t srcSkip, uint8_t *dst, int32_t dstSkip, int32_t width,
               int32_t height, int32_t bytesPerPixel, int32_t value, REALProgressProc proc,
               REALobjectStruct *progress) {
  PlainWalk(src, srcSkip, dst, dstSkip, width, height, bytesPerPixel, proc, progress,
            PerPixel(SepiaPixel{value}));
}

void SepiaMaskedCode(const uint8_t *src, int32_t srcSkip, uint8_t *dst, int32_t dstSkip,
                     int32_t width, int32_t height, int32_t bytesPerPixel, int32_t value,
                     REALpictureStruct *mask, REALpictureDescription *maskDesc,
                     REALProgressProc proc, REALobjectStruct *progress, unsigned char) {
  MaskedWalk(src, srcSkip, dst, dstSkip, width, height, bytesPerPixel, mask, maskDesc, proc,
             progress, PerPixelMasked(SepiaPixel{value}));
}

REALpictureStruct *Sepia(REALpictureStruct *source, int32_t value, REALpictureStruct *mask,
                         REALobjectStruct *progress) {
  if (value < 10 || value > 55) return nullptr;
  if (!source) return nullptr;
  return RunEffect(
      source, mask, progress,
      [&](const EffectCall &c) {
        SepiaCode(c.src, c.srcSkip, c.dst, c.dstSkip, c.width, c.height, c.bytesPerPixel, value,
                  c.proc, c.progress);
      },
      [&](const EffectCall &c, REALpictureStruct *m, REALpictureDescription *md) {
        SepiaMaskedCode(c.src, c.srcSkip, c.dst, c.dstSkip, c.width, c.height, c.bytesPerPixel,
                        value, m, md, c.proc, c.progress, 0);
      });
}

}  // namespace tinct
