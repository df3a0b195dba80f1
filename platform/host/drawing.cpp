// The host's drawing of one picture into another. Every depth is read as
// red, green and blue and written by the target's layout (see pixels.cpp):
// to one bit, black where (299 R + 587 G + 114 B) / 1000 < 128; to 8 bits, the
// rounded luma; to 16 bits, each channel's top 5 bits.
#include "objects.h"

namespace tinct::host {

void DrawPicture(const PictureData &source, const PictureData &target, int32_t left, int32_t top,
                 int32_t right, int32_t bottom) {
  if (!target.gworld || right <= left || bottom <= top) return;
  const int64_t w = int64_t{right} - left, h = int64_t{bottom} - top;
  const int32_t x0 = left < 0 ? 0 : left, y0 = top < 0 ? 0 : top;
  const int32_t x1 = right < target.width ? right : target.width;
  const int32_t y1 = bottom < target.height ? bottom : target.height;
  for (int32_t y = y0; y < y1; ++y) {
    const auto sy = static_cast<int32_t>((y - top) * int64_t{source.height} / h);
    for (int32_t x = x0; x < x1; ++x) {
      const auto sx = static_cast<int32_t>((x - left) * int64_t{source.width} / w);
      WritePixel(target, x, y, ReadPixel(source, sx, sy));
    }
  }
}

}  // namespace tinct::host
