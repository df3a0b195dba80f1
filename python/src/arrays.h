// numpy arrays as the package takes and gives them, in and out of the
// command's decoded images.
//
// Kinds: uint8 (h, w) grey, (h, w, 2) grey and alpha, (h, w, 3) RGB,
// (h, w, 4) RGB and alpha; bool (h, w) for one-bit pictures, True black.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <vector>

#include "cli/image/image.h"

namespace tinct::python {

namespace py = pybind11;

// An array's pixels, readable without the GIL while the array is kept alive.
struct ArrayView {
  const uint8_t *data = nullptr;
  int32_t height = 0;
  int32_t width = 0;
  int channels = 0;  // 1 to 4; 1 for bool
  bool oneBit = false;
};

// Checks an array of one of the kinds; throws TypeError or ValueError whose
// message starts with `what`. Needs the GIL.
ArrayView ViewOf(const py::array &array, const char *what);

// The colour (grey or RGB) and alpha of an array as the codecs carry them; a
// one-bit array as grey, black 0 and white 255.
image::Image ImageOf(const ArrayView &view);

// Pixels on their way to a new array.
struct Pixels {
  std::vector<uint8_t> data;
  int32_t height = 0;
  int32_t width = 0;
  int channels = 0;
  bool oneBit = false;
};

// Takes an image's colour, with its alpha as a last channel, and leaves the
// rest of it; with `oneBit` (and no alpha), grey 0 becomes True and anything
// else False.
Pixels TakePixels(image::Image &image, bool oneBit);

// A new array owning the pixels. Needs the GIL.
py::array ToArray(Pixels &&pixels);

}  // namespace tinct::python
