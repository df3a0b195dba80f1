#include "png_filter.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace tinct::image::detail {
namespace {

// Each filter is a plain loop over bytes with no dependence between
// outputs, which the compiler turns into vector code; the first pixel's
// bytes have nothing to their left (taken as zero).
void Sub(const uint8_t *row, size_t bytes, size_t pixel, uint8_t *out) {
  const size_t lead = pixel < bytes ? pixel : bytes;
  std::memcpy(out, row, lead);
  for (size_t i = lead; i < bytes; ++i) out[i] = static_cast<uint8_t>(row[i] - row[i - pixel]);
}

void Up(const uint8_t *row, const uint8_t *above, size_t bytes, uint8_t *out) {
  for (size_t i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(row[i] - above[i]);
}

void Average(const uint8_t *row, const uint8_t *above, size_t bytes, size_t pixel, uint8_t *out) {
  const size_t lead = pixel < bytes ? pixel : bytes;
  for (size_t i = 0; i < lead; ++i) out[i] = static_cast<uint8_t>(row[i] - (above[i] >> 1));
  for (size_t i = lead; i < bytes; ++i)
    out[i] = static_cast<uint8_t>(row[i] - ((row[i - pixel] + above[i]) >> 1));
}

// The neighbour (left, above, above-left) nearest to left + above - above-left.
inline int PaethPredictor(int left, int up, int upLeft) {
  const int toLeft = std::abs(up - upLeft);
  const int toUp = std::abs(left - upLeft);
  const int toUpLeft = std::abs(left + up - 2 * upLeft);
  if (toLeft <= toUp && toLeft <= toUpLeft) return left;
  return toUp <= toUpLeft ? up : upLeft;
}

void Paeth(const uint8_t *row, const uint8_t *above, size_t bytes, size_t pixel, uint8_t *out) {
  const size_t lead = pixel < bytes ? pixel : bytes;
  // With nothing to the left the predictor is the byte above.
  for (size_t i = 0; i < lead; ++i) out[i] = static_cast<uint8_t>(row[i] - above[i]);
  for (size_t i = lead; i < bytes; ++i)
    out[i] =
        static_cast<uint8_t>(row[i] - PaethPredictor(row[i - pixel], above[i], above[i - pixel]));
}

// libpng's measure of how well a filtered row will compress: small values
// either side of zero are what deflate codes shortest.
uint64_t SignedMagnitude(const uint8_t *bytes, size_t count) {
  uint64_t sum = 0;
  for (size_t i = 0; i < count; ++i) sum += bytes[i] < 128 ? bytes[i] : 256u - bytes[i];
  return sum;
}

}  // namespace

void FilterRow(PngFilter filter, const uint8_t *row, const uint8_t *above, size_t bytes,
               size_t pixel, uint8_t *out) {
  out[0] = static_cast<uint8_t>(filter);
  uint8_t *const to = out + 1;
  switch (filter) {
    case PngFilter::None: std::memcpy(to, row, bytes); break;
    case PngFilter::Sub: Sub(row, bytes, pixel, to); break;
    case PngFilter::Up: Up(row, above, bytes, to); break;
    case PngFilter::Average: Average(row, above, bytes, pixel, to); break;
    case PngFilter::Paeth: Paeth(row, above, bytes, pixel, to); break;
  }
}

PngFilter FilterAdaptive(const uint8_t *row, const uint8_t *above, size_t bytes, size_t pixel,
                         uint8_t *out, uint8_t *scratch) {
  // The best so far stays in `out`; each other candidate is tried in scratch.
  PngFilter best = PngFilter::None;
  FilterRow(best, row, above, bytes, pixel, out);
  uint64_t least = SignedMagnitude(out + 1, bytes);
  for (PngFilter f : {PngFilter::Sub, PngFilter::Up, PngFilter::Average, PngFilter::Paeth}) {
    FilterRow(f, row, above, bytes, pixel, scratch);
    const uint64_t sum = SignedMagnitude(scratch + 1, bytes);
    if (sum < least) {
      least = sum;
      best = f;
      std::memcpy(out, scratch, bytes + 1);
    }
  }
  return best;
}

}  // namespace tinct::image::detail
