// Turning a channel result into a byte.
#pragma once

#include <cstdint>

namespace tinct {

// Clamps to 0-255 (never wraps) and truncates toward zero. The comparisons are
// made in T, so a float result is clamped in single precision.
template <class T>
inline uint8_t ClampToByte(T x) {
  return x < T{0} ? uint8_t{0} : x > T{255} ? uint8_t{255} : static_cast<uint8_t>(x);
}

}  // namespace tinct
