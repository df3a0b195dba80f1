// numpy arrays as the package takes and gives them, in and out of host
// pictures and the command's decoded images.
//
// Kinds: uint8 (h, w) grey, (h, w, 2) grey and alpha, (h, w, 3) RGB,
// (h, w, 4) RGB and alpha; bool (h, w) for one-bit pictures, True black.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "image/image.h"
#include "platform/host/host.h"

namespace tinct::python {

namespace py = pybind11;

// An array's pixels, readable without the GIL while the array is kept alive:
// each row's pixels packed, the rows `rowStride` bytes apart (a crop's rows
// lie apart, a flipped array's backwards).
struct ArrayView {
  const uint8_t *data = nullptr;
  ptrdiff_t rowStride = 0;
  int32_t height = 0;
  int32_t width = 0;
  int channels = 0;  // 1 to 4; 1 for bool
  bool oneBit = false;

  const uint8_t *row(int32_t y) const { return data + static_cast<ptrdiff_t>(y) * rowStride; }
  bool hasAlpha() const { return channels == 2 || channels == 4; }
};

// Checks that an array is of one of the kinds; throws TypeError or
// ValueError whose message starts with `what`. Returns whether its rows can
// be read as they lie (see ArrayView); others (every other column, channels
// reversed, transposed, Fortran order) need a copy first. Needs the GIL.
bool CheckArray(const py::array &array, const char *what);

// The view of an array that CheckArray passed with rows as they lie. Needs the GIL.
ArrayView ViewOf(const py::array &array, const char *what);

// Rows `top` to `top + picture.height()` of the array into a 32-bit picture
// as wide, byte 0 of each pixel 0.
void FillPicture(const host::Picture &picture, const ArrayView &view, int32_t top);

// A new host picture of `depth` holding rows `top` to `top + rows` of the
// array (all of them by default), made as the command makes one from a
// decoded file (calls::ToPicture): filled at 32 bits straight from the
// array's rows, then, for other depths, redrawn by the host's drawing rules.
// Empty when the host cannot make it.
host::Picture PictureOf(host::Host &host, const ArrayView &view, int depth, int32_t top = 0,
                        int32_t rows = -1);

// The alpha of a (h, w, 2) or (h, w, 4) array; empty for the others.
std::vector<uint8_t> AlphaOf(const ArrayView &view);

// The colour and alpha of an array as the codecs carry them; a one-bit
// array as grey, black 0 and white 255.
image::Image ImageOf(const ArrayView &view);

// The bytes of a new array, uninitialised: every byte is written before
// numpy sees it. Large ones are reused (see storage.cpp). `lead` bytes
// before data() belong to the storage too, unseen by numpy: a 24-bit host
// picture over the array starts one byte before its pixels. data() is then
// on a cache line.
class Storage {
 public:
  explicit Storage(size_t bytes, size_t lead = 0);
  explicit Storage(std::vector<uint8_t> &&bytes);
  ~Storage();
  Storage(const Storage &) = delete;
  Storage &operator=(const Storage &) = delete;
  uint8_t *data() const { return data_; }

 private:
  std::vector<uint8_t> vector_;
  void *block_ = nullptr;  // malloc'ed
  void *mapping_ = nullptr;
  size_t mapped_ = 0;
  uint8_t *data_ = nullptr;
};

// Raises malloc's thresholds once, at module load, to where its own
// adjustment takes them after the first large buffer is freed: a result or
// a host picture below 32 MiB then comes from the heap and goes back to it,
// rather than costing a fresh mapping and a fault for each of its pages on
// every call.
void KeepResultsInTheHeap();

// Pixels on their way to a new array.
struct Pixels {
  std::unique_ptr<Storage> storage;
  int32_t height = 0;
  int32_t width = 0;
  int channels = 0;
  bool oneBit = false;

  uint8_t *row(int32_t y) const {
    return storage->data() +
           static_cast<size_t>(y) * static_cast<size_t>(width) * static_cast<size_t>(channels);
  }
};

// Room for a `height` x `width` result of a picture of `depth`: its colour
// as the command writes it (grey for one and 8 bits, RGB for the others),
// with alpha as a last channel when `alpha`; a one-bit picture without
// alpha as bool. With `leadByte`, the byte before the first row is the
// storage's own (see Storage).
Pixels NewPixels(int32_t height, int32_t width, int depth, bool alpha, bool leadByte = false);

// A picture's rows into rows `top` to `top + picture.height()` of `out`,
// which NewPixels made for its depth and width; the alpha from the same
// rows of `alpha` (null for none).
void PutRows(const host::Picture &picture, const ArrayView *alpha, int32_t top, Pixels &out);

// A picture's colour with the alpha of `alpha` (null for none; as high and
// wide as the picture) as a last channel.
Pixels PixelsOf(const host::Picture &picture, const ArrayView *alpha);

// Takes a decoded image's colour, with its alpha as a last channel, and
// leaves the rest of it.
Pixels TakePixels(image::Image &image);

// A new array owning the pixels. Needs the GIL.
py::array ToArray(Pixels &&pixels);

}  // namespace tinct::python
