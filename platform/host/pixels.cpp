// Rows and single pixels of the host's pictures, by the layouts of layouts.h.
#include <stdexcept>

#include "layouts.h"
#include "objects.h"

namespace tinct::host {

// The width is widened to 64 bits first, so 4 * w cannot overflow for a large picture. One-bit
// rows round up to whole bytes: 9 pixels give (9 + 7) / 8 = 2.
int64_t MinimalRowBytes(int32_t width, int32_t depth) {
  const int64_t w = width;
  switch (depth) {
    case 1: return (w + 7) / 8;
    case 8: return w;
    case 16: return 2 * w;
    case 24: return 3 * w + 1;
    default: return 4 * w;
  }
}

// The picture must have a world, since the pixel map handle is dereferenced here; ReadPixel and
// WritePixel test for that first.
uint8_t *RowOf(const PictureData &p, int32_t y) {
  return TinctGWorldBytes(p.gworld) +
         static_cast<ptrdiff_t>(y) * (*GetGWorldPixMap(p.gworld))->rowBytes;
}

Rgb ReadPixel(const PictureData &p, int32_t x, int32_t y) {
  if (!p.gworld) return p.foreign(x, y);
  Rgb c;
  WithLayout(p.depth, [&](auto layout) { c = layout.Read(RowOf(p, y), x); });
  return c;
}

void WritePixel(const PictureData &p, int32_t x, int32_t y, Rgb c) {
  if (!p.gworld) throw std::logic_error("a picture that is not a pixel map has no pixels to write");
  WithLayout(p.depth, [&](auto layout) { layout.Write(RowOf(p, y), x, c); });
}

}  // namespace tinct::host
