// Entry functions of the host-language methods, as the host calls them.
#pragma once

#include <cstdint>

#include "plugin_abi.h"

namespace tinct {

REALpictureStruct *InvertPicture(REALpictureStruct *p, REALpictureStruct *mask,
                                 REALobjectStruct *progress);
REALpictureStruct *Brightness(REALpictureStruct *src, int32_t Value, REALpictureStruct *mask,
                              REALobjectStruct *progress);

}  // namespace tinct
