// Sepia: keeps each pixel's luma and gives it a fixed reddish-brown hue of
// adjustable strength (YIQ with I = value, Q = 0).
//
// Compiled once for every vector target (see brightness.cpp); the plain rule
// is defined on the first pass only and the entry and kernels under HWY_ONCE.
#include <algorithm>
#include <array>
#include <cmath>
#include "plugin/picture/vector_targets.h"

#include "effects.h"
#include "kernels.h"
#include "plugin/picture/channel.h"
#include "plugin/picture/effect_frame.h"

#ifndef TINCT_EFFECTS_SEPIA_RULE_
#define TINCT_EFFECTS_SEPIA_RULE_
#include "plugin/picture/luma.h"

namespace tinct {
namespace {

constexpr LumaWeights kSepiaLuma{0.299, 0.587, 0.114};
constexpr double kGreenTint = 0.272, kBlueTint = 1.105;

struct SepiaPixel {
  double value;
  double redTint;  // value * 0.956, rounded once for the whole call

  explicit SepiaPixel(int32_t v) : value(v), redTint(value * 0.956) {}

  // The three bytes for a luma; they go through single precision before the
  // clamp.
  void Tint(int32_t luma, uint8_t *d) const {
    const double y = luma;
    d[1] = ClampToByte(static_cast<float>(y + redTint));
    d[2] = ClampToByte(static_cast<float>(std::fma(-value, kGreenTint, y)));
    d[3] = ClampToByte(static_cast<float>(std::fma(-value, kBlueTint, y)));
  }

  // The luma order decides which greys lose a step (11 keeps 11, 21 gives 20).
  void operator()(const uint8_t *s, uint8_t *d) const {
    Tint(Luma(kSepiaLuma, s[1], s[2], s[3]), d);
  }
};

// The call's rule in integers: luma by its exact form, then red a saturating
// add and green and blue saturating subtracts of whole amounts. The tint's
// fractions are thousandths that never make a whole number with the
// call's value, so each amount is the same for every luma; the call checks
// all 256 against the rule all the same.
struct SepiaInts {
  const ExactLuma *luma = nullptr;  // null: the plain rows do every pixel
  uint8_t red = 0, green = 0, blue = 0;
};

// The rule by SepiaInts, for a call that has them: the pixels the vectors
// leave, and every pixel on targets without vectors.
struct SepiaIntsPixel {
  SepiaInts ints;
  void operator()(const uint8_t *s, uint8_t *d) const {
    const int32_t y = LumaOf(*ints.luma, s[1], s[2], s[3]);
    d[1] = static_cast<uint8_t>(std::min(255, y + ints.red));
    d[2] = static_cast<uint8_t>(std::max(0, y - ints.green));
    d[3] = static_cast<uint8_t>(std::max(0, y - ints.blue));
  }
};

SepiaInts SepiaIntsFor(const SepiaPixel &rule) {
  SepiaInts ints;
  uint8_t low[4], high[4];
  rule.Tint(0, low);
  rule.Tint(255, high);
  ints.red = low[1];
  ints.green = static_cast<uint8_t>(255 - high[2]);
  ints.blue = static_cast<uint8_t>(255 - high[3]);
  for (int32_t y = 0; y < 256; ++y) {
    uint8_t d[4];
    rule.Tint(y, d);
    if (d[1] != std::min(255, y + ints.red) || d[2] != std::max(0, y - ints.green) ||
        d[3] != std::max(0, y - ints.blue))
      return ints;
  }
  ints.luma = ExactLumaFor(kSepiaLuma);
  return ints;
}

// The values the entry takes.
constexpr int32_t kLowestValue = 10, kHighestValue = 55;

// The integers of each value the entry takes, worked out once: checking all
// 256 lumas cost a few percent of a call on a small picture, and a caller
// that goes in strips pays it on every strip.
SepiaInts SepiaIntsOf(int32_t value) {
  if (value < kLowestValue || value > kHighestValue) return SepiaIntsFor(SepiaPixel{value});
  static const auto kByValue = [] {
    std::array<SepiaInts, kHighestValue - kLowestValue + 1> ints{};
    for (int32_t v = kLowestValue; v <= kHighestValue; ++v)
      ints[static_cast<size_t>(v - kLowestValue)] = SepiaIntsFor(SepiaPixel{v});
    return ints;
  }();
  return kByValue[static_cast<size_t>(value - kLowestValue)];
}

}  // namespace
}  // namespace tinct
#endif

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "plugin/effects/sepia.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "plugin/picture/vector_lanes-inl.h"
#include "plugin/picture/vector_luma-inl.h"
#include "plugin/picture/vector_pixel_blocks-inl.h"

HWY_BEFORE_NAMESPACE();
namespace tinct {
namespace HWY_NAMESPACE {

#if TINCT_VECTOR_TARGET
// The amounts added to red and taken from green and blue of grey pixels,
// saturating.
struct SepiaTint {
  RowVec add, sub;
  const SepiaInts &ints;  // the same amounts as bytes
  HWY_INLINE RowVec operator()(RowVec grey) const {
    return hn::SaturatedSub(hn::SaturatedAdd(grey, add), sub);
  }
#if HWY_TARGET == HWY_WASM
  // The same on sixteen lumas, one a byte: each colour's bytes at once.
  HWY_INLINE LumaQuads::Colours Packed(v128_t y) const {
    return {wasm_u8x16_add_sat(y, red), wasm_u8x16_sub_sat(y, green), wasm_u8x16_sub_sat(y, blue)};
  }
  v128_t red = wasm_i8x16_splat(static_cast<int8_t>(ints.red));
  v128_t green = wasm_i8x16_splat(static_cast<int8_t>(ints.green));
  v128_t blue = wasm_i8x16_splat(static_cast<int8_t>(ints.blue));
#endif
};

// Luma copied into the three colour bytes, then tinted.
template <class Rows>
HWY_INLINE void WithSepiaOp(const SepiaInts &ints, const Rows &rows) {
  const WordTag du;
  const LumaLanes luma(*ints.luma);
  const RowVec add = hn::BitCast(RowTag(), hn::Set(du, uint32_t{ints.red} << 8));
  const RowVec sub =
      hn::BitCast(RowTag(), hn::Set(du, uint32_t{ints.green} << 16 | uint32_t{ints.blue} << 24));
  rows(LumaPixels{luma, SepiaTint{add, sub, ints}});
}

// The same amounts on the run vectors of a 24-bit step (see GreyRow), whose
// lanes cycle through the channels from a different one in each.
struct SepiaRun {
  RowVec add[3], sub[3];
  explicit SepiaRun(const SepiaInts &ints) {
    const RowTag d;
    for (size_t j = 0; j < 3; ++j) {
      const RowVec channels = RunChannels(d, j * hn::Lanes(d) % 3);
      add[j] = ByChannel(d, channels, ints.red, 0, 0);
      sub[j] = ByChannel(d, channels, 0, ints.green, ints.blue);
    }
  }
  template <class V>
  HWY_INLINE V operator()(size_t j, V run) const {
    return hn::SaturatedSub(hn::SaturatedAdd(RowVec{run}, add[j]), sub[j]).raw;
  }
};
#endif

void SepiaRow(const uint8_t *s, uint8_t *d, int32_t width, int32_t bpp, bool stream,
              const SepiaPixel &rule, const SepiaInts &ints) {
  if (!ints.luma) return PerPixel(rule)(s, d, width, bpp);
  const SepiaIntsPixel exact{ints};
#if TINCT_VECTOR_TARGET
  const LumaLanes luma(*ints.luma);
  WithSepiaOp(ints, [&](const auto &op) HWY_ATTR {
    GreyRow(s, d, width, bpp, stream, LumaGrey{luma}, SepiaRun(ints), op, PerPixel(exact));
  });
#else
  (void)stream;
  PerPixel(exact)(s, d, width, bpp);
#endif
}

void SepiaMaskedRow(const uint8_t *s, uint8_t *d, const uint8_t *m, int32_t width, int32_t bpp,
                    int32_t maskBpp, bool stream, const SepiaPixel &rule, const SepiaInts &ints) {
  if (!ints.luma) return PerPixelMasked(rule)(s, d, m, width, bpp, maskBpp);
  const SepiaIntsPixel exact{ints};
#if TINCT_VECTOR_TARGET
  WithSepiaOp(ints, [&](const auto &op) HWY_ATTR {
    PixelMaskedBlocksRow(s, d, m, width, bpp, maskBpp, stream, op, PerPixelMasked(exact));
  });
#else
  (void)stream;
  PerPixelMasked(exact)(s, d, m, width, bpp, maskBpp);
#endif
}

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
  const SepiaInts ints = SepiaIntsOf(value);
  const bool stream = StreamOutput(c);
  PlainWalk(c, ChooseRow(PerPixel(rule), [rule, ints, stream](const uint8_t *s, uint8_t *d,
                                                              int32_t w, int32_t bpp) {
              HWY_DYNAMIC_DISPATCH(SepiaRow)(s, d, w, bpp, stream, rule, ints);
            }));
}

void SepiaMaskedCode(const EffectCall &c, int32_t value) {
  const SepiaPixel rule{value};
  const SepiaInts ints = SepiaIntsOf(value);
  const bool stream = StreamOutput(c);
  MaskedWalk(c, ChooseRow(PerPixelMasked(rule), [rule, ints, stream](const uint8_t *s, uint8_t *d,
                                                                     const uint8_t *m, int32_t w,
                                                                     int32_t bpp, int32_t maskBpp) {
               HWY_DYNAMIC_DISPATCH(SepiaMaskedRow)(s, d, m, w, bpp, maskBpp, stream, rule, ints);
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
  if (value < kLowestValue || value > kHighestValue) return nullptr;
  if (!source) return nullptr;
  return RunEffect(
      source, mask, progress, [value](const EffectCall &c) { SepiaCode(c, value); },
      [value](const EffectCall &c) { SepiaMaskedCode(c, value); });
}

}  // namespace tinct
#endif  // HWY_ONCE
