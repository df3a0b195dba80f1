// Rows and single pixels of the host's pictures, by the layouts of layouts.h.
#include <algorithm>
#include <stdexcept>

#include "layouts.h"
#include "objects.h"

namespace tinct::host {

// For 10 pixels: 2 bytes at depth 1, 31 at depth 24 with its leading byte. Worked in 64 bits, so a
// large width cannot overflow.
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

// Ten 24-bit pixels take 30 bytes, so the last blue, at offset 30, falls on the next row's unused
// first byte.
int64_t TightRowBytes(int32_t width, int32_t depth) {
  return depth == 24 ? 3 * int64_t{width} : MinimalRowBytes(width, depth);
}

uint8_t *RowOf(const PictureData &p, int32_t y) {
  return TinctGWorldBytes(p.gworld) +
         static_cast<ptrdiff_t>(y) * (*GetGWorldPixMap(p.gworld))->rowBytes;
}

// With tight rows of 30 bytes and a reach of 31, the second-last row has 60 bytes of room and is
// used in place; the last has 30 and is copied.
RowWindow::RowWindow(const PictureData &p, int32_t y, int64_t reach) : row_(RowOf(p, y)), room_(0) {
  const int64_t room = int64_t{p.height - y} * (*GetGWorldPixMap(p.gworld))->rowBytes;
  if (room >= reach) return;
  room_ = static_cast<size_t>(room);
  copy_.assign(static_cast<size_t>(reach), 0);
  std::copy_n(row_, room_, copy_.data());
}

void RowWindow::Store() const {
  if (!copy_.empty()) std::copy_n(copy_.data(), room_, row_);
}

Rgb ReadPixel(const PictureData &p, int32_t x, int32_t y) {
  if (!p.gworld) return p.foreign(x, y);
  Rgb c;
  WithLayout(p.depth, [&](auto layout) {
    RowWindow row(p, y, layout.Reach(x));
    c = layout.Read(row.bytes(), x);
  });
  return c;
}

void WritePixel(const PictureData &p, int32_t x, int32_t y, Rgb c) {
  if (!p.gworld) throw std::logic_error("a picture that is not a pixel map has no pixels to write");
  WithLayout(p.depth, [&](auto layout) {
    RowWindow row(p, y, layout.Reach(x));
    layout.Write(row.bytes(), x, c);
    // Without this, a write to a copied row would be lost.
    row.Store();
  });
}

}  // namespace tinct::host
