/*
 * Moves pixels between Python arrays and the host's pictures or the library's images. Going in, an
 * array is checked and then described by a view that points into its own memory; the view's rows
 * are drawn into a picture, packed as one-bit rows, or copied out into an image with its alpha
 * apart. Going out, a result is allocated at its full size, filled from a picture at a given row
 * offset, and its storage handed to the array, which frees it. Views own nothing, so the array
 * must outlive them.
 */
#include "arrays.h"

#include <cstring>
#include <limits>
#include <string>

#include "calls/pictures.h"
#include "pixel_rows.h"

namespace tinct::python {
namespace {

// Both sides are widened before the product, since 65536 x 65536 would already overflow int32_t.
size_t CountOf(int32_t height, int32_t width) {
  return static_cast<size_t>(height) * static_cast<size_t>(width);
}

// Results this large are written past the caches, as the kernels write
// their outputs from the same size on.
constexpr size_t kStreamedResultBytes = size_t{4} << 20;

// Written as Python writes a tuple: one dimension gives "(5,)", two give "(4, 5)".
std::string ShapeText(const py::array &array) {
  std::string shape = "(";
  for (py::ssize_t i = 0; i < array.ndim(); ++i)
    shape += (i ? ", " : "") + std::to_string(array.shape(i));
  return shape + (array.ndim() == 1 ? ",)" : ")");
}

// Each pixel's channels next to each other and each row's pixels too; the
// rows may lie anywhere.
bool RowsAsTheyLie(const py::array &array) {
  // Strides count bytes, which equal elements here as each element is one byte. Reading shape(2)
  // relies on the two or three dimensions CheckArray has already established.
  const py::ssize_t channels = array.ndim() == 2 ? 1 : array.shape(2);
  // A picture one pixel wide never steps to a next pixel, so its stride there may be anything.
  // Otherwise a[::2] passes, as only rows are skipped, while a[:, ::2] does not.
  if (array.shape(1) > 1 && array.strides(1) != channels) return false;
  return array.ndim() == 2 || channels == 1 || array.strides(2) == 1;
}

// Colour of `count` pixels `colour` bytes each, and a byte of alpha each,
// interleaved into `out`.
void Interleave(const uint8_t *colour, size_t bytes, const uint8_t *alpha, size_t alphaStep,
                size_t count, uint8_t *out) {
  for (size_t i = 0; i < count; ++i, colour += bytes, out += bytes + 1) {
    std::memcpy(out, colour, bytes);
    // A step of 1 reads a separate alpha plane; a step of the view's channel count reads the alpha
    // out of interleaved pixels.
    out[bytes] = alpha[i * alphaStep];
  }
}

// Rows of a picture of another depth than 32 bits, through the command's
// own reading of its layout.
void PutOtherRows(const host::Picture &picture, const ArrayView *alpha, int32_t top, Pixels &out) {
  const image::Image image = calls::FromPicture(picture);
  const size_t width = static_cast<size_t>(image.width);
  const size_t colour = static_cast<size_t>(image.channels);
  for (int32_t y = 0; y < image.height; ++y) {
    const uint8_t *in = image.pixels.data() + static_cast<size_t>(y) * width * colour;
    uint8_t *o = out.row(top + y);
    if (alpha) {
      // Alpha is the last channel: for four channels the first one is at offset 3 and the rest
      // follow every 4 bytes.
      const uint8_t *a = alpha->row(top + y) + alpha->channels - 1;
      Interleave(in, colour, a, static_cast<size_t>(alpha->channels), width, o);
    } else if (out.oneBit) {
      // True stands for black, the same sense in which ImageOf turns true into 0.
      for (size_t x = 0; x < width; ++x) o[x] = in[x] == 0;
    } else {
      std::memcpy(o, in, width * colour);
    }
  }
}

}  // namespace

// Throws for an array that cannot be a picture at all; returns false for one that could be, but
// whose pixels are not packed within each row, so that the caller can copy it first.
bool CheckArray(const py::array &array, const char *what) {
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
  if (!shaped)
    throw py::value_error(name + ": expected shape " +
                          (oneBit ? std::string("(h, w) for a bool array")
                                  : std::string("(h, w), (h, w, 2), (h, w, 3) or (h, w, 4)")) +
                          ", not " + ShapeText(array));
  const py::ssize_t height = array.shape(0), width = array.shape(1);
  constexpr py::ssize_t kMaxSide = std::numeric_limits<int32_t>::max();
  // Rejects empty arrays too, and keeps both sides within int32_t so that the casts in ViewOf lose
  // nothing.
  if (height < 1 || width < 1 || height > kMaxSide || width > kMaxSide)
    throw py::value_error(name + ": a picture is 1 to 2147483647 pixels a side, not " +
                          std::to_string(height) + " x " + std::to_string(width));
  return RowsAsTheyLie(array);
}

ArrayView ViewOf(const py::array &array, const char *what) {
  if (!CheckArray(array, what))
    throw py::value_error(std::string(what) + ": the array's rows must be copied first");
  ArrayView view;
  view.data = static_cast<const uint8_t *>(array.data());
  // May be negative, for an array flipped top to bottom; data is then still the first row's
  // address.
  view.rowStride = array.strides(0);
  view.height = static_cast<int32_t>(array.shape(0));
  view.width = static_cast<int32_t>(array.shape(1));
  view.channels = array.ndim() == 2 ? 1 : static_cast<int>(array.shape(2));
  view.oneBit = array.dtype().kind() == 'b';
  return view;
}

// Row 0 of the picture takes row `top` of the view, so the view must reach down to top +
// picture.height() and the picture must be as wide as the view.
void FillPicture(const host::Picture &picture, const ArrayView &view, int32_t top) {
  const size_t width = static_cast<size_t>(view.width);
  for (int32_t y = 0; y < picture.height(); ++y)
    ToPictureRow(view.row(top + y), view.channels, view.oneBit, picture.row(y), width);
}

host::Picture PictureOf(host::Host &host, const ArrayView &view, int depth, int32_t top,
                        int32_t rows) {
  // Negative `rows` means the view's full height, which stays inside the view only when top is 0.
  const int32_t height = rows < 0 ? view.height : rows;
  if (view.oneBit && depth == 1) {
    // Bools made at one bit are packed straight into the picture: the same
    // bits as a 32-bit picture of black and white drawn at one bit.
    host::Picture bits = host.newPicture(view.width, height, 1);
    if (!bits) return {};
    for (int32_t y = 0; y < height; ++y)
      calls::BoolsToOneBitRow(view.row(top + y), bits.row(y), static_cast<size_t>(view.width));
    return bits;
  }
  host::Picture picture = host.newPicture(view.width, height, 32);
  // An empty picture tells the caller that none could be made.
  if (!picture) return {};
  FillPicture(picture, view, top);
  return depth == 32 ? picture : host.convert(picture, depth);
}

std::vector<uint8_t> AlphaOf(const ArrayView &view) {
  if (!view.hasAlpha()) return {};
  const size_t width = static_cast<size_t>(view.width);
  const size_t step = static_cast<size_t>(view.channels);
  std::vector<uint8_t> alpha(CountOf(view.height, view.width));
  uint8_t *out = alpha.data();
  for (int32_t y = 0; y < view.height; ++y) {
    // Starts on the first pixel's last channel, then steps a whole pixel at a time.
    const uint8_t *in = view.row(y) + step - 1;
    for (size_t x = 0; x < width; ++x, in += step) *out++ = *in;
  }
  return alpha;
}

image::Image ImageOf(const ArrayView &view) {
  image::Image out;
  out.width = view.width;
  out.height = view.height;
  const size_t width = static_cast<size_t>(view.width);
  // Grey with alpha (2 channels) keeps 1 colour byte and four channels keep 3; the alpha goes to
  // its own plane.
  const size_t colour = view.channels >= 3 ? 3 : 1;
  const size_t step = static_cast<size_t>(view.channels);
  out.channels = static_cast<int>(colour);
  out.pixels.resize(CountOf(view.height, view.width) * colour);
  out.alpha = AlphaOf(view);
  uint8_t *o = out.pixels.data();
  for (int32_t y = 0; y < view.height; ++y, o += width * colour) {
    const uint8_t *in = view.row(y);
    // Must be tested before the plain copy: a bool view also has step equal to colour, and its 0
    // and 1 would be copied as two near-black greys.
    if (view.oneBit) {
      for (size_t x = 0; x < width; ++x) o[x] = in[x] ? 0 : 255;
    } else if (step == colour) {
      std::memcpy(o, in, width * colour);
    } else {
      for (size_t x = 0; x < width; ++x) std::memcpy(o + x * colour, in + x * step, colour);
    }
  }
  out.oneBit = view.oneBit;  // written one bit a pixel, as the command writes a one-bit result
  return out;
}

Pixels NewPixels(int32_t height, int32_t width, int depth, bool alpha, bool leadByte) {
  Pixels out;
  out.height = height;
  out.width = width;
  out.channels = (depth == 1 || depth == 8 ? 1 : 3) + (alpha ? 1 : 0);
  // With alpha a one-bit result becomes two uint8 channels, since a bool cannot hold alpha's 256
  // levels.
  out.oneBit = depth == 1 && !alpha;
  out.storage = std::make_unique<Storage>(
      CountOf(height, width) * static_cast<size_t>(out.channels), leadByte ? 1 : 0);
  return out;
}

void PutRows(const host::Picture &picture, const ArrayView *alpha, int32_t top, Pixels &out) {
  if (picture.depth() != 32) return PutOtherRows(picture, alpha, top, out);
  const size_t width = static_cast<size_t>(out.width);
  // Judged by the whole result, not by this picture, so strips put into one result all choose
  // alike. At three channels 1200 x 1200 is 4320000 bytes, above the 4194304 limit; 1000 x 1000 is
  // below it.
  const bool stream = CountOf(out.height, out.width) * static_cast<size_t>(out.channels) >=
                      kStreamedResultBytes;
  for (int32_t y = 0; y < picture.height(); ++y) {
    const uint8_t *a = alpha ? alpha->row(top + y) + alpha->channels - 1 : nullptr;
    FromPictureRow(picture.row(y), out.row(top + y), width, a,
                   alpha ? static_cast<size_t>(alpha->channels) : 0, stream);
  }
}

Pixels PixelsOf(const host::Picture &picture, const ArrayView *alpha) {
  Pixels out = NewPixels(picture.height(), picture.width(), picture.depth(), alpha != nullptr);
  PutRows(picture, alpha, 0, out);
  return out;
}

Pixels TakePixels(image::Image &image) {
  Pixels out;
  out.height = image.height;
  out.width = image.width;
  out.channels = image.channels;
  if (image.alpha.empty()) {
    // Without alpha the buffer itself moves and no pixel is copied; with alpha a new one is
    // needed, as each pixel grows by a byte.
    out.storage = std::make_unique<Storage>(std::move(image.pixels));
  } else {
    out.channels = image.channels + 1;
    out.storage = std::make_unique<Storage>(CountOf(image.height, image.width) *
                                            static_cast<size_t>(out.channels));
    Interleave(image.pixels.data(), static_cast<size_t>(image.channels), image.alpha.data(), 1,
               CountOf(image.height, image.width), out.storage->data());
  }
  // The image is left without pixels or alpha on both paths, so it must not be read as a picture
  // afterwards.
  image.pixels = {};
  image.alpha = {};
  return out;
}

py::array ToArray(Pixels &&pixels) {
  Storage *owned = pixels.storage.release();
  // The capsule now owns the storage and deletes it once the last array that refers to it is gone.
  py::capsule owner(owned, [](void *p) { delete static_cast<Storage *>(p); });
  std::vector<py::ssize_t> shape = {pixels.height, pixels.width};
  // One channel gives (h, w) rather than (h, w, 1), a shape CheckArray would refuse.
  if (pixels.channels > 1) shape.push_back(pixels.channels);
  const py::dtype dtype = pixels.oneBit ? py::dtype("bool") : py::dtype::of<uint8_t>();
  // Passing an owner makes the array use the storage in place instead of copying it; empty strides
  // mean tightly packed rows.
  return py::array(dtype, shape, std::vector<py::ssize_t>{}, owned->data(), owner);
}

}  // namespace tinct::python
