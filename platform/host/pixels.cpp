// Reading and writing single pixels of the host's pictures, by the layouts of
// layouts.h.
#include <stdexcept>

#include "layouts.h"
#include "objects.h"

namespace tinct::host {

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

namespace {
const PictureData &DataOf(const Picture &p) {
  if (!p) throw Error("nil picture");
  return *PictureOf(reinterpret_cast<const ObjectHeader *>(p.get()));
}
}  // namespace

int32_t Picture::pictureType() const { return DataOf(*this).pictureType; }
int32_t Picture::width() const { return DataOf(*this).width; }
int32_t Picture::height() const { return DataOf(*this).height; }
int32_t Picture::depth() const {
  const PictureData &d = DataOf(*this);
  return d.gworld ? (*GetGWorldPixMap(d.gworld))->pixelSize : d.depth;
}
int32_t Picture::rowBytes() const {
  const PictureData &d = DataOf(*this);
  return d.gworld ? (*GetGWorldPixMap(d.gworld))->rowBytes : 0;
}
uint8_t *Picture::row(int32_t y) const {
  const PictureData &d = DataOf(*this);
  if (!d.gworld || y < 0 || y >= d.height) throw Error("no such row");
  return TinctGWorldBytes(d.gworld) + static_cast<ptrdiff_t>(y) * rowBytes();
}

Rgb Picture::rgb(int32_t x, int32_t y) const {
  const PictureData &d = DataOf(*this);
  if (x < 0 || y < 0 || x >= d.width || y >= d.height) throw Error("pixel outside the picture");
  return ReadPixel(d, x, y);
}

void Picture::setRgb(int32_t x, int32_t y, Rgb c) const {
  const PictureData &d = DataOf(*this);
  if (x < 0 || y < 0 || x >= d.width || y >= d.height) throw Error("pixel outside the picture");
  WritePixel(d, x, y, c);
}

void Picture::fill(const std::function<Rgb(int32_t, int32_t)> &colour) const {
  const PictureData &d = DataOf(*this);
  for (int32_t y = 0; y < d.height; ++y)
    for (int32_t x = 0; x < d.width; ++x) WritePixel(d, x, y, colour(x, y));
}

}  // namespace tinct::host
