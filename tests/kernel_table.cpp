/*
 * Lets tests run the pixel kernels directly, without going through a plug-in call. Each table row
 * pairs a name, a mask kind and the parameter ranges with a lambda that spreads a KernelFrame into
 * the kernel's own argument order. The small functions below it reach shared state that the
 * kernels depend on: the host resolver, the plain-row switch and the streaming threshold.
 */
#include "kernel_table.h"

#include "effect_frame.h"
#include "host_calls.h"
#include "kernels.h"

namespace tinct::kernels {

const std::vector<Kernel> &Kernels() {
  // Built on the first call and kept for the whole run, so references to its rows stay valid. Each
  // range belongs to the entry of params at the same position.
  static const std::vector<Kernel> table = {
      {"Brightness", MaskKind::None, {{-255, 255}},
       [](const KernelFrame &f) {
         BrightnessCode(f.src, f.srcSkip, f.dst, f.dstSkip, f.width, f.height, f.bytesPerPixel,
                        f.params[0], nullptr, nullptr);
       }},
      {"BrightnessMasked", MaskKind::Colour, {{-255, 255}},
       [](const KernelFrame &f) {
         // Brightness kernels take width and height before bytesPerPixel, while the filter and
         // invert kernels take bytesPerPixel first, so an argument list cannot be copied between
         // them.
         BrightnessMaskedCode(f.src, f.srcSkip, f.dst, f.dstSkip, f.width, f.height,
                              f.bytesPerPixel, f.params[0], f.mask, f.maskDesc, nullptr, nullptr,
                              0);
       }},
      {"ColorFilter", MaskKind::None, {{-255, 255}, {-255, 255}, {-255, 255}},
       [](const KernelFrame &f) {
         ColorFilterCode(f.src, f.srcSkip, f.dst, f.dstSkip, f.bytesPerPixel, f.width, f.height,
                         f.params[0], f.params[1], f.params[2], nullptr, nullptr);
       }},
      {"ColorFilterMasked", MaskKind::Colour, {{-255, 255}, {-255, 255}, {-255, 255}},
       [](const KernelFrame &f) {
         ColorFilterMaskedCode(f.src, f.srcSkip, f.dst, f.dstSkip, f.bytesPerPixel, f.width,
                               f.height, f.params[0], f.params[1], f.params[2], f.mask,
                               f.maskDesc, nullptr, nullptr, 0);
       }},
      {"InvertPicture", MaskKind::None, {},
       [](const KernelFrame &f) {
         InvertCode(f.src, f.srcSkip, f.dst, f.dstSkip, f.bytesPerPixel, f.width, f.height,
                    nullptr, nullptr);
       }},
      {"InvertPictureMasked", MaskKind::OneBit, {},
       [](const KernelFrame &f) {
         InvertMaskedCode(f.src, f.srcSkip, f.dst, f.dstSkip, f.bytesPerPixel, f.width, f.height,
                          f.mask, nullptr, nullptr);
       }},
      {"InvertPicture1Bit", MaskKind::None, {},
       [](const KernelFrame &f) {
         // Takes full row lengths instead of skips and no width, because one-bit rows are flipped
         // as whole bytes.
         Invert1Bit(f.src, f.srcRowBytes, f.dst, f.dstRowBytes, f.height, nullptr, nullptr);
       },
       {1}},
  };
  return table;
}

void ConnectHost(REALResolver resolver) { SetResolver(resolver); }
void UsePlainRows(bool plain) { gPlainRows.store(plain); }
void StreamEveryOutput(bool stream) {
  // Read once, on the first call, before anything is stored below, so passing false later restores
  // the original threshold. A threshold of 0 is reached by an output of any size.
  static const int64_t usual = gStreamingBytes.load();
  gStreamingBytes.store(stream ? 0 : usual);
}
void LockDescription(REALpictureStruct *picture, REALpictureDescription *desc) {
  REALLockPictureDescription(picture, desc);
}
int32_t Skip(int32_t rowBytes, int32_t width, int32_t depth) {
  return RowSkip(rowBytes, width, depth);
}

}  // namespace tinct::kernels
