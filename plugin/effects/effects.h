// Entry functions of the host-language methods, as the host calls them.
#pragma once

#include <cstdint>

#include "plugin_abi.h"

namespace tinct {

REALpictureStruct *InvertPicture(REALpictureStruct *p, REALpictureStruct *mask,
                                 REALobjectStruct *progress);
REALpictureStruct *GrayScale(REALpictureStruct *src, int32_t grayscaleTypeValue,
                             REALpictureStruct *mask, REALobjectStruct *progress);
REALpictureStruct *Brightness(REALpictureStruct *src, int32_t Value, REALpictureStruct *mask,
                              REALobjectStruct *progress);
REALpictureStruct *Contrast(REALpictureStruct *src, int32_t Value, REALpictureStruct *mask,
                            REALobjectStruct *progress);
REALpictureStruct *ColorFilter(REALpictureStruct *src, int32_t red, int32_t green, int32_t blue,
                               REALpictureStruct *mask, REALobjectStruct *progress);
REALpictureStruct *Sepia(REALpictureStruct *source, int32_t value, REALpictureStruct *mask,
                         REALobjectStruct *progress);

}  // namespace tinct
