// What the codecs share: messages, size checks, and the choice of format.
#include <cctype>
#include <filesystem>

#include "codec.h"

namespace tinct::image {
namespace detail {

// Fail puts the path in front of the reason and throws ImageError, so a check built on it either
// lets its caller go on or ends the call with an error that names the file. CheckDimensions guards
// what is read, CheckWritable the header and options before writing, and CheckBand the rows
// against that header. The format functions below are plain lookups without shared state. Most of
// them switch over Format, so a new format needs an answer in each.
void Fail(const std::string &path, const std::string &reason) {
  throw ImageError(path + ": " + reason);
}

size_t CheckedBytes(const std::string &path, uint64_t a, uint64_t b) {
  size_t bytes = 0;
  // The builtin multiplies exactly and reports whether the result fits size_t, so the check
  // follows the platform: 65536 x 65536 fits in 64 bits but fails in 32.
  if (__builtin_mul_overflow(a, b, &bytes)) Fail(path, "picture too large for memory");
  return bytes;
}

// The order matters: the sides are bounded before they are multiplied. A picture of exactly
// maxPixels passes, so a limit of 100 takes 10 x 10 but not 10 x 11.
void CheckDimensions(const std::string &path, uint64_t width, uint64_t height,
                     const ReadLimits &limits) {
  if (width == 0 || height == 0) Fail(path, "picture has no pixels");
  if (width > INT32_MAX || height > INT32_MAX)
    Fail(path, std::to_string(width) + " x " + std::to_string(height) +
                   " pixels is beyond the largest picture");
  // Both factors are below 2^31, so the product cannot wrap.
  if (width * height > limits.maxPixels)
    Fail(path, std::to_string(width) + " x " + std::to_string(height) +
                   " pixels exceeds the limit of " + std::to_string(limits.maxPixels) + " pixels");
}

bool IccFits(const std::vector<uint8_t> &icc, int channels) {
  // The data colour space signature sits at bytes 16..19 of the profile header.
  if (icc.size() < 20) return false;
  const std::string space(reinterpret_cast<const char *>(icc.data()) + 16, 4);
  // Signatures are four bytes long, hence the space after RGB. Any channel count but 1 is held to
  // an RGB profile.
  return channels == 1 ? space == "GRAY" : space == "RGB ";
}

void CheckWritable(const std::string &path, const Image &header, Format format,
                   const WriteOptions &options) {
  if (header.width <= 0 || header.height <= 0) Fail(path, "picture has no pixels");
  // Called only for its failure; the count is dropped. The test above must come first, since a
  // negative side would turn into a huge unsigned one in the casts.
  detail::CheckedBytes(path, static_cast<uint64_t>(header.width),
                       static_cast<uint64_t>(header.height));
  // Has to precede CheckOutputSize, which lets formats that cannot be written through without a
  // word.
  if (!Writable(format))
    Fail(path, std::string(FormatName(format)) + " files are read, not written");
  CheckOutputSize(path, format, header.width, header.height);
  // WebP shares jpegQuality with JPEG. The other branch is reached by PNG and TIFF, so a TIFF also
  // needs pngCompression within 0..9.
  if (format == Format::Jpeg || format == Format::Webp) {
    if (options.jpegQuality < 1 || options.jpegQuality > 100)
      Fail(path, "quality must lie in 1..100, not " + std::to_string(options.jpegQuality));
  } else if (options.pngCompression < 0 || options.pngCompression > 9) {
    Fail(path, "PNG compression must lie in 0..9, not " + std::to_string(options.pngCompression));
  }
}

// Only the width has to match the header, as a band may hold fewer rows than the picture. The rows
// lie either in outer memory or in band.pixels; when outer is set, the size of pixels is not
// looked at.
void CheckBand(const std::string &path, const Image &header, const Image &band) {
  if (band.width != header.width || band.height <= 0) Fail(path, "picture has no pixels");
  if (band.channels != 1 && band.channels != 3)
    Fail(path, "pictures have 1 or 3 channels, not " + std::to_string(band.channels));
  const size_t count = detail::CheckedBytes(path, static_cast<uint64_t>(band.width),
                                            static_cast<uint64_t>(band.height));
  if (band.outer) {
    // The stride may be longer than a row but not shorter: 100 pixels need at least 400 bytes.
    if (band.channels != 3 || band.outer.stride < 4 * static_cast<size_t>(band.width))
      Fail(path, "outer rows hold RGB pictures only, 4 bytes a pixel");
  } else if (band.pixels.size() !=
             detail::CheckedBytes(path, count, static_cast<uint64_t>(band.channels))) {
    Fail(path, "pixel buffer does not match the picture's size");
  }
  // An empty alpha buffer means there is none; otherwise it holds one byte a pixel, whatever the
  // number of colour channels.
  if (!band.alpha.empty() && band.alpha.size() != count)
    Fail(path, "alpha buffer does not match the picture's size");
}

}  // namespace detail

std::optional<Format> FormatOf(const std::string &path) {
  // ASCII only: no locale decides what an extension names.
  std::string ext = std::filesystem::path(path).extension().string();
  // tolower is undefined for negative values, which a plain char can hold, hence the cast to
  // unsigned char first.
  for (char &c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == ".png") return Format::Png;
  if (ext == ".jpg" || ext == ".jpeg") return Format::Jpeg;
  if (ext == ".tif" || ext == ".tiff") return Format::Tiff;
  if (ext == ".webp") return Format::Webp;
  if (ext == ".gif") return Format::Gif;
  return std::nullopt;
}

const char *FormatName(Format format) {
  switch (format) {
    case Format::Png: return "png";
    case Format::Jpeg: return "jpg";
    case Format::Tiff: return "tiff";
    case Format::Webp: return "webp";
    case Format::Gif: return "gif";
  }
  return "";
}

bool Writable(Format format) { return format != Format::Gif; }

int64_t MaxSide(Format format) {
  switch (format) {
    case Format::Jpeg: return 65500;  // libjpeg's JPEG_MAX_DIMENSION
    case Format::Webp: return 16383;  // libwebp's WEBP_MAX_DIMENSION
    // No side is small enough, in keeping with Writable.
    case Format::Gif: return 0;
    case Format::Png:
    case Format::Tiff: break;
  }
  return INT32_MAX;  // every picture there is
}

void CheckOutputSize(const std::string &path, Format format, int64_t width, int64_t height) {
  // The largest side itself is allowed: a JPEG 65500 pixels wide passes, one of 65501 does not.
  if (!Writable(format) || (width <= MaxSide(format) && height <= MaxSide(format))) return;
  const char *name = format == Format::Jpeg ? "JPEG" : "WebP";
  detail::Fail(OutputName(path), std::string(name) + " pictures are at most " +
                                     std::to_string(MaxSide(format)) +
                                     " pixels wide and high, and this one is " +
                                     std::to_string(width) + " x " + std::to_string(height));
}

// FormatOf maps each of these back to the same format. They are not FormatName with a dot: TIFF
// gives ".tif" here and "tiff" there.
const char *Extension(Format format) {
  switch (format) {
    case Format::Jpeg: return ".jpg";
    case Format::Tiff: return ".tif";
    case Format::Webp: return ".webp";
    case Format::Gif: return ".gif";
    case Format::Png: break;
  }
  return ".png";
}

std::vector<std::string> Write(const std::string &path, const Image &image, Format format,
                               const WriteOptions &options) {
  return Output(path).Write(image, format, options);
}

}  // namespace tinct::image
