/*
 * Moves pixels between decoded images, which are tightly packed, and host pictures, whose 32-bit
 * pixels hold their colour in bytes 1 to 3. Loading lets the decoder write straight into a 32-bit
 * host picture where it can and otherwise copies its pixels over; conversion to another depth
 * comes last. The other way, a 32-bit picture is lent out as a view and other depths are unpacked
 * into a new buffer.
 */
#include "pictures.h"

#include <cstring>

namespace tinct::cli {

host::Picture ToPicture(host::Host &host, const image::Image &image, int depth) {
  host::Picture picture = host.newPicture(image.width, image.height, 32);
  if (!picture) return {};
  const size_t width = static_cast<size_t>(image.width);
  for (int32_t y = 0; y < image.height; ++y) {
    // Byte 0 of each pixel carries no colour and stays as the host made it.
    uint8_t *out = picture.row(y);
    // Source rows follow each other without padding, so the offset comes from the width and
    // channels, not from the picture's row length.
    const uint8_t *in = image.pixels.data() + static_cast<size_t>(y) * width * static_cast<size_t>(image.channels);
    if (image.channels == 3) {
      for (size_t x = 0; x < width; ++x, out += 4, in += 3) std::memcpy(out + 1, in, 3);
    } else {
      for (size_t x = 0; x < width; ++x, out += 4, ++in) out[1] = out[2] = out[3] = *in;
    }
  }
  return depth == 32 ? picture : host.convert(picture, depth);
}

host::Picture LoadPicture(host::Host &host, const std::string &path, const image::ReadLimits &limits,
                          int depth, image::Image &image) {
  image::Decoder decoder(path, limits);
  return LoadPicture(host, decoder, path, depth, image);
}

// A row 5 pixels wide at 24 bits is 120 bits, so 15 bytes, rounded up to 16.
uint64_t PictureBytes(int32_t width, int64_t rows, int depth) {
  // The host's rows: whole bytes, rounded up to 4.
  const uint64_t row = (static_cast<uint64_t>(width) * static_cast<uint64_t>(depth) + 7) / 8;
  return (row + 3) / 4 * 4 * static_cast<uint64_t>(rows);
}

host::Picture LoadPicture(host::Host &host, image::Decoder &decoder, const std::string &path, int depth,
                          image::Image &image) {
  const auto tooLarge = [&](int32_t width, int32_t height) {
    return image::ImageError(path + ": the host cannot hold a " + std::to_string(width) + "x" +
                             std::to_string(height) + " picture at " + std::to_string(depth) +
                             " bits");
  };
  host::Picture picture;
  image = decoder.ReadWhole([&](int32_t width, int32_t height) {
    picture = host.newPicture(width, height, 32);
    if (!picture) throw tooLarge(width, height);
    return image::OuterRows{picture.row(0), static_cast<size_t>(picture.rowBytes())};
  });
  // Without outer rows the decoder kept the pixels in the image itself, so the picture made in the
  // callback is replaced.
  if (!image.outer) picture = ToPicture(host, image, depth);
  else if (depth != 32) picture = host.convert(picture, depth);
  if (!picture) throw tooLarge(image.width, image.height);
  // The rows pointed into the 32-bit picture that the conversion replaced. At 32 bits they stay,
  // and point into the returned picture.
  if (depth != 32) image.outer = {};
  return picture;
}

// At 32 bits the result borrows the picture's rows, so the picture must outlive it; at other
// depths it owns its pixels.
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
      // The bytes are taken as grey levels directly, with no colour lookup.
      case 8:
        std::memcpy(o, row, width);
        o += width;
        break;
      // The leftmost pixel is the top bit: x = 10 is in byte 1, shifted down by 7 - 2 = 5.
      case 1:
        // A set bit is black.
        for (size_t x = 0; x < width; ++x)
          *o++ = (row[x >> 3] >> (7 - (x & 7))) & 1 ? 0 : 255;
        break;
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

}  // namespace tinct::cli
