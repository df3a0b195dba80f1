// Blend calls through the host, and the pictures and checks its tests share.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "harness.h"

namespace tinct::test {

// A pattern unlike Pattern, so that a fill pixel taken from the wrong place,
// or a source pixel left where the fill belongs, shows.
inline Rgb FillPattern(int32_t x, int32_t y) {
  return {static_cast<uint8_t>(x * 13 + y * 5 + 91), static_cast<uint8_t>(251 - x * 3 - y * 7),
          static_cast<uint8_t>(x * y + 17)};
}

struct XY {
  int32_t x, y;
};

// Source columns left..right-1 and rows top..bottom-1.
struct Area {
  int32_t left, top, right, bottom;
  bool contains(int32_t x, int32_t y) const {
    return x >= left && x < right && y >= top && y < bottom;
  }
};
inline constexpr Area kNowhere{0, 0, 0, 0};

class BlendTest : public PluginTest {
 protected:
  Picture Blend(const Picture &src, const Picture &fill, double opacity, Value mask = nullptr,
                Value location = nullptr, Value size = nullptr, Value progress = nullptr) {
    return host->callPicture("Blend", {src, fill, opacity, mask, location, size, progress});
  }

  Picture MakeFill(int32_t width, int32_t height, int32_t depth, PictureOptions options = {}) {
    Picture p = Make(width, height, depth, options);
    if (p) p.fill(FillPattern);
    return p;
  }

  // A host Point, or nil.
  Object PointOrNil(std::optional<XY> p) { return p ? host->newPoint(p->x, p->y) : Object(); }

  // Compares every pixel of `out` with `expected(x, y)`.
  static ::testing::AssertionResult Matches(const Picture &out,
                                            const std::function<Rgb(int32_t, int32_t)> &expected) {
    if (!out) return ::testing::AssertionFailure() << "nil result";
    for (int32_t y = 0; y < out.height(); ++y)
      for (int32_t x = 0; x < out.width(); ++x) {
        const Rgb got = out.rgb(x, y), want = expected(x, y);
        if (!(got == want))
          return ::testing::AssertionFailure()
                 << "pixel (" << x << ", " << y << "): (" << int{got.r} << ", " << int{got.g}
                 << ", " << int{got.b} << "), expected (" << int{want.r} << ", " << int{want.g}
                 << ", " << int{want.b} << ")";
      }
    return ::testing::AssertionSuccess();
  }

  // What an opacity-1 blend gives: inside `area` where `selected` holds, the
  // fill pixel lying there when the fill's corner is at `at`; the source
  // everywhere else.
  static std::function<Rgb(int32_t, int32_t)> Placed(
      const Picture &src, const Picture &fill, XY at, Area area,
      std::function<bool(int32_t u, int32_t v)> selected = nullptr) {
    return [=](int32_t x, int32_t y) {
      if (area.contains(x, y)) {
        const auto u = static_cast<int32_t>(int64_t{x} - at.x);
        const auto v = static_cast<int32_t>(int64_t{y} - at.y);
        if (!selected || selected(u, v)) return fill.rgb(u, v);
      }
      return src.rgb(x, y);
    };
  }
};

}  // namespace tinct::test
