// The effects' kernels with their own argument lists, for programs that link
// the plug-in's code directly (the kernel tests and the benchmarks).
#pragma once

#include <cstdint>

#include "plugin_abi.h"

namespace tinct {

void BrightnessCode(const uint8_t *src, int32_t srcSkip, uint8_t *dst, int32_t dstSkip,
                    int32_t width, int32_t height, int32_t bytesPerPixel, int32_t Value,
                    REALProgressProc proc, REALobjectStruct *progress);
void BrightnessMaskedCode(const uint8_t *src, int32_t srcSkip, uint8_t *dst, int32_t dstSkip,
                          int32_t width, int32_t height, int32_t bytesPerPixel, int32_t Value,
                          REALpictureStruct *mask, REALpictureDescription *maskDesc,
                          REALProgressProc proc, REALobjectStruct *progress, unsigned char);

// ColorFilter and InvertPicture take bytesPerPixel before width and height.
void ColorFilterCode(const uint8_t *src, int32_t srcSkip, uint8_t *dst, int32_t dstSkip,
                     int32_t bytesPerPixel, int32_t width, int32_t height, int32_t red,
                     int32_t green, int32_t blue, REALProgressProc proc,
                     REALobjectStruct *progress);
void ColorFilterMaskedCode(const uint8_t *src, int32_t srcSkip, uint8_t *dst, int32_t dstSkip,
                           int32_t bytesPerPixel, int32_t width, int32_t height, int32_t red,
                           int32_t green, int32_t blue, REALpictureStruct *mask,
                           REALpictureDescription *maskDesc, REALProgressProc proc,
                           REALobjectStruct *progress, unsigned char);

void InvertCode(const uint8_t *src, int32_t srcSkip, uint8_t *dst, int32_t dstSkip,
                int32_t bytesPerPixel, int32_t width, int32_t height, REALProgressProc proc,
                REALobjectStruct *progress);
// The mask is a one-bit picture, not yet locked.
void InvertMaskedCode(const uint8_t *src, int32_t srcSkip, uint8_t *dst, int32_t dstSkip,
                      int32_t bytesPerPixel, int32_t width, int32_t height,
                      REALpictureStruct *mask, REALProgressProc proc,
                      REALobjectStruct *progress);
void Invert1Bit(const uint8_t *src, int32_t srcRowBytes, uint8_t *dst, int32_t dstRowBytes,
                int32_t height, REALProgressProc proc, REALobjectStruct *progress);

}  // namespace tinct
