// Gray scale: replaces red, green and blue by one grey value, from a luminance
// sum, the plain average or an integer weighted average.
//
// Compiled once for every vector target (see brightness.cpp); the plain rules
// are defined on the first pass only and the entry and kernels under HWY_ONCE.
#include "effects.h"
#include "kernels.h"
#include "plugin/picture/effect_frame.h"
#include "plugin/picture/luma.h"
#include "plugin/picture/vector_targets.h"

#ifndef TINCT_EFFECTS_GRAY_SCALE_RULE_
#define TINCT_EFFECTS_GRAY_SCALE_RULE_
namespace tinct {
namespace {

// Turns pixels grey by working out one value from bytes 1 to 3 and writing it back to all three,
// leaving byte 0 unwritten. Each of the three formulas exists as a scalar rule and as vector code
// that must agree with it to the last bit, since a row can use both. GrayScale picks the formula
// from the type number, RunEffect receives a plain and a masked callback, and these walk the rows
// through dynamic dispatch. The luminance formula also needs an integer form of its weights for
// its vector code; without one it runs on the scalar rule alone.
void WriteGrey(uint8_t *d, uint8_t y) { d[1] = d[2] = d[3] = y; }

// Unlike the two averages, this rule carries data: its weights come from the caller, so it is
// passed down to the row functions instead of being created there.
struct LuminanceGrey {
  LumaWeights weights;
  void operator()(const uint8_t *s, uint8_t *d) const {
    // The cast keeps only the low byte, so the weights must give a luma from 0 to 255.
    WriteGrey(d, static_cast<uint8_t>(Luma(weights, s[1], s[2], s[3])));
  }
};

// The same grey by luma's integer form, for weights that have one.
struct ExactLuminanceGrey {
  const ExactLuma *form;
  void operator()(const uint8_t *s, uint8_t *d) const {
    WriteGrey(d, static_cast<uint8_t>(LumaOf(*form, s[1], s[2], s[3])));
  }
};

struct AverageGrey {
  void operator()(const uint8_t *s, uint8_t *d) const {
    // The sum is at most 765, so the quotient fits a byte. The division drops the fraction: 10, 20
    // and 31 add up to 61 and give 20.
    WriteGrey(d, static_cast<uint8_t>((s[1] + s[2] + s[3]) / 3));
  }
};

struct WeightedAverageGrey {
  void operator()(const uint8_t *s, uint8_t *d) const {
    // The weights 3, 4 and 2 add up to the divisor 9, so equal channels keep their value and white
    // stays 255. Bytes 10, 20 and 30 give 170 / 9, which is cut to 18.
    WriteGrey(d, static_cast<uint8_t>((3 * s[1] + 4 * s[2] + 2 * s[3]) / 9));
  }
};

}  // namespace
}  // namespace tinct
#endif

#undef HWY_TARGET_INCLUDE
// The file names itself here so that foreach_target.h compiles its vector part again for every
// target.
#define HWY_TARGET_INCLUDE "plugin/effects/gray_scale.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "plugin/picture/vector_lanes-inl.h"
#include "plugin/picture/vector_luma-inl.h"
#include "plugin/picture/vector_pixel_blocks-inl.h"

HWY_BEFORE_NAMESPACE();
namespace tinct {
namespace HWY_NAMESPACE {

#if TINCT_VECTOR_TARGET
// The averages divide by multiplying with a rounded-up reciprocal of 2^17 / 3
// or 2^19 / 9; over sums up to 765 and 2295 the product's error stays below
// what would reach the next integer, so the quotients are exact.
struct AverageOp {
  HWY_INLINE RowVec operator()(RowTag, RowVec p) const {
    const hn::Repartition<uint32_t, RowTag> du;
    const auto sum = hn::BitCast(
        du, hn::Add(hn::Add(ChannelLanes<1>(p), ChannelLanes<2>(p)), ChannelLanes<3>(p)));
    return GreyPixels(
        hn::BitCast(PixelLaneTag(), hn::ShiftRight<17>(hn::Mul(sum, hn::Set(du, 43691u)))));
  }
};

struct WeightedAverageOp {
  HWY_INLINE RowVec operator()(RowTag, RowVec p) const {
    const hn::Repartition<uint32_t, RowTag> du;
    const auto r = hn::BitCast(du, ChannelLanes<1>(p)), g = hn::BitCast(du, ChannelLanes<2>(p));
    const auto b = hn::BitCast(du, ChannelLanes<3>(p));
    // Shifts and adds build 3 * red + 4 * green + 2 * blue: red plus its double, green shifted by
    // two, blue by one. These weights must match WeightedAverageGrey.
    const auto sum =
        hn::Add(hn::Add(hn::Add(r, hn::ShiftLeft<1>(r)), hn::ShiftLeft<2>(g)), hn::ShiftLeft<1>(b));
    // 58255 * 9 is 2^19 + 7, which leaves an excess below 0.004 at the largest sum, while
    // quotients lie at least 1/9 under the next integer. A sum of 2294 gives 254 and 2295 gives
    // 255. The largest product, 133695225, fits 32 bits.
    return GreyPixels(
        hn::BitCast(PixelLaneTag(), hn::ShiftRight<19>(hn::Mul(sum, hn::Set(du, 58255u)))));
  }
};
#else
struct AverageOp {};
struct WeightedAverageOp {};
#endif

void AverageRow(const uint8_t *s, uint8_t *d, int32_t width, int32_t bpp, bool stream) {
  // The vector operation and the scalar rule are passed as a pair and must compute the same
  // formula, or pixels of one row would differ by how they were reached.
  PixelRow(s, d, width, bpp, stream, AverageOp{}, PerPixel(AverageGrey{}));
}

void WeightedAverageRow(const uint8_t *s, uint8_t *d, int32_t width, int32_t bpp, bool stream) {
  PixelRow(s, d, width, bpp, stream, WeightedAverageOp{}, PerPixel(WeightedAverageGrey{}));
}

void AverageMaskedRow(const uint8_t *s, uint8_t *d, const uint8_t *m, int32_t width, int32_t bpp,
                      int32_t maskBpp, bool stream) {
  // The same AverageOp serves here; applying the mask is left to the row template and to
  // PerPixelMasked, so the formula itself knows nothing of masks.
  PixelMaskedBlocksRow(s, d, m, width, bpp, maskBpp, stream, AverageOp{},
                       PerPixelMasked(AverageGrey{}));
}

void WeightedAverageMaskedRow(const uint8_t *s, uint8_t *d, const uint8_t *m, int32_t width,
                              int32_t bpp, int32_t maskBpp, bool stream) {
  PixelMaskedBlocksRow(s, d, m, width, bpp, maskBpp, stream, WeightedAverageOp{},
                       PerPixelMasked(WeightedAverageGrey{}));
}

// `form` is the integer form of the rule's luma, or null for weights that
// have none, which take the double rule for every pixel. With a form, the
// pixels that the vectors leave (and every pixel on the targets without
// vectors) take its scalar version: the same bytes, without the double
// rule's fused multiply-adds, which are slow where they are not
// instructions.
void LuminanceRow(const uint8_t *s, uint8_t *d, int32_t width, int32_t bpp, bool stream,
                  const LuminanceGrey &rule, const ExactLuma *form) {
  if (!form) return PerPixel(rule)(s, d, width, bpp);
  const ExactLuminanceGrey exact{form};
#if TINCT_VECTOR_TARGET
  const LumaLanes luma(*form);
#if HWY_TARGET == HWY_WASM
  // The luminance form lowers four neutral colours, which its own row
  // loop compares with (see LumaQuads).
  if (form->fewNeutralLowered)
    return GreyRow(s, d, width, bpp, stream, LumaGrey{luma}, SameRun(),
                   LumaPixels<SameGrey, true>{luma, SameGrey()}, PerPixel(exact));
#endif
  GreyRow(s, d, width, bpp, stream, LumaGrey{luma}, SameRun(), LumaPixels{luma, SameGrey()},
          PerPixel(exact));
#else
  (void)stream;
  PerPixel(exact)(s, d, width, bpp);
#endif
}

void LuminanceMaskedRow(const uint8_t *s, uint8_t *d, const uint8_t *m, int32_t width, int32_t bpp,
                        int32_t maskBpp, bool stream, const LuminanceGrey &rule,
                        const ExactLuma *form) {
  if (!form) return PerPixelMasked(rule)(s, d, m, width, bpp, maskBpp);
  const ExactLuminanceGrey exact{form};
#if TINCT_VECTOR_TARGET
  const LumaLanes luma(*form);
  PixelMaskedBlocksRow(s, d, m, width, bpp, maskBpp, stream, LumaPixels{luma, SameGrey()},
                       PerPixelMasked(exact));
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

HWY_EXPORT(AverageRow);
HWY_EXPORT(WeightedAverageRow);
HWY_EXPORT(AverageMaskedRow);
HWY_EXPORT(WeightedAverageMaskedRow);
HWY_EXPORT(LuminanceRow);
HWY_EXPORT(LuminanceMaskedRow);

namespace {

void GrayScaleCode(const EffectCall &c, const LuminanceGrey &rule) {
  // Looking the form up from the rule's own weights keeps the two in step. It is done once per
  // call, and a null result is passed on for the row function to handle.
  const ExactLuma *form = ExactLumaFor(rule.weights);
  const bool stream = StreamOutput(c);
  PlainWalk(c, ChooseRow(PerPixel(rule), [rule, form, stream](const uint8_t *s, uint8_t *d,
                                                              int32_t w, int32_t bpp) {
              HWY_DYNAMIC_DISPATCH(LuminanceRow)(s, d, w, bpp, stream, rule, form);
            }));
}

void GrayScaleCode(const EffectCall &c, bool plainAverage) {
  const bool stream = StreamOutput(c);
  // Wraps a row function so that it matches the signature the walk expects, adding the stream
  // flag. The target's function is looked up once, before the walk, and not again for each row.
  auto rows = [stream](auto *row) {
    return [row, stream](const uint8_t *s, uint8_t *d, int32_t w, int32_t bpp) {
      row(s, d, w, bpp, stream);
    };
  };
  // The branches cannot be merged into one expression, since the two scalar rules are different
  // types and so give PerPixel different arguments.
  if (plainAverage)
    PlainWalk(c, ChooseRow(PerPixel(AverageGrey{}), rows(HWY_DYNAMIC_DISPATCH(AverageRow))));
  else
    PlainWalk(c, ChooseRow(PerPixel(WeightedAverageGrey{}),
                           rows(HWY_DYNAMIC_DISPATCH(WeightedAverageRow))));
}

void GrayScaleMaskedCode(const EffectCall &c, const LuminanceGrey &rule) {
  // As in the plain case, rule and form are captured together, so every row sees a matching pair.
  const ExactLuma *form = ExactLumaFor(rule.weights);
  const bool stream = StreamOutput(c);
  MaskedWalk(c, ChooseRow(PerPixelMasked(rule),
                          [rule, form, stream](const uint8_t *s, uint8_t *d, const uint8_t *m,
                                               int32_t w, int32_t bpp, int32_t maskBpp) {
                            HWY_DYNAMIC_DISPATCH(LuminanceMaskedRow)
                            (s, d, m, w, bpp, maskBpp, stream, rule, form);
                          }));
}

void GrayScaleMaskedCode(const EffectCall &c, bool plainAverage) {
  const bool stream = StreamOutput(c);
  // The masked counterpart of the wrapper above, with the mask row and its pixel size passed
  // through.
  auto rows = [stream](auto *row) {
    return [row, stream](const uint8_t *s, uint8_t *d, const uint8_t *m, int32_t w, int32_t bpp,
                         int32_t maskBpp) { row(s, d, m, w, bpp, maskBpp, stream); };
  };
  if (plainAverage)
    MaskedWalk(
        c, ChooseRow(PerPixelMasked(AverageGrey{}), rows(HWY_DYNAMIC_DISPATCH(AverageMaskedRow))));
  else
    MaskedWalk(c, ChooseRow(PerPixelMasked(WeightedAverageGrey{}),
                            rows(HWY_DYNAMIC_DISPATCH(WeightedAverageMaskedRow))));
}

}  // namespace

// These kernels take bytesPerPixel before width and height.
void GrayScale_NTSCPAL_ITUR(const uint8_t *src, int32_t srcSkip, uint8_t *dst, int32_t dstSkip,
                            int32_t bytesPerPixel, int32_t width, int32_t height,
                            REALProgressProc proc, REALobjectStruct *progress, double redWeight,
                            double greenWeight, double blueWeight) {
  // EffectCall takes width and height before bytesPerPixel, the reverse of this parameter list.
  // All three are int32_t, so a mix-up would compile without complaint.
  GrayScaleCode({src, srcSkip, dst, dstSkip, width, height, bytesPerPixel, proc, progress},
                LuminanceGrey{{redWeight, greenWeight, blueWeight}});
}

void GrayScale_Average(const uint8_t *src, int32_t srcSkip, uint8_t *dst, int32_t dstSkip,
                       int32_t bytesPerPixel, int32_t width, int32_t height, REALProgressProc proc,
                       REALobjectStruct *progress) {
  // The flag true selects the plain average; GrayScale_WeightedAverage differs only in passing
  // false.
  GrayScaleCode({src, srcSkip, dst, dstSkip, width, height, bytesPerPixel, proc, progress}, true);
}

void GrayScale_WeightedAverage(const uint8_t *src, int32_t srcSkip, uint8_t *dst, int32_t dstSkip,
                               int32_t bytesPerPixel, int32_t width, int32_t height,
                               REALProgressProc proc, REALobjectStruct *progress) {
  GrayScaleCode({src, srcSkip, dst, dstSkip, width, height, bytesPerPixel, proc, progress}, false);
}

// The masked kernels take their conversion's parameters after the trailing
// unsigned char.
void GrayScaleMasked_NTSCPAL_ITUR(const uint8_t *src, int32_t srcSkip, uint8_t *dst,
                                  int32_t dstSkip, int32_t bytesPerPixel, int32_t width,
                                  int32_t height, REALpictureStruct *mask,
                                  REALpictureDescription *maskDesc, REALProgressProc proc,
                                  REALobjectStruct *progress, unsigned char, double redWeight,
                                  double greenWeight, double blueWeight) {
  // The unnamed unsigned char is ignored, but it must keep its place so that the weights after it
  // line up with the caller's arguments.
  GrayScaleMaskedCode(
      {src, srcSkip, dst, dstSkip, width, height, bytesPerPixel, proc, progress, mask, maskDesc},
      LuminanceGrey{{redWeight, greenWeight, blueWeight}});
}

// Serves both averages: 2 is the plain average, any other type the weighted
// one. The choice is the same for every pixel, so it is made once.
void GrayScaleMasked_Average(const uint8_t *src, int32_t srcSkip, uint8_t *dst, int32_t dstSkip,
                             int32_t bytesPerPixel, int32_t width, int32_t height,
                             REALpictureStruct *mask, REALpictureDescription *maskDesc,
                             REALProgressProc proc, REALobjectStruct *progress, unsigned char,
                             int32_t grayscaleTypeValue) {
  GrayScaleMaskedCode(
      {src, srcSkip, dst, dstSkip, width, height, bytesPerPixel, proc, progress, mask, maskDesc},
      grayscaleTypeValue == 2);
}

REALpictureStruct *GrayScale(REALpictureStruct *src, int32_t grayscaleTypeValue,
                             REALpictureStruct *mask, REALobjectStruct *progress) {
  // A missing picture gives a null result before the type is looked at.
  if (!src) return nullptr;
  // Every type is accepted. The luminance test is unsigned, so a negative
  // type falls through to the weighted average.
  const bool luminance = static_cast<uint32_t>(grayscaleTypeValue) <= 1;
  // Types 0 and 1 share these weights, so both give the same picture.
  const LuminanceGrey weights{kGrayRedWeight, kGrayGreenWeight, kGrayBlueWeight};
  // Both lambdas capture locals by reference and must therefore run before GrayScale returns.
  return RunEffect(
      src, mask, progress,
      [&](const EffectCall &c) {
        // Type 0 or 1 takes the luminance, 2 the plain average, and anything else, such as 3 or
        // -1, the weighted average.
        if (luminance)
          GrayScaleCode(c, weights);
        else
          GrayScaleCode(c, grayscaleTypeValue == 2);
      },
      [&](const EffectCall &c) {
        // The masked branch must sort the types as the plain one does, so that adding a mask does
        // not change the formula.
        if (luminance)
          GrayScaleMaskedCode(c, weights);
        else
          GrayScaleMaskedCode(c, grayscaleTypeValue == 2);
      });
}

}  // namespace tinct
#endif  // HWY_ONCE
