/*
 * Moves pixels between decoded images and host pictures, in both directions. On the way in,
 * LoadPicture decodes straight into a 32-bit host picture where it can, turns it upright if asked
 * and converts it to the wanted depth last. On the way out, ForOutput views or copies a result and
 * LikeInput brings it back to grey or one bit to match the input. An image holds its colours
 * either in its own `pixels` or in `outer`, rows borrowed from a host picture; code here has to
 * check which, and borrowed rows last only as long as their picture.
 */
#include "pictures.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "image/metadata.h"
#include "method_notes.h"

namespace tinct::calls {

// Fills a 32-bit picture first and leaves any other depth to the host's conversion. It reads
// image.pixels, so an image whose rows are in `outer` must not be passed. The result is null when
// the host cannot make the picture.
host::Picture ToPicture(host::Host &host, const image::Image &image, int depth) {
  host::Picture picture = host.newPicture(image.width, image.height, 32);
  if (!picture) return {};
  const size_t width = static_cast<size_t>(image.width);
  for (int32_t y = 0; y < image.height; ++y) {
    // Byte 0 of each pixel carries no colour and stays as the host made it.
    uint8_t *out = picture.row(y);
    const uint8_t *in = image.pixels.data() +
                        static_cast<size_t>(y) * width * static_cast<size_t>(image.channels);
    if (image.channels == 3) {
      for (size_t x = 0; x < width; ++x, out += 4, in += 3) std::memcpy(out + 1, in, 3);
    } else {
      // One grey byte is repeated as red, green and blue.
      for (size_t x = 0; x < width; ++x, out += 4, ++in) out[1] = out[2] = out[3] = *in;
    }
  }
  return depth == 32 ? picture : host.convert(picture, depth);
}

host::Picture LoadPicture(host::Host &host, const std::string &path,
                          const image::ReadLimits &limits, int depth, image::Image &image,
                          bool upright) {
  image::Decoder decoder(path, limits);
  return LoadPicture(host, decoder, path, depth, image, upright);
}

// Width and rows must not be negative, as they are cast to unsigned; 64-bit arithmetic keeps large
// pictures from overflowing. A row 10 pixels wide at one bit takes 2 bytes, rounded up to 4; one 5
// pixels wide at 24 bits takes 15, rounded up to 16.
uint64_t PictureBytes(int32_t width, int64_t rows, int depth) {
  // The host's rows: whole bytes, rounded up to 4.
  const uint64_t row = (static_cast<uint64_t>(width) * static_cast<uint64_t>(depth) + 7) / 8;
  return (row + 3) / 4 * 4 * static_cast<uint64_t>(rows);
}

// Packs one byte per pixel into one bit per pixel, any nonzero byte giving a set bit. It writes
// (width + 7) / 8 bytes to `out` and leaves the padding of a longer row alone.
void BoolsToOneBitRow(const uint8_t *in, uint8_t *out, size_t width) {
  static_assert(std::endian::native == std::endian::little, "byte i of a word is its bits 8i on");
  constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full, kHigh = 0x8080808080808080ull;
  size_t x = 0;
  for (; x + 8 <= width; x += 8) {
    uint64_t bytes;
    // Copied rather than read through a cast pointer, since `in` need not be aligned to 8 bytes.
    std::memcpy(&bytes, in + x, 8);
    // Each byte's top bit set where the byte is not 0 (its low seven bits
    // added to 0x7F carry into it, and none carries further), then moved
    // down to bit 0, and the eight bits gathered by one product: byte i's
    // bit lands on bit 63 - i, the first pixel the most significant.
    const uint64_t set = (((bytes & kLow7) + kLow7) | bytes) & kHigh;
    // With only byte 0 set, the shifted word is 1 and the product's top byte is 0x80, the leftmost
    // pixel; with only byte 7 set, it is 0x01.
    out[x / 8] = static_cast<uint8_t>(((set >> 7) * 0x8040201008040201ull) >> 56);
  }
  // The last one to seven pixels fill their byte from the top bit down, and its unused low bits
  // are 0: for a width of 10, pixels 8 and 9 become bits 7 and 6.
  if (x < width) {
    uint8_t last = 0;
    for (size_t i = 0; x + i < width; ++i)
      last |= static_cast<uint8_t>((in[x + i] != 0) << (7 - i));
    out[x / 8] = last;
  }
}

host::Picture LoadPicture(host::Host &host, image::Decoder &decoder, const std::string &path,
                          int depth, image::Image &image, bool upright) {
  const auto tooLarge = [&](int32_t width, int32_t height) {
    return image::ImageError(path + ": the host cannot hold a " + std::to_string(width) + "x" +
                             std::to_string(height) + " picture at " + Bits(depth));
  };
  host::Picture picture;
  // The decoder asks for rows once it knows the size. If it uses them, image.outer is set and the
  // pixels are already in `picture`; if not, they are in image.pixels and `picture` is replaced
  // further down.
  image = decoder.ReadWhole([&](int32_t width, int32_t height) {
    picture = host.newPicture(width, height, 32);
    if (!picture) throw tooLarge(width, height);
    return image::OuterRows{picture.row(0), static_cast<size_t>(picture.rowBytes())};
  });
  if (upright && image.orientation != 1) {
    if (image.outer) {
      // Rows decoded into a host picture are turned into another.
      const bool swap = image.orientation >= 5;
      // Orientations from 5 on swap the sides, so a 40x30 picture needs a new one of 30x40. The
      // image still has its stored sides here, as OrientRows expects.
      const int32_t w = swap ? image.height : image.width, h = swap ? image.width : image.height;
      host::Picture turned = host.newPicture(w, h, 32);
      if (!turned) throw tooLarge(w, h);
      image::OrientRows(picture.row(0), static_cast<size_t>(picture.rowBytes()), image.width,
                        image.height, 4, image.orientation, turned.row(0),
                        static_cast<size_t>(turned.rowBytes()));
      picture = turned;
      // The borrowed rows have to follow `picture` to the turned one, or they would still point
      // into the picture just given up.
      image.outer = {picture.row(0), static_cast<size_t>(picture.rowBytes())};
    }
    image::Orient(image);
  }
  if (!image.outer)
    picture = ToPicture(host, image, depth);
  else if (depth != 32)
    picture = host.convert(picture, depth);
  // Catches a failure of either route, ToPicture or convert, so a caller gets a picture or an
  // exception and no null.
  if (!picture) throw tooLarge(image.width, image.height);
  // After a conversion `picture` is no longer the 32-bit one that `outer` points into, and its
  // rows are not 4 bytes per pixel, so the view is dropped.
  if (depth != 32) image.outer = {};
  return picture;
}

std::vector<std::string> ReadReport(const std::string &path, const image::Image &image) {
  std::vector<std::string> lines;
  const std::string name = image::InputName(path);
  // Only the first defect is quoted and the others are counted: 2 defects add "(and 1 more
  // report)", 3 add "(and 2 more reports)".
  if (image.defects)
    lines.push_back("warning: " + name + ": decoded anyway: " + image.defect +
                    (image.defects > 1 ? " (and " + std::to_string(image.defects - 1) +
                                             " more report" + (image.defects > 2 ? "s)" : ")")
                                       : ""));
  if (image.reducedFrom16Bits)
    lines.push_back("note: " + name + ": 16-bit channels reduced to 8 bits");
  for (const std::string &n : image.notes) lines.push_back("note: " + name + ": " + n);
  return lines;
}

// At 32 bits the image borrows the picture's rows without a copy, so the picture must outlive it.
// Other depths are copied, because `outer` is read as 4-byte pixels.
image::Image ViewOf(const host::Picture &picture) {
  if (picture.depth() != 32) return FromPicture(picture);
  image::Image out;
  out.width = picture.width();
  out.height = picture.height();
  out.outer = {picture.row(0), static_cast<size_t>(picture.rowBytes())};
  return out;
}

image::Image FromPicture(const host::Picture &picture) {
  image::Image out;
  out.width = picture.width();
  out.height = picture.height();
  const int depth = picture.depth();
  out.channels = depth == 1 || depth == 8 ? 1 : 3;
  const size_t width = static_cast<size_t>(out.width);
  // Sized in full beforehand, so that `o` can run on from row to row without gaps: the image's
  // rows have no padding, unlike the host's.
  out.pixels.resize(width * static_cast<size_t>(out.height) * static_cast<size_t>(out.channels));
  uint8_t *o = out.pixels.data();
  for (int32_t y = 0; y < out.height; ++y) {
    const uint8_t *row = picture.row(y);
    switch (depth) {
      case 32:
        for (size_t x = 0; x < width; ++x, o += 3) std::memcpy(o, row + 4 * x + 1, 3);
        break;
      case 24:
        // A 24-bit row starts with one unused byte.
        std::memcpy(o, row + 1, 3 * width);
        o += 3 * width;
        break;
      case 8:
        std::memcpy(o, row, width);
        o += width;
        break;
      // The leftmost pixel is the top bit: pixel 10 is in byte 1, shifted down by 7 - 2 = 5.
      case 1:
        // A set bit is black.
        for (size_t x = 0; x < width; ++x) *o++ = (row[x >> 3] >> (7 - (x & 7))) & 1 ? 0 : 255;
        break;
      // Depths with no direct copy above, such as 16 bits, ask the host for each pixel's colour.
      default:
        for (int32_t x = 0; x < out.width; ++x, o += 3) {
          const host::Rgb c = picture.rgb(x, y);
          o[0] = c.r, o[1] = c.g, o[2] = c.b;
        }
        break;
    }
  }
  return out;
}

namespace {

// The red byte of row y's first pixel, in the outer picture's 4-byte pixels
// or the image's own 3-byte ones.
const uint8_t *ColourRow(const image::Image &image, int32_t y) {
  return image.outer
             ? image.outer.first + static_cast<size_t>(y) * image.outer.stride + 1
             : image.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(image.width) * 3;
}

// Stops at the first pixel whose channels differ; an image without pixels counts as colourless.
bool Colourless(const image::Image &image) {
  for (int32_t y = 0; y < image.height; ++y) {
    const uint8_t *p = ColourRow(image, y);
    const size_t step = image.outer ? 4 : 3;
    for (int32_t x = 0; x < image.width; ++x, p += step)
      if (p[0] != p[1] || p[1] != p[2]) return false;
  }
  return true;
}

// Takes the red byte alone, so it is meant for an image that passed Colourless. The grey goes into
// a new buffer because ColourRow may still be reading image.pixels, and a borrowed host picture is
// left unchanged.
void ToGrey(image::Image &image) {
  std::vector<uint8_t> grey(static_cast<size_t>(image.width) * static_cast<size_t>(image.height));
  uint8_t *o = grey.data();
  for (int32_t y = 0; y < image.height; ++y) {
    const uint8_t *p = ColourRow(image, y);
    const size_t step = image.outer ? 4 : 3;
    for (int32_t x = 0; x < image.width; ++x, p += step) *o++ = *p;
  }
  image.pixels = std::move(grey);
  // Readers prefer `outer` when it is set, so it has to be cleared for the new pixels to count.
  image.outer = {};
  image.channels = 1;
}

}  // namespace

void GreyIfColourless(image::Image &image) {
  // The channel test comes first because ColourRow assumes three bytes per pixel and would run
  // past the end of a grey image.
  if (image.channels == 3 && Colourless(image)) ToGrey(image);
}

// Transparency is inverted because black in a mask applies fully: alpha 255 gives 0, alpha 0 gives
// 255 and alpha 64 gives 191. The image needs one alpha byte per pixel; its colours are not read.
host::Picture MaskFromAlpha(host::Host &host, const image::Image &image) {
  host::Picture mask = host.newPicture(image.width, image.height, 32);
  if (!mask) return {};
  const uint8_t *a = image.alpha.data();
  for (int32_t y = 0; y < image.height; ++y) {
    uint8_t *row = mask.row(y);
    for (int32_t x = 0; x < image.width; ++x, row += 4, ++a)
      row[1] = row[2] = row[3] = static_cast<uint8_t>(255 - *a);
  }
  return mask;
}

// An empty alpha list counts as opaque.
bool Transparent(const std::vector<uint8_t> &alpha) {
  return !std::all_of(alpha.begin(), alpha.end(), [](uint8_t a) { return a == 255; });
}

// With `own` the image holds a copy and may outlive the picture; without it a 32-bit result is
// only a view. A one-bit result is already grey and returns before the comparison with the input.
image::Image ForOutput(const host::Picture &picture, const image::Image &input, bool own,
                       bool makesGrey) {
  image::Image out = own ? FromPicture(picture) : ViewOf(picture);
  if (picture.depth() == 1) {
    out.oneBit = true;  // FromPicture gives it as grey 0 and 255
    return out;
  }
  LikeInput(out, input, makesGrey);
  return out;
}

void LikeInput(image::Image &out, const image::Image &input, bool makesGrey) {
  // Grey has to come first, since the one-bit test below needs one channel. A single pixel other
  // than 0 or 255, say 128, then keeps the output at 8 bits.
  if (input.channels == 1 || makesGrey) GreyIfColourless(out);
  if (input.oneBit && out.channels == 1 && !out.oneBit)
    out.oneBit = std::all_of(out.pixels.begin(), out.pixels.end(),
                             [](uint8_t v) { return v == 0 || v == 255; });
}

void CarryMetadata(const image::Image &input, image::Image &out) {
  image::CopyMetadata(input, out);
}

// An explicit choice wins, then for JPEG output the input's own subsampling if it has one, then
// the writer's default.
image::Subsampling OutputSubsampling(image::Format format, std::optional<image::Subsampling> asked,
                                     const image::Image &input) {
  if (asked) return *asked;
  if (format == image::Format::Jpeg && input.subsampling) return *input.subsampling;
  return image::WriteOptions{}.subsampling;
}

}  // namespace tinct::calls
