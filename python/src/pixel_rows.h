// Rows of array pixels in and out of the host's 32-bit layout (byte 0 of
// each pixel unused, then red, green, blue), in one pass each, on the
// widest vectors the processor has.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tinct::python {

// `width` pixels of `channels` bytes (1 grey, 2 grey and alpha, 3 RGB, 4
// RGB and alpha), or of bools when `oneBit` (true black), into 32-bit
// pixels, byte 0 of each 0; alpha is left out.
void ToPictureRow(const uint8_t *in, int channels, bool oneBit, uint8_t *out, size_t width);

// The colour bytes of `width` 32-bit pixels packed as RGB, or as RGBA when
// `alpha` is given: the alpha byte of the first pixel, the next one
// `alphaStep` bytes further on (an array's pixel). With `stream`, RGBA rows
// from an RGBA array are stored past the caches, for a result too large to
// stay in them.
void FromPictureRow(const uint8_t *row, uint8_t *out, size_t width, const uint8_t *alpha,
                    size_t alphaStep, bool stream = false);

}  // namespace tinct::python
