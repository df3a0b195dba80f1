/*
 * Two tables that let a caller run the plugin's effect and blend kernels in a loop, without
 * knowing their separate argument lists. An entry holds a name, the masks it takes, for effects
 * the parameter ranges, and a function that unpacks a common frame into the kernel's own
 * arguments. The caller builds the frame, with skips from Skip and a mask description from
 * LockDescription. The setters at the end change state shared by the whole plugin, which holds for
 * later runs until set again.
 */
#include "kernel_table.h"

#include <stdexcept>
#include <string>
#include <string_view>

#include "calls/method_notes.h"
#include "plugin/effects/kernels.h"
#include "plugin/frame/host_calls.h"
#include "plugin/picture/effect_frame.h"
#include "plugin/picture/rectangle_walk.h"

namespace tinct::kernels {
namespace {

// The range of values one Integer parameter takes, from the method rules,
// so that the kernels are tried over what the methods let through.
ParamRange RangeOf(std::string_view method, std::string_view param) {
  // A missing note or range throws rather than letting a kernel be tried over made-up values. The
  // exception comes out of Kernels, whose first call builds the table.
  const calls::ParamNote *note = calls::FindParamNote(calls::FindNote(method), param);
  if (!note || !note->rules.range)
    throw std::logic_error("no range rule for " + std::string(method) + "'s " + std::string(param));
  // The bounds are narrowed to 32 bits, so a rule has to keep within int32_t.
  return {static_cast<int32_t>(note->rules.range->least),
          static_cast<int32_t>(note->rules.range->most)};
}

// The order matters: the ColorFilter entries read red, green and blue as params[0], params[1] and
// params[2].
std::vector<ParamRange> ColorFilterRanges() {
  return {RangeOf("ColorFilter", "red"), RangeOf("ColorFilter", "green"),
          RangeOf("ColorFilter", "blue")};
}

// GrayScale takes any integer, so its rules give no range. These values
// reach every conversion: 0 and 1 luminance, 2 the average, and -1 and 3 the
// weighted average on either side.
const std::vector<ParamRange> kGrayScaleTypes = {{-1, 3}};

}  // namespace

// Built once, on the first call, so references to its entries stay valid afterwards. An entry's
// ranges stand in the order its function reads f.params.
const std::vector<Kernel> &Kernels() {
  static const std::vector<Kernel> table = {
      {"Brightness",
       MaskKind::None,
       {RangeOf("Brightness", "Value")},
       [](const KernelFrame &f) {
         const EffectCall &c = f.call;
         // Width and height come before bytesPerPixel here, while the GrayScale, ColorFilter and
         // Invert functions take bytesPerPixel first. All are integers, so a swap would still
         // compile.
         BrightnessCode(c.src, c.srcSkip, c.dst, c.dstSkip, c.width, c.height, c.bytesPerPixel,
                        f.params[0], c.proc, c.progress);
       }},
      {"BrightnessMasked",
       MaskKind::Colour,
       {RangeOf("Brightness", "Value")},
       [](const KernelFrame &f) {
         const EffectCall &c = f.call;
         // The mask description is passed on as the frame holds it; nothing here locks it, so the
         // caller does that before the run.
         BrightnessMaskedCode(c.src, c.srcSkip, c.dst, c.dstSkip, c.width, c.height,
                              c.bytesPerPixel, f.params[0], c.mask, c.maskDesc, c.proc, c.progress,
                              0);
       }},
      {"Contrast",
       MaskKind::None,
       {RangeOf("Contrast", "Value")},
       [](const KernelFrame &f) {
         const EffectCall &c = f.call;
         ContrastCode(c.src, c.srcSkip, c.dst, c.dstSkip, c.width, c.height, c.bytesPerPixel,
                      f.params[0], c.proc, c.progress);
       }},
      {"ContrastMasked",
       MaskKind::Colour,
       {RangeOf("Contrast", "Value")},
       [](const KernelFrame &f) {
         const EffectCall &c = f.call;
         ContrastMaskedCode(c.src, c.srcSkip, c.dst, c.dstSkip, c.width, c.height, c.bytesPerPixel,
                            f.params[0], c.mask, c.maskDesc, c.proc, c.progress, 0);
       }},
      // The conversion chosen as GrayScale chooses it.
      {"GrayScale", MaskKind::None, kGrayScaleTypes,
       [](const KernelFrame &f) {
         const EffectCall &c = f.call;
         const int32_t type = f.params[0];
         if (type == 0 || type == 1)
           GrayScale_NTSCPAL_ITUR(c.src, c.srcSkip, c.dst, c.dstSkip, c.bytesPerPixel, c.width,
                                  c.height, c.proc, c.progress, kGrayRedWeight, kGrayGreenWeight,
                                  kGrayBlueWeight);
         else if (type == 2)
           GrayScale_Average(c.src, c.srcSkip, c.dst, c.dstSkip, c.bytesPerPixel, c.width, c.height,
                             c.proc, c.progress);
         else
           GrayScale_WeightedAverage(c.src, c.srcSkip, c.dst, c.dstSkip, c.bytesPerPixel, c.width,
                                     c.height, c.proc, c.progress);
       }},
      {"GrayScaleMasked", MaskKind::Colour, kGrayScaleTypes,
       [](const KernelFrame &f) {
         const EffectCall &c = f.call;
         const int32_t type = f.params[0];
         // Two branches where the unmasked entry has three: 2, -1 and 3 all reach
         // GrayScaleMasked_Average, which is given type as well.
         if (type == 0 || type == 1)
           GrayScaleMasked_NTSCPAL_ITUR(c.src, c.srcSkip, c.dst, c.dstSkip, c.bytesPerPixel,
                                        c.width, c.height, c.mask, c.maskDesc, c.proc, c.progress,
                                        0, kGrayRedWeight, kGrayGreenWeight, kGrayBlueWeight);
         else
           GrayScaleMasked_Average(c.src, c.srcSkip, c.dst, c.dstSkip, c.bytesPerPixel, c.width,
                                   c.height, c.mask, c.maskDesc, c.proc, c.progress, 0, type);
       }},
      {"Sepia",
       MaskKind::None,
       {RangeOf("Sepia", "value")},
       [](const KernelFrame &f) {
         const EffectCall &c = f.call;
         SepiaCode(c.src, c.srcSkip, c.dst, c.dstSkip, c.width, c.height, c.bytesPerPixel,
                   f.params[0], c.proc, c.progress);
       }},
      {"SepiaMasked",
       MaskKind::Colour,
       {RangeOf("Sepia", "value")},
       [](const KernelFrame &f) {
         const EffectCall &c = f.call;
         SepiaMaskedCode(c.src, c.srcSkip, c.dst, c.dstSkip, c.width, c.height, c.bytesPerPixel,
                         f.params[0], c.mask, c.maskDesc, c.proc, c.progress, 0);
       }},
      {"ColorFilter", MaskKind::None, ColorFilterRanges(),
       [](const KernelFrame &f) {
         const EffectCall &c = f.call;
         ColorFilterCode(c.src, c.srcSkip, c.dst, c.dstSkip, c.bytesPerPixel, c.width, c.height,
                         f.params[0], f.params[1], f.params[2], c.proc, c.progress);
       }},
      {"ColorFilterMasked", MaskKind::Colour, ColorFilterRanges(),
       [](const KernelFrame &f) {
         const EffectCall &c = f.call;
         ColorFilterMaskedCode(c.src, c.srcSkip, c.dst, c.dstSkip, c.bytesPerPixel, c.width,
                               c.height, f.params[0], f.params[1], f.params[2], c.mask, c.maskDesc,
                               c.proc, c.progress, 0);
       }},
      {"InvertPicture",
       MaskKind::None,
       {},
       [](const KernelFrame &f) {
         const EffectCall &c = f.call;
         // The last two arguments are null whatever proc and progress the frame holds, unlike in
         // the other entries.
         InvertCode(c.src, c.srcSkip, c.dst, c.dstSkip, c.bytesPerPixel, c.width, c.height, nullptr,
                    nullptr);
       }},
      {"InvertPictureMasked",
       MaskKind::OneBit,
       {},
       [](const KernelFrame &f) {
         const EffectCall &c = f.call;
         InvertMaskedCode(c.src, c.srcSkip, c.dst, c.dstSkip, c.bytesPerPixel, c.width, c.height,
                          c.mask, c.proc, c.progress);
       }},
      {"InvertPicture1Bit",
       MaskKind::None,
       {},
       [](const KernelFrame &f) {
         const EffectCall &c = f.call;
         // Takes whole row lengths instead of skips, and neither width nor bytesPerPixel: at depth
         // 1 a frame's depth / 8 is 0. This entry alone names its depths; the others leave them to
         // Kernel's default.
         Invert1Bit(c.src, f.srcRowBytes, c.dst, f.dstRowBytes, c.height, c.proc, c.progress);
       },
       {1}},
  };
  return table;
}

namespace {

BlendArea AreaOf(const BlendFrame &f) {
  // Filled by position, so the order must follow BlendArea's fields. The frame's mask, sizeX,
  // sizeY and width have no place in it and reach the kernels as separate arguments.
  return {f.src,          f.srcRowBytes,       f.bytesPerPixel, f.dst,    f.dstRowBytes, f.fill,
          f.fillRowBytes, f.fillBytesPerPixel, f.right,         f.bottom, f.left,        f.top,
          f.fillLeft,     f.fillTop,           f.opacity,       nullptr,  nullptr,       f.height,
          f.fillHeight};
}

void RunMasked(const BlendFrame &f) {
  const XPOINT size{f.sizeX, f.sizeY};
  BlendMaskedCode(AreaOf(f), f.mask, &size);
}

void RunCopying(const BlendFrame &f, REALpictureStruct *mask) {
  const XPOINT size{f.sizeX, f.sizeY};
  BlendCopying(AreaOf(f), mask, &size, f.width);
}

}  // namespace

// The number that ends a copying entry is the index in this table of its in-place counterpart:
// BlendCopying names 0, Blend, and BlendMaskedCopying names 1, BlendMasked. Moving entries means
// changing these numbers. In the depth lists 0 stands for a run without a mask.
const std::vector<BlendKernel> &BlendKernels() {
  static const std::vector<BlendKernel> table = {
      {"Blend", {0}, [](const BlendFrame &f) { BlendCode(AreaOf(f)); }},
      {"BlendMasked", {32, 1}, RunMasked},
      {"BlendCopying", {0}, [](const BlendFrame &f) { RunCopying(f, nullptr); }, 0},
      {"BlendMaskedCopying", {32, 1}, [](const BlendFrame &f) { RunCopying(f, f.mask); }, 1},
  };
  return table;
}

void ConnectHost(REALResolver resolver) { SetResolver(resolver); }
// The flag stays as set after a run, so a caller that turns plain rows on has to turn them off
// again.
void UsePlainRows(bool plain) { gPlainRows.store(plain); }
void StreamEveryOutput(bool stream) {
  // Read on the first call, before the store below, and kept from then on. Calling with true twice
  // and then false therefore restores the first value, not the 0 stored in between.
  static const int64_t usual = gStreamingBytes.load();
  gStreamingBytes.store(stream ? 0 : usual);
}
void LockDescription(REALpictureStruct *picture, REALpictureDescription *desc) {
  REALLockPictureDescription(picture, desc);
}
// The depth is in bits, 24 or 32 for instance, while the frame itself carries bytes per pixel.
int32_t Skip(int32_t rowBytes, int32_t width, int32_t depth) {
  return RowSkip(rowBytes, width, depth);
}

}  // namespace tinct::kernels
