// The effects' kernels with their own argument lists, for programs that link
// the plug-in's code directly (the kernel tests and the benchmarks).
#pragma once

#include <cstdint>

#include "abi/plugin_abi.h"
#include "plugin/frame/host_calls.h"

namespace tinct {

// Width and height come before bytesPerPixel here, as in the Contrast and Sepia kernels, while the
// GrayScale, ColorFilter and Invert kernels take bytesPerPixel first. All three are int32_t, so a
// call in the wrong order still compiles: 640, 480, 4 would be read there as 640 bytes per pixel,
// 480 wide and 4 high.
void BrightnessCode(const uint8_t *src, int32_t srcSkip, uint8_t *dst, int32_t dstSkip,
                    int32_t width, int32_t height, int32_t bytesPerPixel, int32_t Value,
                    REALProgressProc proc, REALobjectStruct *progress);
// The trailing unsigned char has no name or default here, yet every caller must still pass it.
void BrightnessMaskedCode(const uint8_t *src, int32_t srcSkip, uint8_t *dst, int32_t dstSkip,
                          int32_t width, int32_t height, int32_t bytesPerPixel, int32_t Value,
                          REALpictureStruct *mask, REALpictureDescription *maskDesc,
                          REALProgressProc proc, REALobjectStruct *progress, unsigned char);

// Blend's kernels over one area record, as Blend's entry fills it (see
// plugin/picture/rectangle_walk.h). The record also carries the source's and
// the fill picture's heights, where their buffers end, which the kernels'
// long argument lists lack; a one-bit fill mask is taken by BlendMaskedCode.
struct BlendArea;
void BlendCode(const BlendArea &area);
void BlendMaskedCode(const BlendArea &area, REALpictureStruct *fillMask, const XPOINT *size);
// The entry's copy of the source's `width` x `area.rows` pixels and the blend
// (under the fill mask, if any, which may be null): the bytes of the copy
// followed by BlendCode or BlendMaskedCode.
void BlendCopying(const BlendArea &area, REALpictureStruct *fillMask, const XPOINT *size,
                  int32_t width);

// Parameter types match BrightnessCode and SepiaCode one for one, so a test or benchmark can drive
// all three through one function pointer type.
void ContrastCode(const uint8_t *src, int32_t srcSkip, uint8_t *dst, int32_t dstSkip, int32_t width,
                  int32_t height, int32_t bytesPerPixel, int32_t Value, REALProgressProc proc,
                  REALobjectStruct *progress);
void ContrastMaskedCode(const uint8_t *src, int32_t srcSkip, uint8_t *dst, int32_t dstSkip,
                        int32_t width, int32_t height, int32_t bytesPerPixel, int32_t Value,
                        REALpictureStruct *mask, REALpictureDescription *maskDesc,
                        REALProgressProc proc, REALobjectStruct *progress, unsigned char);

// The luminance weights GrayScale passes: the four-decimal BT.709 weights,
// which sum to exactly 1.0 in double.
inline constexpr double kGrayRedWeight = 0.2125;
// Sepia keeps its own luma weights (0.299, 0.587, 0.114) in its source file, so a change here
// leaves that effect alone.
inline constexpr double kGrayGreenWeight = 0.7154;
// 0.2125 + 0.7154 + 0.0721 = 1, so an equal-channel pixel keeps its level in the weighted sum.
// Raising one weight means lowering another by as much.
inline constexpr double kGrayBlueWeight = 0.0721;

// The weights come last, after progress, in red, green, blue order; as three doubles they can be
// swapped without a compile error.
void GrayScale_NTSCPAL_ITUR(const uint8_t *src, int32_t srcSkip, uint8_t *dst, int32_t dstSkip,
                            int32_t bytesPerPixel, int32_t width, int32_t height,
                            REALProgressProc proc, REALobjectStruct *progress, double redWeight,
                            double greenWeight, double blueWeight);
void GrayScale_Average(const uint8_t *src, int32_t srcSkip, uint8_t *dst, int32_t dstSkip,
                       int32_t bytesPerPixel, int32_t width, int32_t height, REALProgressProc proc,
                       REALobjectStruct *progress);
void GrayScale_WeightedAverage(const uint8_t *src, int32_t srcSkip, uint8_t *dst, int32_t dstSkip,
                               int32_t bytesPerPixel, int32_t width, int32_t height,
                               REALProgressProc proc, REALobjectStruct *progress);
// The weights follow the unnamed unsigned char here, not progress directly as in the unmasked
// form.
void GrayScaleMasked_NTSCPAL_ITUR(const uint8_t *src, int32_t srcSkip, uint8_t *dst,
                                  int32_t dstSkip, int32_t bytesPerPixel, int32_t width,
                                  int32_t height, REALpictureStruct *mask,
                                  REALpictureDescription *maskDesc, REALProgressProc proc,
                                  REALobjectStruct *progress, unsigned char, double redWeight,
                                  double greenWeight, double blueWeight);
// Ends in one int32_t where the ITUR form above has its three doubles.
void GrayScaleMasked_Average(const uint8_t *src, int32_t srcSkip, uint8_t *dst, int32_t dstSkip,
                             int32_t bytesPerPixel, int32_t width, int32_t height,
                             REALpictureStruct *mask, REALpictureDescription *maskDesc,
                             REALProgressProc proc, REALobjectStruct *progress, unsigned char,
                             int32_t grayscaleTypeValue);

void SepiaCode(const uint8_t *src, int32_t srcSkip, uint8_t *dst, int32_t dstSkip, int32_t width,
               int32_t height, int32_t bytesPerPixel, int32_t value, REALProgressProc proc,
               REALobjectStruct *progress);
// Tints by the same rule and integer check as SepiaCode. The definition leaves the last argument
// unnamed too, so its value has no effect.
void SepiaMaskedCode(const uint8_t *src, int32_t srcSkip, uint8_t *dst, int32_t dstSkip,
                     int32_t width, int32_t height, int32_t bytesPerPixel, int32_t value,
                     REALpictureStruct *mask, REALpictureDescription *maskDesc,
                     REALProgressProc proc, REALobjectStruct *progress, unsigned char);

// ColorFilter and InvertPicture take bytesPerPixel before width and height.
void ColorFilterCode(const uint8_t *src, int32_t srcSkip, uint8_t *dst, int32_t dstSkip,
                     int32_t bytesPerPixel, int32_t width, int32_t height, int32_t red,
                     int32_t green, int32_t blue, REALProgressProc proc,
                     REALobjectStruct *progress);
// Takes a maskDesc and a trailing unsigned char, neither of which InvertMaskedCode has.
void ColorFilterMaskedCode(const uint8_t *src, int32_t srcSkip, uint8_t *dst, int32_t dstSkip,
                           int32_t bytesPerPixel, int32_t width, int32_t height, int32_t red,
                           int32_t green, int32_t blue, REALpictureStruct *mask,
                           REALpictureDescription *maskDesc, REALProgressProc proc,
                           REALobjectStruct *progress, unsigned char);

// Each colour byte becomes its complement, so 200 gives 55, and a second pass restores the
// colours. The definition reorders the sizes for the call record, which holds width and height
// before bytesPerPixel.
void InvertCode(const uint8_t *src, int32_t srcSkip, uint8_t *dst, int32_t dstSkip,
                int32_t bytesPerPixel, int32_t width, int32_t height, REALProgressProc proc,
                REALobjectStruct *progress);
// The mask is a one-bit picture, not yet locked.
void InvertMaskedCode(const uint8_t *src, int32_t srcSkip, uint8_t *dst, int32_t dstSkip,
                      int32_t bytesPerPixel, int32_t width, int32_t height, REALpictureStruct *mask,
                      REALProgressProc proc, REALobjectStruct *progress);
// Takes full row strides, not skips, and no width, because it flips whole bytes. Each row covers
// the smaller stride while each pointer advances by its own: with 16 source and 12 output bytes,
// 12 are flipped; with 12 and 16, the last 4 output bytes stay unwritten. Progress is reported
// after each row.
void Invert1Bit(const uint8_t *src, int32_t srcRowBytes, uint8_t *dst, int32_t dstRowBytes,
                int32_t height, REALProgressProc proc, REALobjectStruct *progress);

}  // namespace tinct
