// Entry functions of the host-language methods, as the host calls them.
#pragma once

#include <cstdint>

#include "plugin_abi.h"

namespace tinct {

REALpictureStruct *Brightness(REALpictureStruct *src, int32_t Value, REALpictureStruct *mask,
                              REALobjectStruct *progress);

REALpictureStruct *Blend(REALpictureStruct *src, REALpictureStruct *fillPicture, double opacity,
                         REALpictureStruct *fillMask, REALobjectStruct *location,
                         REALobjectStruct *size, REALobjectStruct *progress);

}  // namespace tinct
