// cli/image/image.h — decoded pictures for the command line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tinct::image {

// Colour rows that live outside an Image (in a host picture): 4-byte pixels,
// byte 0 carrying no colour, then red, green, blue. Decoding and encoding
// straight from such rows spares a copy of the whole picture each way.
struct OuterRows {
  uint8_t *first = nullptr;  // row 0
  size_t stride = 0;         // bytes from one row to the next
  explicit operator bool() const { return first != nullptr; }
};

// A decoded picture: 8-bit channels, red-green-blue interleaved (or one grey
// channel), with optional alpha and the metadata carried to the output.
struct Image {
  int32_t width = 0;
  int32_t height = 0;
  int channels = 3;              // 1 (grey) or 3 (RGB)
  std::vector<uint8_t> pixels;   // width * height * channels; empty when `outer` holds them
  OuterRows outer;               // RGB only; the owner keeps the rows alive
  std::vector<uint8_t> alpha;    // width * height, or empty when opaque
  std::vector<uint8_t> icc;      // ICC profile, or empty
  std::vector<uint8_t> exif;     // EXIF block (without the "Exif\0\0" APP1 prefix), or empty
  bool reducedFrom16Bits = false;
};

// Why a file could not be read or written; what() names the file and the reason.
class ImageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ReadLimits {
  uint64_t maxPixels = 268435456;  // refused from the header, before any pixel memory is taken
};

enum class Format { Png, Jpeg };
// By extension (.png, .jpg, .jpeg; case-insensitive); nothing for others.
std::optional<Format> FormatOf(const std::string &path);

// Reads a PNG (every colour type and bit depth; 16-bit reduced to 8, palettes and
// low bit depths expanded, tRNS turned into alpha) or a JPEG (grey or colour),
// sniffed by content, not by name. A truncated or corrupt file throws.
//
// `rowsFor`, when given, is asked once the size is known for rows to decode
// into, if the file is one that arrives as opaque 8-bit RGB (a colour JPEG;
// an RGB or palette PNG without transparency); it may throw. Rows returned
// are filled (byte 0 of each pixel with a constant) and named in `outer`;
// empty rows mean decoding into `pixels` as for other files.
using RowsFor = std::function<OuterRows(int32_t width, int32_t height)>;
Image Read(const std::string &path, const ReadLimits &limits = {}, const RowsFor &rowsFor = {});

struct WriteOptions {
  int jpegQuality = 90;     // 1..100
  int pngCompression = 1;   // zlib level 0..9; fast by default
};

// Writes through a temporary file beside `path`, renamed into place only when
// complete: a failure leaves no file at `path`. PNG: grey or RGB, with alpha
// when present; ICC as iCCP, EXIF as eXIf. JPEG: grey or RGB (alpha dropped),
// ICC as APP2 chunks, EXIF as APP1.
void Write(const std::string &path, const Image &image, Format format,
           const WriteOptions &options = {});

// The built-in test picture (gradients, a hue wheel, skin-like and grey
// patches, fine lines), at least 1024 x 768.
Image DemoPicture(int32_t width = 1024, int32_t height = 768);

// All images side by side in a grid, each captioned underneath with its text
// (a small built-in bitmap font), on a neutral background.
Image ContactSheet(const std::vector<std::pair<std::string, Image>> &captioned);

}  // namespace tinct::image
