// The shortest row that holds `width` pixels of `depth` bits, as the tests
// derive it to lay out pictures whose rows end right after their pixels: a
// 24-bit row has one lead byte before its pixels.
#pragma once

#include <cstdint>

namespace tinct::test {

constexpr int32_t MinimalRowBytes(int32_t width, int32_t depth) {
  switch (depth) {
    case 1: return (width + 7) / 8;
    case 8: return width;
    case 16: return 2 * width;
    case 24: return 3 * width + 1;
    default: return 4 * width;
  }
}

}  // namespace tinct::test
