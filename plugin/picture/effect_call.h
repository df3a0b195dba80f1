// What the frame hands a colour effect's kernel for one call. It names no
// pixel-map record, so that programs which link the kernels directly can
// fill it beside the host's own headers.
#pragma once

#include <cstdint>

#include "abi/plugin_abi.h"

namespace tinct {

// Both pixel buffers locked, the row skips, the progress routine and, for a
// masked kernel, the mask with the description lock that the kernel takes
// over.
struct EffectCall {
  const uint8_t *src;
  int32_t srcSkip;
  uint8_t *dst;
  int32_t dstSkip;
  int32_t width;
  int32_t height;
  int32_t bytesPerPixel;
  REALProgressProc proc;
  REALobjectStruct *progress;
  REALpictureStruct *mask = nullptr;
  REALpictureDescription *maskDesc = nullptr;
};

}  // namespace tinct
