// numpy arrays as the package takes and gives them, in and out of host
// pictures and the command's decoded images.
//
// Kinds: uint8 (h, w) grey, (h, w, 2) grey and alpha, (h, w, 3) RGB,
// (h, w, 4) RGB and alpha; bool (h, w) for one-bit pictures, True black.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "image/image.h"
#include "platform/host/host.h"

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

// A new host picture of `depth` holding the array's colour, made as the
// command makes one from a decoded file (calls::ToPicture): filled at 32 bits
// straight from the array's rows, then, for other depths, redrawn by the
// host's drawing rules. Empty when the host cannot make it.
host::Picture PictureOf(host::Host &host, const ArrayView &view, int depth);

// The alpha of a (h, w, 2) or (h, w, 4) array; empty for the others.
std::vector<uint8_t> AlphaOf(const ArrayView &view);

// The colour and alpha of an array as the codecs carry them; a one-bit
// array as grey, black 0 and white 255.
image::Image ImageOf(const ArrayView &view);

// The bytes of a new array. Large ones are mapped in huge pages: a fresh
// buffer costs a fault at its first touch of every page, and threads that
// fill their results at once would queue on the process's address space
// for each 4 KiB.
class Storage {
 public:
  explicit Storage(size_t bytes);  // uninitialised
  explicit Storage(std::vector<uint8_t> &&bytes);
  ~Storage();
  Storage(const Storage &) = delete;
  Storage &operator=(const Storage &) = delete;
  uint8_t *data() const { return data_; }

 private:
  std::vector<uint8_t> vector_;
  void *mapping_ = nullptr;
  size_t mapped_ = 0;
  uint8_t *data_ = nullptr;
};

// Pixels on their way to a new array.
struct Pixels {
  std::unique_ptr<Storage> storage;
  int32_t height = 0;
  int32_t width = 0;
  int channels = 0;
  bool oneBit = false;
};

// A picture's colour as the command writes it (grey for one and 8 bits, RGB
// for the others), with `alpha` (empty, or a byte a pixel) as a last
// channel; a one-bit picture without alpha as bool.
Pixels PixelsOf(const host::Picture &picture, const std::vector<uint8_t> &alpha);

// Takes a decoded image's colour, with its alpha as a last channel, and
// leaves the rest of it.
Pixels TakePixels(image::Image &image);

// A new array owning the pixels. Needs the GIL.
py::array ToArray(Pixels &&pixels);

}  // namespace tinct::python
