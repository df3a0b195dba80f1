// Opening, sniffing and atomically replacing image files.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "codec.h"
#include "colour.h"

namespace tinct::image {
namespace detail {

void Fail(const std::string &path, const std::string &reason) {
  throw ImageError(path + ": " + reason);
}

size_t CheckedBytes(const std::string &path, uint64_t a, uint64_t b) {
  size_t bytes = 0;
  if (__builtin_mul_overflow(a, b, &bytes)) Fail(path, "picture too large for memory");
  return bytes;
}

void CheckDimensions(const std::string &path, uint64_t width, uint64_t height,
                     const ReadLimits &limits) {
  if (width == 0 || height == 0) Fail(path, "picture has no pixels");
  if (width > INT32_MAX || height > INT32_MAX)
    Fail(path, std::to_string(width) + " x " + std::to_string(height) +
                   " pixels is beyond the largest picture");
  // Both factors are below 2^31, so the product cannot wrap.
  if (width * height > limits.maxPixels)
    Fail(path, std::to_string(width) + " x " + std::to_string(height) +
                   " pixels exceeds the limit of " + std::to_string(limits.maxPixels) +
                   " pixels");
}

bool IccFits(const std::vector<uint8_t> &icc, int channels) {
  // The data colour space signature sits at bytes 16..19 of the profile header.
  if (icc.size() < 20) return false;
  const std::string space(reinterpret_cast<const char *>(icc.data()) + 16, 4);
  return channels == 1 ? space == "GRAY" : space == "RGB ";
}

}  // namespace detail

using detail::Fail;

namespace {

struct FileCloser {
  void operator()(std::FILE *f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

std::string Reason(int error) { return std::strerror(error); }

// mkstemp makes files 0600; a finished picture gets the mode any new file
// would. The mask is read, not set and restored, because umask() is
// process-wide and writers may run on several threads.
mode_t NewFileMode() {
  mode_t mask = 022;
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("Umask:", 0) == 0)
      mask = static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
  return static_cast<mode_t>(0666 & ~mask);
}

// A temporary file beside the target, removed unless Commit renames it into place.
class TempFile {
 public:
  explicit TempFile(const std::string &path) : path_(path) {
    const std::filesystem::path target(path);
    std::filesystem::path dir = target.parent_path();
    if (dir.empty()) dir = ".";
    // Hidden, and named after the target so that a stray one is recognisable;
    // shortened so that a target name near the length limit still gets one.
    std::string name = target.filename().string().substr(0, 200);
    name.insert(0, 1, '.');
    name += ".XXXXXX";
    temp_ = (dir / name).string();
    const int fd = mkstemp(temp_.data());
    if (fd < 0) Fail(path, "cannot create a file in " + dir.string() + ": " + Reason(errno));
    file_.reset(fdopen(fd, "wb"));
    if (!file_) {
      const int error = errno;
      close(fd);
      unlink(temp_.c_str());
      Fail(path, "cannot write: " + Reason(error));
    }
  }
  TempFile(const TempFile &) = delete;
  TempFile &operator=(const TempFile &) = delete;
  ~TempFile() {
    if (committed_) return;
    file_.reset();
    unlink(temp_.c_str());
  }

  std::FILE *get() const { return file_.get(); }

  void Commit() {
    // Errors of buffered writes may show only at the flush or the close.
    int error = 0;
    errno = 0;
    if (std::fflush(file_.get()) != 0 || std::ferror(file_.get())) error = errno ? errno : EIO;
    if (!error && fchmod(fileno(file_.get()), NewFileMode()) != 0) error = errno;
    if (std::fclose(file_.release()) != 0 && !error) error = errno;
    if (!error && std::rename(temp_.c_str(), path_.c_str()) != 0) error = errno;
    if (error) Fail(path_, "cannot write: " + Reason(error));
    committed_ = true;
  }

 private:
  std::string path_;
  std::string temp_;
  File file_;
  bool committed_ = false;
};

void CheckWritable(const std::string &path, const Image &image, Format format,
                   const WriteOptions &options) {
  if (image.width <= 0 || image.height <= 0) Fail(path, "picture has no pixels");
  if (image.channels != 1 && image.channels != 3)
    Fail(path, "pictures have 1 or 3 channels, not " + std::to_string(image.channels));
  const size_t count = detail::CheckedBytes(path, static_cast<uint64_t>(image.width),
                                            static_cast<uint64_t>(image.height));
  if (image.outer) {
    if (image.channels != 3 || image.outer.stride < 4 * static_cast<size_t>(image.width))
      Fail(path, "outer rows hold RGB pictures only, 4 bytes a pixel");
  } else if (image.pixels.size() !=
             detail::CheckedBytes(path, count, static_cast<uint64_t>(image.channels))) {
    Fail(path, "pixel buffer does not match the picture's size");
  }
  if (!image.alpha.empty() && image.alpha.size() != count)
    Fail(path, "alpha buffer does not match the picture's size");
  if (!Writable(format)) Fail(path, std::string(FormatName(format)) + " files are read, not written");
  if (format == Format::Jpeg || format == Format::Webp) {
    if (options.jpegQuality < 1 || options.jpegQuality > 100)
      Fail(path, "quality must lie in 1..100, not " + std::to_string(options.jpegQuality));
    if (format == Format::Jpeg && (image.width > 65500 || image.height > 65500))
      Fail(path, "JPEG pictures are at most 65500 pixels wide and high");
  } else if (options.pngCompression < 0 || options.pngCompression > 9) {
    Fail(path, "PNG compression must lie in 0..9, not " + std::to_string(options.pngCompression));
  }
}

// The rest of an open file after the `got` bytes of `head`.
std::vector<uint8_t> Slurp(std::FILE *file, const std::string &path, const unsigned char *head,
                           size_t got) {
  std::vector<uint8_t> data(head, head + got);
  for (;;) {
    const size_t at = data.size();
    data.resize(at + (64 << 10));
    const size_t n = std::fread(data.data() + at, 1, data.size() - at, file);
    data.resize(at + n);
    if (n == 0) break;
  }
  if (std::ferror(file)) Fail(path, "cannot read: " + Reason(errno));
  return data;
}

enum class Kind { Unknown, Png, Jpeg, Tiff, Webp, Gif };

Kind Sniff(const unsigned char *head, size_t got) {
  static const unsigned char kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  const auto is = [&](size_t at, const char *magic, size_t length) {
    return got >= at + length && std::memcmp(head + at, magic, length) == 0;
  };
  if (got >= 8 && std::memcmp(head, kPng, 8) == 0) return Kind::Png;
  if (got >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) return Kind::Jpeg;
  // Classic TIFF (42) and BigTIFF (43), in either byte order.
  if (is(0, "II*\0", 4) || is(0, "MM\0*", 4) || is(0, "II+\0", 4) || is(0, "MM\0+", 4)) return Kind::Tiff;
  if (is(0, "RIFF", 4) && is(8, "WEBP", 4)) return Kind::Webp;
  if (is(0, "GIF87a", 6) || is(0, "GIF89a", 6)) return Kind::Gif;
  return Kind::Unknown;
}

void Finish(Image &image, Format format, const ReadLimits &limits) {
  image.source = format;
  if (limits.toSrgb && !image.icc.empty()) detail::ConvertToSrgb(image);
}

}  // namespace

std::optional<Format> FormatOf(const std::string &path) {
  std::string ext = std::filesystem::path(path).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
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

Image Read(const std::string &path, const ReadLimits &limits, const RowsFor &rowsFor) {
  File file(std::fopen(path.c_str(), "rb"));
  if (!file) Fail(path, "cannot open: " + Reason(errno));
  unsigned char head[12] = {};
  const size_t got = std::fread(head, 1, sizeof head, file.get());
  if (std::ferror(file.get())) Fail(path, "cannot read: " + Reason(errno));
  if (got == 0) Fail(path, "empty file");
  Image image;
  switch (Sniff(head, got)) {
    case Kind::Png:
      std::rewind(file.get());
      image = detail::ReadPng(file.get(), path, limits, rowsFor);
      Finish(image, Format::Png, limits);
      break;
    case Kind::Jpeg:
      std::rewind(file.get());
      image = detail::ReadJpeg(file.get(), path, limits, rowsFor);
      Finish(image, Format::Jpeg, limits);
      break;
    case Kind::Tiff:
      image = detail::ReadTiff(Slurp(file.get(), path, head, got), path, limits);
      Finish(image, Format::Tiff, limits);
      break;
    case Kind::Webp:
      image = detail::ReadWebp(Slurp(file.get(), path, head, got), path, limits, rowsFor);
      Finish(image, Format::Webp, limits);
      break;
    case Kind::Gif:
      image = detail::ReadGif(Slurp(file.get(), path, head, got), path, limits);
      Finish(image, Format::Gif, limits);
      break;
    case Kind::Unknown:
      Fail(path, "not a PNG, JPEG, TIFF, WebP or GIF file");
  }
  return image;
}

std::vector<std::string> Write(const std::string &path, const Image &image, Format format,
                               const WriteOptions &options) {
  CheckWritable(path, image, format, options);
  TempFile temp(path);
  detail::Notes notes;
  switch (format) {
    case Format::Png: detail::WritePng(temp.get(), path, image, options, notes); break;
    case Format::Jpeg: detail::WriteJpeg(temp.get(), path, image, options, notes); break;
    case Format::Tiff: detail::WriteTiff(temp.get(), path, image, options, notes); break;
    case Format::Webp: detail::WriteWebp(temp.get(), path, image, options, notes); break;
    case Format::Gif: break;
  }
  temp.Commit();
  return notes;
}

}  // namespace tinct::image
