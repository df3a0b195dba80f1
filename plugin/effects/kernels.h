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

}  // namespace tinct
