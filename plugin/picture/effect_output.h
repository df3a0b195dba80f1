// Opening an effect's pictures: the inputs locked and their depth checked,
// the output made at the source's size and depth and locked, or, on any
// failure, nothing held at all.
#pragma once

#include <cstdint>

#include "kbitmap.h"

namespace tinct {

// The locked pictures of one effect call. `fill`, Blend's second input, is
// locked only when one was asked for.
struct EffectPictures {
  KBitmap source;
  KBitmap fill;
  KBitmap output;
  int16_t depth;  // the source's pixel size, which the output has too
  bool hasFill;
};

// Whether an effect takes a source of this pixel size.
using DepthRule = bool (*)(int16_t pixelSize);

inline bool ColourDepth(int16_t pixelSize) { return pixelSize == 32 || pixelSize == 24; }

// Locks `src`, then `fill` unless it is null; goes on if `accepts` takes the
// source's pixel size and the fill picture has the same; has the host make
// the output at the source's width, height and depth and locks it. The
// kernels step through the output by the source's layout, so an output made
// at another depth or smaller than asked is refused as if its pixels had not
// locked. False: whatever was locked has been released, in reverse order,
// and an output made has been given back.
bool OpenOutput(REALpictureStruct *src, REALpictureStruct *fill, DepthRule accepts,
                EffectPictures *pictures);

// Releases the inputs, the fill picture first; the output stays locked.
void ReleaseInputs(EffectPictures *pictures);

}  // namespace tinct
