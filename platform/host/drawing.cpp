// The host's drawing of one picture into another. Whole rows are converted by
// a loop made for the pair of depths, so a picture-sized draw costs a few
// loads and stores per pixel, and the pairs met most take the row loops of
// fast_rows.h when a draw is not scaled; pictures that are not pixel maps are
// read a row at a time into colours first. The last row of a tight picture
// goes through a copy (RowWindow), so the loops never reach past a buffer.
#include <cstdint>
#include <utility>
#include <vector>

#include "fast_rows.h"
#include "layouts.h"
#include "objects.h"

namespace tinct::host {
namespace {

// Colours already read from a picture that is not a pixel map, one per target
// column, laid out as a pseudo-layout so that the row loops serve it too.
struct ColourRow {
  static Rgb Read(const uint8_t *row, ptrdiff_t x) { return reinterpret_cast<const Rgb *>(row)[x]; }
};

// Converts target columns x0..x1-1 of one row. Source column = sx0 + (x - x0),
// or columns[x - x0] when the drawing is scaled.
using RowFn = void (*)(const uint8_t *src, uint8_t *dst, int32_t x0, int32_t x1, int32_t sx0,
                       const int32_t *columns);

template <class Source, class Target>
void ConvertRow(const uint8_t *src, uint8_t *dst, int32_t x0, int32_t x1, int32_t sx0,
                const int32_t *columns) {
  if (columns) {
    for (int32_t x = x0; x < x1; ++x) Target::Write(dst, x, Source::Read(src, columns[x - x0]));
  } else {
    for (int32_t x = x0, sx = sx0; x < x1; ++x, ++sx) Target::Write(dst, x, Source::Read(src, sx));
  }
}

// The row loop for a source depth (0: a ColourRow) and a target depth, or
// null for a depth the host does not know.
template <class Target>
RowFn RowFor(int32_t sourceDepth) {
  if (sourceDepth == 0) return &ConvertRow<ColourRow, Target>;
  RowFn fn = nullptr;
  WithLayout(sourceDepth, [&](auto source) { fn = &ConvertRow<decltype(source), Target>; });
  return fn;
}

RowFn RowFor(int32_t sourceDepth, int32_t targetDepth) {
  RowFn fn = nullptr;
  WithLayout(targetDepth, [&](auto target) { fn = RowFor<decltype(target)>(sourceDepth); });
  return fn;
}

// Nearest source coordinate of target coordinate t for a draw of `drawn`
// pixels starting at `origin`; t - origin lies in [0, drawn).
int32_t SourceCoord(int32_t t, int32_t origin, int32_t sourceSize, int64_t drawn) {
  return static_cast<int32_t>((int64_t{t} - origin) * sourceSize / drawn);
}

// Whether two pixel maps' buffers share a byte. The whole-row loops take
// each row in passes, which would see what an earlier pass wrote where the
// rows overlap; the per-pixel loop's order is the rule there.
bool Overlap(const PictureData &a, const PictureData &b) {
  auto span = [](const PictureData &p) {
    const auto first = reinterpret_cast<uintptr_t>(RowOf(p, 0));
    const auto bytes = static_cast<uintptr_t>(p.height) *
                       static_cast<uintptr_t>((*GetGWorldPixMap(p.gworld))->rowBytes);
    return std::pair{first, first + bytes};
  };
  const auto [aFirst, aEnd] = span(a);
  const auto [bFirst, bEnd] = span(b);
  return aFirst < bEnd && bFirst < aEnd;
}

}  // namespace

void DrawPicture(const PictureData &source, const PictureData &target, int32_t left, int32_t top,
                 int32_t right, int32_t bottom) {
  if (!target.gworld || right <= left || bottom <= top) return;
  const int64_t w = int64_t{right} - left, h = int64_t{bottom} - top;
  const int32_t x0 = left < 0 ? 0 : left, y0 = top < 0 ? 0 : top;
  const int32_t x1 = right < target.width ? right : target.width;
  const int32_t y1 = bottom < target.height ? bottom : target.height;
  if (x0 >= x1 || y0 >= y1) return;

  const bool foreign = !source.gworld;
  const RowFn row = RowFor(foreign ? 0 : source.depth, target.depth);
  if (!row) return;
  const bool scaledX = w != source.width, scaledY = h != source.height;
  const FastRowFn fast = foreign || scaledX || Overlap(source, target)
                             ? nullptr
                             : FastRowFor(source.depth, target.depth);
  std::vector<int32_t> columns;
  if (scaledX || foreign) {
    columns.resize(static_cast<size_t>(x1 - x0));
    for (int32_t x = x0; x < x1; ++x) {
      const int32_t sx = scaledX ? SourceCoord(x, left, source.width, w) : x - left;
      columns[static_cast<size_t>(x - x0)] = sx;
    }
  }
  std::vector<Rgb> colours(foreign ? columns.size() : 0);
  const int64_t targetReach = MinimalRowBytes(target.width, target.depth);
  for (int32_t y = y0; y < y1; ++y) {
    const int32_t sy = scaledY ? SourceCoord(y, top, source.height, h) : y - top;
    RowWindow dst(target, y, targetReach);
    if (foreign) {
      for (size_t i = 0; i < columns.size(); ++i) colours[i] = source.foreign(columns[i], sy);
      row(reinterpret_cast<const uint8_t *>(colours.data()), dst.bytes(), x0, x1, 0, nullptr);
    } else {
      RowWindow src(source, sy, MinimalRowBytes(source.width, source.depth));
      if (fast)
        fast(src.bytes(), dst.bytes(), x0, x1, x0 - left);
      else
        row(src.bytes(), dst.bytes(), x0, x1, x0 - left, scaledX ? columns.data() : nullptr);
    }
    dst.Store();
  }
}

void DrawPicture(const Picture &source, const Picture &target, int32_t left, int32_t top,
                 int32_t right, int32_t bottom) {
  DrawPicture(DataOf(source), DataOf(target), left, top, right, bottom);
}

void DrawRowByPixel(const uint8_t *src, int32_t sourceDepth, uint8_t *dst, int32_t targetDepth,
                    int32_t x0, int32_t x1, int32_t sx0) {
  if (const RowFn row = RowFor(sourceDepth, targetDepth)) row(src, dst, x0, x1, sx0, nullptr);
}

bool DrawRowWhole(const uint8_t *src, int32_t sourceDepth, uint8_t *dst, int32_t targetDepth,
                  int32_t x0, int32_t x1, int32_t sx0) {
  const FastRowFn fast = FastRowFor(sourceDepth, targetDepth);
  if (fast) fast(src, dst, x0, x1, sx0);
  return fast != nullptr;
}

}  // namespace tinct::host
