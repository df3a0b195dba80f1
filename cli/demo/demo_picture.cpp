// The built-in test picture: something for every effect to show on, in
// bands from top to bottom: ramps, a hue wheel beside skin and grey patches,
// and lines one pixel apart.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include "drawing.h"

namespace tinct::cli::demo {

using image::Image;
namespace {

struct Rgb {
  int r, g, b;
};

// Full-value HSV with hue in 0..1535 (six sectors of 256) and saturation in 0..255.
Rgb Hue(int hue, int saturation) {
  const int f = hue & 255;
  const int rise = saturation * f / 255, fall = saturation * (255 - f) / 255;
  const int low = 255 - saturation;
  const int c = saturation;
  Rgb p{};
  switch ((hue >> 8) % 6) {
    case 0: p = {c, rise, 0}; break;
    case 1: p = {fall, c, 0}; break;
    case 2: p = {0, c, rise}; break;
    case 3: p = {0, fall, c}; break;
    case 4: p = {rise, 0, c}; break;
    default: p = {c, 0, fall}; break;
  }
  return {p.r + low, p.g + low, p.b + low};
}

// Light to dark skin tones, then greys from black to white.
constexpr Rgb kPatches[2][6] = {
    {{255, 224, 196},
     {241, 194, 153},
     {224, 172, 125},
     {198, 134, 90},
     {141, 85, 54},
     {92, 55, 38}},
    {{0, 0, 0}, {51, 51, 51}, {102, 102, 102}, {153, 153, 153}, {204, 204, 204}, {255, 255, 255}},
};

class Painter {
 public:
  Painter(int32_t width, int32_t height) : w_(width), h_(height) {}

  Rgb At(int32_t x, int32_t y) const {
    const int32_t ramps = h_ / 3, lines = h_ - h_ / 6;
    if (y < ramps) return Ramp(x, y * 6 / std::max(1, ramps));
    if (y >= lines) return Lines(x, y);
    return x < w_ / 2 ? Wheel(x, y - ramps, lines - ramps)
                      : Patch(x - w_ / 2, y - ramps, lines - ramps);
  }

 private:
  // Six stripes: a smooth grey ramp, a 16-step grey ramp, red, green, blue, the hues.
  Rgb Ramp(int32_t x, int32_t stripe) const {
    const int v = static_cast<int>(int64_t{x} * 255 / std::max(1, w_ - 1));
    switch (stripe) {
      case 0: return {v, v, v};
      case 1: {
        const int s = v / 16 * 17;
        return {s, s, s};
      }
      case 2: return {v, 0, 0};
      case 3: return {0, v, 0};
      case 4: return {0, 0, v};
      default: return Hue(static_cast<int>(int64_t{x} * 1535 / std::max(1, w_ - 1)), 255);
    }
  }

  // Hue by angle, saturation by distance from the centre, on a vertical grey ramp.
  Rgb Wheel(int32_t x, int32_t y, int32_t bandHeight) const {
    const double cx = w_ / 4.0, cy = bandHeight / 2.0;
    const double radius = std::max(1.0, std::min(cx, cy) - 4);
    const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
    const double distance = std::hypot(dx, dy);
    if (distance > radius) {
      const int v = 64 + static_cast<int>(int64_t{y} * 128 / std::max(1, bandHeight));
      return {v, v, v};
    }
    const double turn = (std::atan2(dy, dx) + std::numbers::pi) / (2 * std::numbers::pi);
    return Hue(std::min(1535, static_cast<int>(turn * 1536)),
               std::min(255, static_cast<int>(distance / radius * 256)));
  }

  // Two rows of six patches on mid grey, with a border of eight pixels or less.
  Rgb Patch(int32_t x, int32_t y, int32_t bandHeight) const {
    const int32_t width = std::max(1, w_ - w_ / 2);
    const int32_t column = static_cast<int32_t>(int64_t{x} * 6 / width);
    const int32_t row = static_cast<int32_t>(int64_t{y} * 2 / std::max(1, bandHeight));
    const int32_t inX = x - column * width / 6, inY = y - row * bandHeight / 2;
    const int32_t border = std::min(8, std::min(width / 24, bandHeight / 8));
    if (inX < border || inY < border) return {128, 128, 128};
    return kPatches[std::min(row, 1)][std::min(column, 5)];
  }

  // Vertical lines, horizontal lines and a checkerboard, each one pixel wide,
  // then vertical lines two pixels wide: the cases that resampling and
  // per-pixel errors show on at once.
  Rgb Lines(int32_t x, int32_t y) const {
    const int32_t part = static_cast<int32_t>(int64_t{x} * 4 / std::max(1, w_));
    bool on = false;
    switch (part) {
      case 0: on = x % 2 == 0; break;
      case 1: on = y % 2 == 0; break;
      case 2: on = (x + y) % 2 == 0; break;
      default: on = x / 2 % 2 == 0; break;
    }
    return on ? Rgb{255, 255, 255} : Rgb{0, 0, 0};
  }

  int32_t w_, h_;
};

}  // namespace

Image DemoPicture(int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) throw std::invalid_argument("demo picture needs a positive size");
  if (static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > image::ReadLimits{}.maxPixels)
    throw std::invalid_argument("demo picture larger than the pixel limit");
  Image image;
  image.width = width;
  image.height = height;
  image.channels = 3;
  image.pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
  const Painter painter(width, height);
  uint8_t *out = image.pixels.data();
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const Rgb p = painter.At(x, y);
      *out++ = static_cast<uint8_t>(p.r);
      *out++ = static_cast<uint8_t>(p.g);
      *out++ = static_cast<uint8_t>(p.b);
    }
  }
  return image;
}

}  // namespace tinct::cli::demo
