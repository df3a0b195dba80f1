/*
 * Cuts a mask into strips that match those of the picture it covers. MaskStrip copies rows out of
 * a mask already in memory, while MaskRows decodes the file forward, with `next_` marking how far
 * it has got. Strip and Finish both advance through ReadTo, so strips must be asked for from the
 * top down without gaps, and Finish comes last.
 */
#include "mask_rows.h"

#include <algorithm>
#include <cstring>

#include "call_context.h"
#include "calls/pictures.h"
#include "strips.h"

namespace tinct::cli {

host::Picture MaskStrip(host::Host &host, const host::Picture &mask, int32_t top, int32_t rows,
                        int32_t height, const std::string &path) {
  const int32_t made = mask.height() < height ? rows - 1 : rows;
  host::Picture strip = host.newPicture(mask.width(), made, mask.depth());
  if (!strip)
    throw image::ImageError(path + ": the host cannot hold a " + SizeOf(mask.width(), made) +
                            " strip of a mask");
  // The mask may end inside or above the strip. With 100 mask rows and 63 rows made, top 64 copies
  // 36 rows, and top 128 copies none because 100 - 128 is negative.
  const int32_t copied = std::clamp(mask.height() - top, 0, made);
  // The two pictures may pad their rows differently, so the shorter length keeps the copy inside
  // both.
  const auto bytes = static_cast<size_t>(std::min(mask.rowBytes(), strip.rowBytes()));
  for (int32_t y = 0; y < copied; ++y) std::memcpy(strip.row(y), mask.row(top + y), bytes);
  return strip;
}

MaskRows::MaskRows(host::Host &host, const Argument &argument, const Globals &globals)
    : host_(host), path_(argument.file), bits_(argument.bits),
      decoder_(argument.file, LimitsOf(globals)) {}

// ReadTo decodes rows and changes their depth, but applies no colour profile and no turning. A
// mask that needs either has to be read whole; orientation 1 means the rows are already upright.
bool MaskRows::streams(const Globals &globals) const {
  const image::Image &h = decoder_.header();
  return decoder_.banded() && !(globals.toSrgb && !h.icc.empty()) &&
         !(globals.autoOrient && h.orientation != 1);
}

// Counts three 32-bit bands, one band at the mask's own depth and the decoder's working memory.
double MaskRows::bytes(double rows) const {
  return Bytes(header().width, rows, 32) * 3 + Bytes(header().width, rows, bits_) +
         static_cast<double>(decoder_.workingBytes());
}

// `top` must equal `next_`, since the rows come from wherever the last read stopped. Rows of a
// mask that is too short are still read, which keeps the decoder in step with the picture.
host::Picture MaskRows::Strip(int32_t top, int32_t rows, int32_t height, const std::string &name) {
  const host::Picture got = ReadTo(std::min(top + rows, header().height));
  const int32_t made = header().height < height ? rows - 1 : rows;
  host::Picture strip = host_.newPicture(header().width, made, bits_);
  if (!strip)
    throw image::ImageError(name + ": the host cannot hold a " + SizeOf(header().width, made) +
                            " strip of a mask");
  if (got) {
    const auto bytes = static_cast<size_t>(std::min(got.rowBytes(), strip.rowBytes()));
    for (int32_t y = 0; y < std::min(made, got.height()); ++y)
      std::memcpy(strip.row(y), got.row(y), bytes);
  }
  return strip;
}

void MaskRows::Finish(Console &console) {
  // Goes on in bands of at most 64 rows to bound memory: from row 100 of 200 it reads to 164, then
  // to 200. The pictures made on the way are dropped.
  while (next_ < header().height && !decoder_.exhausted())
    ReadTo(std::min(next_ + 64, header().height));
  image::Image trailer;
  decoder_.Finish(trailer);
  NoteDecoded(console, path_, trailer);
}

host::Picture MaskRows::ReadTo(int32_t end) {
  if (end <= next_) return {};
  const int32_t rows = end - next_;
  const std::string name = image::InputName(path_);
  image::Image band;
  band.width = header().width;
  band.height = rows;
  host::Picture rgb;
  // A decoder that can write to outer rows fills the host picture directly. Otherwise the pixels
  // land in `band` and ToPicture copies them over after the read.
  if (decoder_.outerRows()) {
    rgb = host_.newPicture(band.width, rows, 32);
    if (!rgb) throw image::ImageError(name + ": the host cannot hold a strip of it");
    band.outer = {rgb.row(0), static_cast<size_t>(rgb.rowBytes())};
  }
  decoder_.Read(band);
  // Moved only after Read returns, so a read that throws does not count its rows as read.
  next_ = end;
  if (!band.outer) rgb = calls::ToPicture(host_, band, 32);
  host::Picture picture = bits_ == 32 || !rgb ? rgb : host_.convert(rgb, bits_);
  if (!picture) throw image::ImageError(name + ": the host cannot hold a strip of it");
  return picture;
}

}  // namespace tinct::cli
