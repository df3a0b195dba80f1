#include "kernel_table.h"

#include "effect_frame.h"
#include "host_calls.h"
#include "kernels.h"

namespace tinct::kernels {

const std::vector<Kernel> &Kernels() {
  static const std::vector<Kernel> table = {
      {"Brightness", MaskKind::None, {{-255, 255}},
       [](const KernelFrame &f) {
         BrightnessCode(f.src, f.srcSkip, f.dst, f.dstSkip, f.width, f.height, f.bytesPerPixel,
                        f.params[0], nullptr, nullptr);
       }},
      {"BrightnessMasked", MaskKind::Colour, {{-255, 255}},
       [](const KernelFrame &f) {
         BrightnessMaskedCode(f.src, f.srcSkip, f.dst, f.dstSkip, f.width, f.height,
                              f.bytesPerPixel, f.params[0], f.mask, f.maskDesc, nullptr, nullptr,
                              0);
       }},
  };
  return table;
}

const std::vector<BlendKernel> &BlendKernels() {
  static const std::vector<BlendKernel> table = {
      {"Blend", {0},
       [](const BlendFrame &f) {
         BlendCode(f.src, f.srcRowBytes, f.bytesPerPixel, f.dst, f.dstRowBytes, f.fill,
                   f.fillRowBytes, f.fillBytesPerPixel, f.right, f.bottom, f.left, f.top,
                   f.fillLeft, f.fillTop, f.opacity, nullptr, nullptr);
       }},
      {"BlendMasked", {32, 1},
       [](const BlendFrame &f) {
         const XPOINT size{f.sizeX, f.sizeY};
         BlendMaskedCode(f.src, f.srcRowBytes, f.bytesPerPixel, f.dst, f.dstRowBytes, f.fill,
                         f.fillRowBytes, f.fillBytesPerPixel, f.right, f.bottom, f.left, f.top,
                         f.fillLeft, f.fillTop, f.opacity, f.mask, &size, nullptr, nullptr, 0);
       }},
  };
  return table;
}

void ConnectHost(REALResolver resolver) { SetResolver(resolver); }
void UsePlainRows(bool plain) { gPlainRows.store(plain); }
void StreamEveryOutput(bool stream) {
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
