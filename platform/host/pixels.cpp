// The host's pixel layouts, one per depth:
//   32: four bytes, a byte with no colour, then red, green, blue;
//   24: a row starts with one unused byte, then red, green, blue per pixel, so
//       pixel x's channels are at row offsets 3x+1, 3x+2, 3x+3;
//   16: a big-endian word, an unused bit then 5 bits each of red, green, blue;
//    8: one grey byte, 0 black;
//    1: pixels from the most significant bit, a set bit black.
#include <stdexcept>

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

namespace {
uint8_t Expand5(unsigned v) { return static_cast<uint8_t>((v << 3) | (v >> 2)); }
}  // namespace

Rgb ReadPixel(const PictureData &p, int32_t x, int32_t y) {
  if (!p.gworld) return p.foreign(x, y);
  const uint8_t *row = TinctGWorldBytes(p.gworld) +
                       static_cast<ptrdiff_t>(y) * (*GetGWorldPixMap(p.gworld))->rowBytes;
  switch (p.depth) {
    case 32: {
      const uint8_t *px = row + 4 * static_cast<ptrdiff_t>(x);
      return {px[1], px[2], px[3]};
    }
    case 24: {
      const uint8_t *px = row + 3 * static_cast<ptrdiff_t>(x);
      return {px[1], px[2], px[3]};
    }
    case 16: {
      const uint8_t *px = row + 2 * static_cast<ptrdiff_t>(x);
      const unsigned word = (unsigned{px[0]} << 8) | px[1];
      return {Expand5((word >> 10) & 31), Expand5((word >> 5) & 31), Expand5(word & 31)};
    }
    case 8:
      return {row[x], row[x], row[x]};
    default: {
      const bool black = (row[x >> 3] >> (7 - (x & 7))) & 1;
      const uint8_t v = black ? 0 : 255;
      return {v, v, v};
    }
  }
}

void WritePixel(const PictureData &p, int32_t x, int32_t y, Rgb c) {
  if (!p.gworld) throw std::logic_error("a picture that is not a pixel map has no pixels to write");
  uint8_t *row = TinctGWorldBytes(p.gworld) +
                 static_cast<ptrdiff_t>(y) * (*GetGWorldPixMap(p.gworld))->rowBytes;
  const int32_t l = 299 * c.r + 587 * c.g + 114 * c.b;
  switch (p.depth) {
    case 32: {
      uint8_t *px = row + 4 * static_cast<ptrdiff_t>(x);
      px[1] = c.r, px[2] = c.g, px[3] = c.b;
      break;
    }
    case 24: {
      uint8_t *px = row + 3 * static_cast<ptrdiff_t>(x);
      px[1] = c.r, px[2] = c.g, px[3] = c.b;
      break;
    }
    case 16: {
      uint8_t *px = row + 2 * static_cast<ptrdiff_t>(x);
      const unsigned word = ((c.r >> 3u) << 10) | ((c.g >> 3u) << 5) | (c.b >> 3u);
      px[0] = static_cast<uint8_t>(word >> 8);
      px[1] = static_cast<uint8_t>(word);
      break;
    }
    case 8:
      row[x] = static_cast<uint8_t>((l + 500) / 1000);
      break;
    default: {
      const auto bit = static_cast<uint8_t>(0x80u >> (x & 7));
      if (l / 1000 < 128)
        row[x >> 3] = static_cast<uint8_t>(row[x >> 3] | bit);
      else
        row[x >> 3] = static_cast<uint8_t>(row[x >> 3] & ~bit);
      break;
    }
  }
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
