// Gray scale: replaces red, green and blue by one grey value, from a luminance
// sum, the plain average or an integer weighted average.
#include <cmath>

#include "effect_frame.h"
#include "effects.h"

namespace tinct {
namespace {

// The four-decimal BT.709 weights; they sum to exactly 1.0 in double.
constexpr double kRedWeight = 0.2125;
constexpr double kGreenWeight = 0.7154;
constexpr double kBlueWeight = 0.0721;

void WriteGrey(uint8_t *d, uint8_t y) { d[1] = d[2] = d[3] = y; }

struct LuminanceGrey {
  double redWeight, greenWeight, blueWeight;
  void operator()(const uint8_t *s, uint8_t *d) const {
    // Green is rounded on its own, red and blue are each fused with the sum so
    // far; this order decides which neutral greys lose a step.
    const double t = greenWeight * s[2];
    const double u = std::fma(redWeight, static_cast<double>(s[1]), t);
    const double v = std::fma(blueWeight, static_cast<double>(s[3]), u);
    WriteGrey(d, static_cast<uint8_t>(static_cast<int32_t>(v)));
  }
};

struct AverageGrey {
  void operator()(const uint8_t *s, uint8_t *d) const {
    WriteGrey(d, static_cast<uint8_t>((s[1] + s[2] + s[3]) / 3));
  }
};

struct WeightedAverageGrey {
  void operator()(const uint8_t *s, uint8_t *d) const {
    WriteGrey(d, static_cast<uint8_t>((3 * s[1] + 4 * s[2] + 2 * s[3]) / 9));
  }
};

// The masked average kernel serves both averages, chosen by the caller's type.
struct EitherAverageGrey {
  int32_t grayscaleTypeValue;
  void operator()(const uint8_t *s, uint8_t *d) const {
    if (grayscaleTypeValue == 2)
      AverageGrey{}(s, d);
    else
      WeightedAverageGrey{}(s, d);
  }
};

}  // namespace

// These kernels take bytesPerPixel before width and height.
void GrayScale_NTSCPAL_ITUR(const uint8_t *src, int32_t srcSkip, uint8_t *dst, int32_t dstSkip,
                            int32_t bytesPerPixel, int32_t width, int32_t height,
                            REALProgressProc proc, REALobjectStruct *progress, double redWeight,
                            double greenWeight, double blueWeight) {
  PlainWalk(src, srcSkip, dst, dstSkip, width, height, bytesPerPixel, proc, progress,
            PerPixel(LuminanceGrey{redWeight, greenWeight, blueWeight}));
}

void GrayScale_Average(const uint8_t *src, int32_t srcSkip, uint8_t *dst, int32_t dstSkip,
                       int32_t bytesPerPixel, int32_t width, int32_t height,
                       REALProgressProc proc, REALobjectStruct *progress) {
  PlainWalk(src, srcSkip, dst, dstSkip, width, height, bytesPerPixel, proc, progress,
            PerPixel(AverageGrey{}));
}

void GrayScale_WeightedAverage(const uint8_t *src, int32_t srcSkip, uint8_t *dst,
                               int32_t dstSkip, int32_t bytesPerPixel, int32_t width,
                               int32_t height, REALProgressProc proc,
                               REALobjectStruct *progress) {
  PlainWalk(src, srcSkip, dst, dstSkip, width, height, bytesPerPixel, proc, progress,
            PerPixel(WeightedAverageGrey{}));
}

// The masked kernels take their conversion's parameters after the trailing
// unsigned char.
void GrayScaleMasked_NTSCPAL_ITUR(const uint8_t *src, int32_t srcSkip, uint8_t *dst,
                                  int32_t dstSkip, int32_t bytesPerPixel, int32_t width,
                                  int32_t height, REALpictureStruct *mask,
                                  REALpictureDescription *maskDesc, REALProgressProc proc,
                                  REALobjectStruct *progress, unsigned char, double redWeight,
                                  double greenWeight, double blueWeight) {
  MaskedWalk(src, srcSkip, dst, dstSkip, width, height, bytesPerPixel, mask, maskDesc, proc,
             progress, PerPixelMasked(LuminanceGrey{redWeight, greenWeight, blueWeight}));
}

void GrayScaleMasked_Average(const uint8_t *src, int32_t srcSkip, uint8_t *dst, int32_t dstSkip,
                             int32_t bytesPerPixel, int32_t width, int32_t height,
                             REALpictureStruct *mask, REALpictureDescription *maskDesc,
                             REALProgressProc proc, REALobjectStruct *progress, unsigned char,
                             int32_t grayscaleTypeValue) {
  MaskedWalk(src, srcSkip, dst, dstSkip, width, height, bytesPerPixel, mask, maskDesc, proc,
             progress, PerPixelMasked(EitherAverageGrey{grayscaleTypeValue}));
}

REALpictureStruct *GrayScale(REALpictureStruct *src, int32_t grayscaleTypeValue,
                             REALpictureStruct *mask, REALobjectStruct *progress) {
  if (!src) return nullptr;
  // Every type is accepted. The luminance test is unsigned, so a negative
  // type falls through to the weighted average.
  const bool luminance = static_cast<uint32_t>(grayscaleTypeValue) <= 1;
  return RunEffect(
      src, mask, progress,
      [&](const EffectCall &c) {
        if (luminance)
          GrayScale_NTSCPAL_ITUR(c.src, c.srcSkip, c.dst, c.dstSkip, c.bytesPerPixel, c.width,
                                 c.height, c.proc, c.progress, kRedWeight, kGreenWeight,
                                 kBlueWeight);
        else if (grayscaleTypeValue == 2)
          GrayScale_Average(c.src, c.srcSkip, c.dst, c.dstSkip, c.bytesPerPixel, c.width,
                            c.height, c.proc, c.progress);
        else
          GrayScale_WeightedAverage(c.src, c.srcSkip, c.dst, c.dstSkip, c.bytesPerPixel,
                                    c.width, c.height, c.proc, c.progress);
      },
      [&](const EffectCall &c, REALpictureStruct *m, REALpictureDescription *md) {
        if (luminance)
          GrayScaleMasked_NTSCPAL_ITUR(c.src, c.srcSkip, c.dst, c.dstSkip, c.bytesPerPixel,
                                       c.width, c.height, m, md, c.proc, c.progress, 0,
                                       kRedWeight, kGreenWeight, kBlueWeight);
        else
          GrayScaleMasked_Average(c.src, c.srcSkip, c.dst, c.dstSkip, c.bytesPerPixel, c.width,
                                  c.height, m, md, c.proc, c.progress, 0, grayscaleTypeValue);
      });
}

}  // namespace tinct
