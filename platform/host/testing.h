// The host's insides that tests and benchmarks reach, and only those; the
// rest of the host's own headers (internal/) are private to it.
#pragma once

#include <cstdint>

#include "platform/host/host.h"

namespace tinct::host {

// Minimal row length of each depth's layout, before the host rounds it up
// and adds Options::extraRowBytes: every byte after it is row padding. A
// 24-bit row's colour bytes run from its offset 1 to 3 x width, so it takes
// 3 x width + 1 bytes.
int64_t MinimalRowBytes(int32_t width, int32_t depth);

// The shortest row a picture may have: the minimal one but for 24-bit rows,
// which may be 3 x width bytes, so that a row's last colour byte is the next
// row's lead byte and the last row's lies past the buffer ("tight" rows).
int64_t TightRowBytes(int32_t width, int32_t depth);

// Draws `source` into the rectangle (left, top)-(right, bottom) of `target`
// as drawPicturePrimitive does for the plug-in, without a selected graphics:
// scaled to the rectangle by the nearest pixel, clipped to the target,
// converted by the drawing rules. Throws Error for a nil picture.
void DrawPicture(const Picture &source, const Picture &target, int32_t left, int32_t top,
                 int32_t right, int32_t bottom);

// One row of an unscaled draw between pixel maps: target columns x0..x1-1
// of `dst`, a row of `targetDepth`, from columns sx0 on of `src`, a row of
// `sourceDepth`, each row holding at least its depth's minimal bytes for
// the columns met. DrawRowByPixel takes the drawing rules pixel by pixel;
// DrawRowWhole the loop made for the pair, which unscaled draws take, and
// answers false, drawing nothing, for a pair that has none.
void DrawRowByPixel(const uint8_t *src, int32_t sourceDepth, uint8_t *dst, int32_t targetDepth,
                    int32_t x0, int32_t x1, int32_t sx0);
bool DrawRowWhole(const uint8_t *src, int32_t sourceDepth, uint8_t *dst, int32_t targetDepth,
                  int32_t x0, int32_t x1, int32_t sx0);

}  // namespace tinct::host
