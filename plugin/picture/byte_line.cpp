#include "byte_line.h"

#include <algorithm>

namespace tinct {

bool FitByteLine(const uint8_t (&table)[256], int32_t slopeHint, ByteLine *line) {
  constexpr int64_t kOne = int64_t{1} << ByteLine::kShift;
  constexpr int64_t kLimit = int64_t{1} << 30;
  // Slopes nearest the hint first. For each, every byte bounds the offset
  // from below and above; any offset in what is left serves.
  for (int32_t step = 0; step <= 128; ++step) {
    const int64_t slope = int64_t{slopeHint} + (step % 2 ? (step + 1) / 2 : -(step / 2));
    if (slope < 0 || slope > ByteLine::kMaxSlope) continue;
    int64_t lo = -kLimit, hi = kLimit;
    for (int64_t c = 0; c < 256; ++c) {
      const int64_t t = table[c], at = slope * c;
      // 0 takes every sum below 1, 255 every sum from 255 on.
      if (t > 0) lo = std::max(lo, t * kOne - at);
      if (t < 255) hi = std::min(hi, (t + 1) * kOne - 1 - at);
    }
    if (lo <= hi) {
      *line = {static_cast<int32_t>(slope), static_cast<int32_t>(lo)};
      return true;
    }
  }
  return false;
}

}  // namespace tinct
