#include "copied_rows.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace tinct::python {
namespace {

// Methods whose result pixel is a function of the source pixel's colour
// alone, the same at 24 and 32 bits, and which write red, green and blue of
// every pixel of the picture they return. Their 24-bit rows, even copied in
// and out, cost less than the conversions to and from 32 bits (on a 640 x
// 480 array with gaps between its rows, Sepia 72 to 76 us a call against 97
// to 117, GrayScale 67 to 71 against 91 to 110).
constexpr std::array<std::string_view, 3> kPixelMethods = {"InvertPicture", "GrayScale", "Sepia"};

// A row of w pixels: the lead byte, 3 w colour bytes, then padding to a
// whole word, so that the last row's last blue byte lies inside the buffer.
size_t RowBytes(int32_t width) { return (3 * static_cast<size_t>(width) + 1 + 3) / 4 * 4; }

// One thread's buffers, grown to the widest and highest strip it has made;
// their bytes beyond the colour bytes are zero from the start and never
// written by the copies.
struct Buffers {
  int32_t width = 0;
  int32_t rows = 0;
  std::vector<uint8_t> in, out;

  void Fit(int32_t w, int32_t h) {
    if (w == width && h <= rows) return;
    rows = std::max(h, w == width ? rows : 0);
    width = w;
    in.assign(RowBytes(w) * static_cast<size_t>(rows), 0);
    out.assign(in.size(), 0);
  }
};

thread_local Buffers tBuffers;

}  // namespace

RowPath PathOf(const calls::Signature &s, const CallInput &in) {
  if (s.mainPicture < 0 ||
      std::find(kPixelMethods.begin(), kPixelMethods.end(), s.name()) == kPixelMethods.end())
    return RowPath::Converted;
  const auto main = static_cast<size_t>(s.mainPicture);
  const calls::Argument &picture = in.args[main];
  if (picture.kind != calls::Argument::Picture || (picture.bits != 24 && picture.bits != 32))
    return RowPath::Converted;
  const ArrayView &view = in.pictures[main];
  if (view.channels != 3 || view.oneBit) return RowPath::Converted;
  // A row's length must fit the host's 32 bits.
  if (int64_t{view.width} * 3 + 4 > INT32_MAX) return RowPath::Converted;
  for (size_t i = 0; i < in.args.size(); ++i) {
    if (i == main) continue;
    if (in.args[i].kind == calls::Argument::Picture || in.args[i].kind == calls::Argument::Progress)
      return RowPath::Converted;
  }
  const bool follow = view.height == 1 || view.rowStride == 3 * static_cast<ptrdiff_t>(view.width);
  return follow ? RowPath::Wrapped : RowPath::Copied;
}

Lending::Lending(host::Host &host, const host::LentPixels &lent)
    : host_(host), pixels_(lent.pixels) {
  host.lendNewPicture(lent);
}

Lending::~Lending() {
  if (!taken_) host_.lendNewPicture({});
}

bool Lending::Returned(const host::Picture &result) {
  taken_ = result && result.row(0) == pixels_;
  return taken_;
}

host::Picture CopiedStrip::In(host::Host &host, const ArrayView &view, int32_t top, int32_t rows) {
  Buffers &b = tBuffers;
  b.Fit(view.width, rows);
  const size_t rowBytes = RowBytes(view.width), bytes = 3 * static_cast<size_t>(view.width);
  for (int32_t y = 0; y < rows; ++y)
    std::memcpy(b.in.data() + static_cast<size_t>(y) * rowBytes + 1, view.row(top + y), bytes);
  host::PictureOptions options;
  options.rowBytes = static_cast<int32_t>(rowBytes);
  options.pixels = b.in.data();
  return host.newPicture(view.width, rows, 24, options);
}

host::LentPixels CopiedStrip::Output(int32_t width, int32_t rows) {
  return {tBuffers.out.data(), width, rows, 24, static_cast<int32_t>(RowBytes(width))};
}

void CopiedStrip::Out(const host::Picture &result, int32_t top, Pixels &out) {
  const size_t bytes = 3 * static_cast<size_t>(out.width);
  for (int32_t y = 0; y < result.height(); ++y)
    std::memcpy(out.row(top + y), result.row(y) + 1, bytes);
}

}  // namespace tinct::python
