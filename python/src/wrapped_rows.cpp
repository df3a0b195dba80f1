/*
 * Lends array memory to the host as 24-bit pictures starting one byte early, with the last pixel
 * going through a small buffer whose result is copied back after the method has run.
 */
#include "wrapped_rows.h"

#include <cstring>

namespace tinct::python {
namespace {

// Width 5 gives 15 bytes, so a row's lead byte is the previous row's last blue byte.
int32_t RowBytes(int32_t width) { return 3 * width; }

}  // namespace

host::Picture WrappedStrip::In(host::Host &host, const ArrayView &view, int32_t top, int32_t rows) {
  host::PictureOptions options;
  options.rowBytes = RowBytes(view.width);
  // The source is only ever read: the method writes its own new picture.
  options.pixels = const_cast<uint8_t *>(view.row(top)) - 1;
  return host.newPicture(view.width, rows, 24, options);
}

host::LentPixels WrappedStrip::Output(Pixels &out, int32_t top, int32_t rows) {
  // Starting one byte back puts pixel x's colours, at picture offset 3x + 1, on array offset 3x.
  return {out.row(top) - 1, out.width, rows, 24, RowBytes(out.width)};
}

LastPixel::LastPixel(const ArrayView &view, int32_t y) {
  in_[0] = 0;
  std::memcpy(in_ + 1, view.row(y) + 3 * (static_cast<size_t>(view.width) - 1), 3);
}

host::Picture LastPixel::In(host::Host &host) {
  host::PictureOptions options;
  options.rowBytes = sizeof in_;
  options.pixels = in_;
  return host.newPicture(1, 1, 24, options);
}

host::LentPixels LastPixel::Output() { return {out_, 1, 1, 24, sizeof out_}; }

// Call this after the method has filled Output's pixels; until then out_ holds zeros and the pixel
// would turn black.
void LastPixel::Out(int32_t y, Pixels &out) const {
  std::memcpy(out.row(y) + 3 * (static_cast<size_t>(out.width) - 1), out_ + 1, 3);
}

}  // namespace tinct::python
