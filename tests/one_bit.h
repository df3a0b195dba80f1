// One-bit pictures built bit by bit, and the check of an inversion that a
// one-bit mask limits.
#pragma once

#include <cstring>
#include <functional>

#include "harness.h"

namespace tinct::test {

using Selection = std::function<bool(int32_t x, int32_t y)>;

// A one-bit picture whose pixel (x, y) is set (black) where `set` says so.
// The bytes after each row's last pixel hold `padding`, so that a reader
// which runs past a row shows.
inline Picture OneBit(Host &host, int32_t width, int32_t height, const Selection &set,
                      PictureOptions options = {}, uint8_t padding = 0) {
  Picture p = host.newPicture(width, height, 1, options);
  if (!p) return p;
  for (int32_t y = 0; y < height; ++y) {
    uint8_t *row = p.row(y);
    std::memset(row, padding, static_cast<size_t>(p.rowBytes()));
    for (int32_t x = 0; x < width; ++x) {
      const auto bit = static_cast<uint8_t>(0x80u >> (x & 7));
      row[x >> 3] = static_cast<uint8_t>(set(x, y) ? row[x >> 3] | bit : row[x >> 3] & ~bit);
    }
  }
  return p;
}

inline Rgb Negative(Rgb c) {
  return {static_cast<uint8_t>(255 - c.r), static_cast<uint8_t>(255 - c.g),
          static_cast<uint8_t>(255 - c.b)};
}

// Every pixel of `out` is the negative of `src`'s where `selected`, else a copy.
inline ::testing::AssertionResult InvertedWhere(const Picture &src, const Picture &out,
                                                const Selection &selected) {
  if (!out) return ::testing::AssertionFailure() << "no picture";
  if (out.width() != src.width() || out.height() != src.height() || out.depth() != src.depth())
    return ::testing::AssertionFailure() << "not the source's size and depth";
  for (int32_t y = 0; y < src.height(); ++y)
    for (int32_t x = 0; x < src.width(); ++x) {
      const Rgb want = selected(x, y) ? Negative(src.rgb(x, y)) : src.rgb(x, y);
      const Rgb got = out.rgb(x, y);
      if (!(got == want))
        return ::testing::AssertionFailure()
               << "pixel (" << x << ", " << y << "): (" << int{got.r} << ", " << int{got.g} << ", "
               << int{got.b} << "), want (" << int{want.r} << ", " << int{want.g} << ", "
               << int{want.b} << ")";
    }
  return ::testing::AssertionSuccess();
}

}  // namespace tinct::test
