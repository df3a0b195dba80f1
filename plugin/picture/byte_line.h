// A rule on single bytes in the form floor((slope * c + offset) / 2^14),
// clamped to 0-255: a multiply, an add and a shift in 32-bit lanes, which
// vectors do much faster than the double arithmetic a rule may be defined by.
// The slope is at most twice the largest 16-bit signed value, so that it is
// the sum of two 16-bit weights and a pairwise 16-bit multiply-add of (c, c)
// gives the product.
#pragma once

#include <cstdint>

namespace tinct {

struct ByteLine {
  static constexpr int kShift = 14;
  static constexpr int32_t kMaxSlope = 2 * 32767;
  int32_t slope, offset;
};

// A line giving `table[c]` for every byte c, with a slope from 0 to
// kMaxSlope within 64 of `slopeHint`; false when there is none. The offset
// is kept small enough that the sum fits 32 bits for every byte.
bool FitByteLine(const uint8_t (&table)[256], int32_t slopeHint, ByteLine *line);

}  // namespace tinct
