// Entry functions of the host-language methods, as the host calls them.
#pragma once

#include <cstdint>

#include "abi/plugin_abi.h"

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

// A picture of `depth` bits per pixel: the source itself with a reference
// added when it is a pixel map of that depth, else a new picture the host has
// drawn the source into; nil when the host cannot make it.
REALpictureStruct *EnsurePictureBits(REALpictureStruct *src, int32_t depth);
// The same for a depth the colour effects take: 24 or 32 kept, anything else
// drawn at 32.
REALpictureStruct *EnsureCompatible(REALpictureStruct *src);

REALpictureStruct *Blend(REALpictureStruct *src, REALpictureStruct *fillPicture, double opacity,
                         REALpictureStruct *fillMask, REALobjectStruct *location,
                         REALobjectStruct *size, REALobjectStruct *progress);

}  // namespace tinct
