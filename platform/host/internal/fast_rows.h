// Row loops for the pairs of depths that pictures are most often drawn
// between (32 bits to and from each other depth), for draws that are not
// scaled and read a pixel map. They give exactly the bytes of the layouts'
// per-pixel rules, a row at a time: whole one-bit target bytes are built at
// once, and lumas and channels are worked out in forms that the compiler
// turns into vector code.
#pragma once

#include <cstdint>

namespace tinct::host {

// Converts target columns x0..x1-1 of one row from source columns sx0 on,
// as ConvertRow does for an unscaled draw.
using FastRowFn = void (*)(const uint8_t *src, uint8_t *dst, int32_t x0, int32_t x1, int32_t sx0);

// The row loop for a pair of depths, or null where the per-pixel loop stays.
FastRowFn FastRowFor(int32_t sourceDepth, int32_t targetDepth);

}  // namespace tinct::host
