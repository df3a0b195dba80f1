#include "arrays.h"

#include <sys/mman.h>

#include <cstring>
#include <limits>
#include <string>

#include "calls/pictures.h"

namespace tinct::python {
namespace {

constexpr size_t kHugePage = size_t{2} << 20;

size_t CountOf(int32_t height, int32_t width) {
  return static_cast<size_t>(height) * static_cast<size_t>(width);
}

// Colour of `count` pixels `colour` bytes each, and a byte of alpha each,
// interleaved into `out`.
void Interleave(const uint8_t *colour, size_t bytes, const uint8_t *alpha, size_t count,
                uint8_t *out) {
  for (size_t i = 0; i < count; ++i, colour += bytes, out += bytes + 1) {
    std::memcpy(out, colour, bytes);
    out[bytes] = alpha[i];
  }
}

Pixels Interleaved(image::Image &image, const std::vector<uint8_t> &alpha, bool oneBit) {
  Pixels out;
  out.height = image.height;
  out.width = image.width;
  out.channels = image.channels;
  if (alpha.empty()) {
    if (oneBit && image.channels == 1) {
      out.oneBit = true;
      for (uint8_t &v : image.pixels) v = v == 0;
    }
    out.storage = std::make_unique<Storage>(std::move(image.pixels));
  } else {
    const size_t count = CountOf(image.height, image.width);
    out.channels = image.channels + 1;
    out.storage = std::make_unique<Storage>(count * static_cast<size_t>(out.channels));
    Interleave(image.pixels.data(), static_cast<size_t>(image.channels), alpha.data(), count,
               out.storage->data());
  }
  image.pixels = {};
  return out;
}

}  // namespace

ArrayView ViewOf(const py::array &array, const char *what) {
  const std::string name(what);
  const py::dtype dtype = array.dtype();
  const bool oneBit = dtype.kind() == 'b';
  if (!(oneBit || (dtype.kind() == 'u' && dtype.itemsize() == 1)))
    throw py::type_error(name +
                         ": expected an array of uint8 (or bool for a one-bit picture), not " +
                         dtype.attr("name").cast<std::string>());
  const py::ssize_t ndim = array.ndim();
  const bool shaped =
      oneBit ? ndim == 2 : ndim == 2 || (ndim == 3 && array.shape(2) >= 2 && array.shape(2) <= 4);
  if (!shaped) {
    std::string shape = "(";
    for (py::ssize_t i = 0; i < ndim; ++i)
      shape += (i ? ", " : "") + std::to_string(array.shape(i));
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
    throw py::value_error(
        name + ": the array is not C-contiguous (np.ascontiguousarray makes a copy that is)");
  ArrayView view;
  view.data = static_cast<const uint8_t *>(array.data());
  view.height = static_cast<int32_t>(height);
  view.width = static_cast<int32_t>(width);
  view.channels = ndim == 2 ? 1 : static_cast<int>(array.shape(2));
  view.oneBit = oneBit;
  return view;
}

host::Picture PictureOf(host::Host &host, const ArrayView &view, int depth) {
  host::Picture picture = host.newPicture(view.width, view.height, 32);
  if (!picture) return {};
  const size_t width = static_cast<size_t>(view.width);
  const size_t step = static_cast<size_t>(view.channels);
  for (int32_t y = 0; y < view.height; ++y) {
    // Byte 0 of each pixel carries no colour and stays as the host made it.
    uint8_t *out = picture.row(y);
    const uint8_t *in = view.data + static_cast<size_t>(y) * width * step;
    if (view.oneBit) {
      for (size_t x = 0; x < width; ++x, out += 4) out[1] = out[2] = out[3] = in[x] ? 0 : 255;
    } else if (view.channels >= 3) {
      for (size_t x = 0; x < width; ++x, out += 4, in += step) std::memcpy(out + 1, in, 3);
    } else {
      for (size_t x = 0; x < width; ++x, out += 4, in += step) out[1] = out[2] = out[3] = *in;
    }
  }
  return depth == 32 ? picture : host.convert(picture, depth);
}

std::vector<uint8_t> AlphaOf(const ArrayView &view) {
  if (view.channels != 2 && view.channels != 4) return {};
  const size_t count = CountOf(view.height, view.width);
  std::vector<uint8_t> alpha(count);
  const uint8_t *in = view.data + view.channels - 1;
  for (size_t i = 0; i < count; ++i, in += view.channels) alpha[i] = *in;
  return alpha;
}

image::Image ImageOf(const ArrayView &view) {
  image::Image out;
  out.width = view.width;
  out.height = view.height;
  const size_t count = CountOf(view.height, view.width);
  const size_t colour = view.channels >= 3 ? 3 : 1;
  out.channels = static_cast<int>(colour);
  if (view.oneBit) {
    out.pixels.resize(count);
    for (size_t i = 0; i < count; ++i) out.pixels[i] = view.data[i] ? 0 : 255;
    out.oneBit = true;  // written one bit a pixel, as the command writes a one-bit result
    return out;
  }
  out.pixels.resize(count * colour);
  if (static_cast<size_t>(view.channels) == colour) {
    std::memcpy(out.pixels.data(), view.data, count * colour);
    return out;
  }
  out.alpha = AlphaOf(view);
  const uint8_t *in = view.data;
  uint8_t *o = out.pixels.data();
  for (size_t i = 0; i < count; ++i, in += view.channels, o += colour) std::memcpy(o, in, colour);
  return out;
}

Storage::Storage(size_t bytes) {
  if (bytes >= kHugePage) {
    void *p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p != MAP_FAILED) {
      madvise(p, bytes, MADV_HUGEPAGE);
      mapping_ = p;
      mapped_ = bytes;
      data_ = static_cast<uint8_t *>(p);
      return;
    }
  }
  vector_.resize(bytes);
  data_ = vector_.data();
}

Storage::Storage(std::vector<uint8_t> &&bytes) : vector_(std::move(bytes)), data_(vector_.data()) {}

Storage::~Storage() {
  if (mapping_) munmap(mapping_, mapped_);
}

Pixels PixelsOf(const host::Picture &picture, const std::vector<uint8_t> &alpha) {
  if (picture.depth() != 32) {
    image::Image image = calls::FromPicture(picture);
    return Interleaved(image, alpha, picture.depth() == 1);
  }
  // The colour bytes 1 to 3 of each 32-bit pixel, packed: the common case,
  // without the copy that FromPicture would add.
  Pixels out;
  out.height = picture.height();
  out.width = picture.width();
  out.channels = alpha.empty() ? 3 : 4;
  const size_t width = static_cast<size_t>(out.width), channels = static_cast<size_t>(out.channels);
  out.storage = std::make_unique<Storage>(CountOf(out.height, out.width) * channels);
  uint8_t *o = out.storage->data();
  const uint8_t *a = alpha.data();
  for (int32_t y = 0; y < out.height; ++y) {
    const uint8_t *row = picture.row(y);
    if (alpha.empty()) {
      for (size_t x = 0; x < width; ++x, o += 3) std::memcpy(o, row + 4 * x + 1, 3);
    } else {
      for (size_t x = 0; x < width; ++x, o += 4) {
        std::memcpy(o, row + 4 * x + 1, 3);
        o[3] = *a++;
      }
    }
  }
  return out;
}

Pixels TakePixels(image::Image &image) {
  std::vector<uint8_t> alpha = std::move(image.alpha);
  image.alpha = {};
  return Interleaved(image, alpha, false);
}

py::array ToArray(Pixels &&pixels) {
  Storage *owned = pixels.storage.release();
  py::capsule owner(owned, [](void *p) { delete static_cast<Storage *>(p); });
  std::vector<py::ssize_t> shape = {pixels.height, pixels.width};
  if (pixels.channels > 1) shape.push_back(pixels.channels);
  const py::dtype dtype = pixels.oneBit ? py::dtype("bool") : py::dtype::of<uint8_t>();
  return py::array(dtype, shape, std::vector<py::ssize_t>{}, owned->data(), owner);
}

}  // namespace tinct::python
