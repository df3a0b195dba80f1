// The filters a PNG row is coded with before deflate (each byte less a
// prediction from its neighbours to the left and above), and the choice
// among them. Filtering on the encoder's side reads only unfiltered bytes,
// so rows filter independently of one another and of the order of blocks.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tinct::image::detail {

enum class PngFilter : uint8_t { None = 0, Sub = 1, Up = 2, Average = 3, Paeth = 4 };

// Writes the filter's byte and then the `bytes` filtered bytes of `row` to
// `out`; `above` is the row above (all zeros for the first row), `pixel` the
// bytes of one pixel (at least 1: what the filters reach back by).
void FilterRow(PngFilter filter, const uint8_t *row, const uint8_t *above, size_t bytes,
               size_t pixel, uint8_t *out);

// The same with the filter chosen as libpng chooses it: the one whose bytes,
// read as signed, have the least sum of magnitudes. `scratch` holds
// bytes + 1. Returns the filter chosen.
PngFilter FilterAdaptive(const uint8_t *row, const uint8_t *above, size_t bytes, size_t pixel,
                         uint8_t *out, uint8_t *scratch);

}  // namespace tinct::image::detail
