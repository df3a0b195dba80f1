// Strips made over the arrays' own memory. An RGB array whose rows follow
// one another is, from the byte before its first pixel, a 24-bit host
// picture whose rows are 3 x width bytes apart; the method never touches a
// row's lead byte, so the byte before the array is never read, and the
// result is made over the result array's memory from the byte before it,
// which that array's storage holds for it (NewPixels with a lead byte).
//
// Such a picture's buffer is height x 3 x width bytes from the lead byte,
// one short of its last pixel's blue byte: the method leaves that pixel to
// what lies inside (its red and green from a blue read as 0), so it is
// called again on that pixel alone, in a padded picture of its own.
#pragma once

#include <cstdint>

#include "arrays.h"
#include "platform/host/host.h"

namespace tinct::python {

class WrappedStrip {
 public:
  // A 24-bit picture over rows `top` to `top + rows` of the array.
  static host::Picture In(host::Host &host, const ArrayView &view, int32_t top, int32_t rows);

  // The same rows of `out` (NewPixels at 24 bits with a lead byte), for the
  // method's result.
  static host::LentPixels Output(Pixels &out, int32_t top, int32_t rows);
};

// The last pixel of row `y` of the array, in a one-pixel picture padded to
// a whole word, and its result likewise.
class LastPixel {
 public:
  LastPixel(const ArrayView &view, int32_t y);
  host::Picture In(host::Host &host);
  host::LentPixels Output();
  // The result's colour bytes into the last pixel of row `y` of `out`.
  void Out(int32_t y, Pixels &out) const;

 private:
  uint8_t in_[4];
  uint8_t out_[4] = {0, 0, 0, 0};
};

}  // namespace tinct::python
