#include "arrays.h"

#include <cstring>
#include <limits>
#include <memory>
#include <string>

namespace tinct::python {

ArrayView ViewOf(const py::array &array, const char *what) {
  const std::string name(what);
  const py::dtype dtype = array.dtype();
  const bool oneBit = dtype.kind() == 'b';
  if (!(oneBit || (dtype.kind() == 'u' && dtype.itemsize() == 1)))
    throw py::type_error(name + ": expected an array of uint8 (or bool for a one-bit picture), not " +
                         dtype.attr("name").cast<std::string>());
  const py::ssize_t ndim = array.ndim();
  const bool shaped = oneBit ? ndim == 2
                             : ndim == 2 || (ndim == 3 && array.shape(2) >= 2 && array.shape(2) <= 4);
  if (!shaped) {
    std::string shape = "(";
    for (py::ssize_t i = 0; i < ndim; ++i) shape += (i ? ", " : "") + std::to_string(array.shape(i));
    shape += ndim == 1 ? ",)" : ")";
    throw py::value_error(name + ": expected shape " +
                          (oneBit ? std::string("(h, w) for a bool array")
                                  : std::string("(h, w), (h, w, 2), (h, w, 3) or (h, w, 4)")) +
                          ", not " + shape);
  }
  const py::ssize_t height = array.shape(0), width = array.shape(1);
  constexpr py::ssize_t kMaxSide = std::numeric_limits<int32_t>::max();
  if (height < 1 || width < 1 || height > kMaxSide || width > kMaxSide)
    throw py::value_error(name + ": a picture is 1 to 2147483647 pixels a side, not " +
                          std::to_string(height) + " x " + std::to_string(width));
  if (!(array.flags() & py::array::c_style))
    throw py::value_error(name + ": the array is not C-contiguous (np.ascontiguousarray makes a copy that is)");
  ArrayView view;
  view.data = static_cast<const uint8_t *>(array.data());
  view.height = static_cast<int32_t>(height);
  view.width = static_cast<int32_t>(width);
  view.channels = ndim == 2 ? 1 : static_cast<int>(array.shape(2));
  view.oneBit = oneBit;
  return view;
}

image::Image ImageOf(const ArrayView &view) {
  image::Image out;
  out.width = view.width;
  out.height = view.height;
  const size_t count = static_cast<size_t>(view.width) * static_cast<size_t>(view.height);
  const int colour = view.channels >= 3 ? 3 : 1;
  out.channels = colour;
  if (view.oneBit) {
    out.pixels.resize(count);
    for (size_t i = 0; i < count; ++i) out.pixels[i] = view.data[i] ? 0 : 255;
    return out;
  }
  if (view.channels == colour) {
    out.pixels.assign(view.data, view.data + count * static_cast<size_t>(colour));
    return out;
  }
  out.pixels.resize(count * static_cast<size_t>(colour));
  out.alpha.resize(count);
  const uint8_t *in = view.data;
  uint8_t *o = out.pixels.data();
  for (size_t i = 0; i < count; ++i, in += view.channels, o += colour) {
    std::memcpy(o, in, static_cast<size_t>(colour));
    out.alpha[i] = in[colour];
  }
  return out;
}

Pixels TakePixels(image::Image &image, bool oneBit) {
  Pixels out;
  out.height = image.height;
  out.width = image.width;
  const size_t count = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
  if (image.alpha.empty()) {
    out.channels = image.channels;
    out.data = std::move(image.pixels);
    image.pixels = {};
    if (oneBit && image.channels == 1) {
      out.oneBit = true;
      for (uint8_t &v : out.data) v = v == 0;
    }
    return out;
  }
  out.channels = image.channels + 1;
  out.data.resize(count * static_cast<size_t>(out.channels));
  const uint8_t *in = image.pixels.data();
  uint8_t *o = out.data.data();
  const size_t colour = static_cast<size_t>(image.channels);
  for (size_t i = 0; i < count; ++i, in += colour, o += colour + 1) {
    std::memcpy(o, in, colour);
    o[colour] = image.alpha[i];
  }
  image.pixels = {};
  image.alpha = {};
  return out;
}

py::array ToArray(Pixels &&pixels) {
  auto *owned = new std::vector<uint8_t>(std::move(pixels.data));
  py::capsule owner(owned, [](void *p) { delete static_cast<std::vector<uint8_t> *>(p); });
  std::vector<py::ssize_t> shape = {pixels.height, pixels.width};
  if (pixels.channels > 1) shape.push_back(pixels.channels);
  const py::dtype dtype = pixels.oneBit ? py::dtype("bool") : py::dtype::of<uint8_t>();
  return py::array(dtype, shape, {}, owned->data(), owner);
}

}  // namespace tinct::python
