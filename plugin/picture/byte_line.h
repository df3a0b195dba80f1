// A rule on single bytes in the form floor((slope * c + offset) / 2^16),
// clamped to 0-255: a multiply, an add and a shift in 32-bit lanes, which
// vectors do much faster than the double arithmetic a rule may be defined by.
#pragma once

#include <cstdint>

namespace tinct {

struct ByteLine {
  static constexpr int kShift = 16;
  int32_t slope, offset;
};

// A line giving `table[c]` for every byte c, with a slope within 64 of
// `slopeHint`; false when there is none. Slope and offset are kept small
// enough that the sum fits 32 bits for every byte.
bool FitByteLine(const uint8_t (&table)[256], int32_t slopeHint, ByteLine *line);

}  // namespace tinct
