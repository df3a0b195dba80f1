// Opening, sniffing and atomically replacing image files.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "codec.h"
#include "cli/text.h"

namespace tinct::image {
namespace detail {

// Throws on every call and never returns, so code after a check can take the tested condition as
// ruled out.
void Fail(const std::string &path, const std::string &reason) {
  throw ImageError(path + ": " + reason);
}

// The builtin multiplies at full precision and reports whether the result fits size_t, so a 32-bit
// size_t is covered too: 65536 x 65536 is 2^32, which fits 64 bits but not 32.
size_t CheckedBytes(const std::string &path, uint64_t a, uint64_t b) {
  size_t bytes = 0;
  if (__builtin_mul_overflow(a, b, &bytes)) Fail(path, "picture too large for memory");
  return bytes;
}

// The limit itself is allowed: with the default of 268435456, 16384 x 16384 passes and 16385 x
// 16384 throws. Each side is held to INT32_MAX because Image stores its sizes as int32_t.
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

// False for an empty or short profile as well as for one of another colour space; the PNG encoder
// then leaves the profile out and still writes the picture.
bool IccFits(const std::vector<uint8_t> &icc, int channels) {
  // The data colour space signature sits at bytes 16..19 of the profile header.
  if (icc.size() < 20) return false;
  // Signatures are four bytes padded with spaces, hence the trailing space in "RGB ".
  const std::string space(reinterpret_cast<const char *>(icc.data()) + 16, 4);
  return channels == 1 ? space == "GRAY" : space == "RGB ";
}

}  // namespace detail

using detail::Fail;

namespace {

// Drops the result of fclose, which is why TempFile::Commit closes its stream itself. unique_ptr
// does not call it for a null pointer.
struct FileCloser {
  void operator()(std::FILE *f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

std::string Reason(int error) { return std::strerror(error); }

// mkstemp makes files 0600; a finished picture gets the mode any new file
// would. The mask is read, not set and restored, because umask() is
// process-wide and writers may run on several threads.
mode_t NewFileMode() {
  // Stands when the status file cannot be read or has no Umask line; the mode is then 0644.
  mode_t mask = 022;
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("Umask:", 0) == 0)
      mask = static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
  // A mask of 022 gives 0644, one of 077 gives 0600.
  return static_cast<mode_t>(0666 & ~mask);
}

// A temporary file beside the target, removed unless Commit renames it into place.
class TempFile {
 public:
  explicit TempFile(const std::string &path) : path_(path) {
    const std::filesystem::path target(path);
    std::filesystem::path dir = target.parent_path();
    // A bare name such as "a.png" has an empty parent. The temporary file must share the target's
    // directory, because rename cannot cross file systems.
    if (dir.empty()) dir = ".";
    // Hidden, and named after the target so that a stray one is recognisable;
    // shortened so that a target name near the length limit still gets one.
    std::string name = target.filename().string().substr(0, 200);
    name.insert(0, 1, '.');
    name += ".XXXXXX";
    temp_ = (dir / name).string();
    // mkstemp overwrites the six X's in place, so from here on temp_ holds the real name that the
    // destructor and Commit need.
    const int fd = mkstemp(temp_.data());
    if (fd < 0) Fail(path, "cannot create a file in " + dir.string() + ": " + Reason(errno));
    file_.reset(fdopen(fd, "wb"));
    if (!file_) {
      // A constructor that throws gets no destructor call, so the descriptor and the file are
      // cleaned up by hand. errno is saved first because close and unlink may change it.
      const int error = errno;
      close(fd);
      unlink(temp_.c_str());
      Fail(path, "cannot write: " + Reason(error));
    }
  }
  TempFile(const TempFile &) = delete;
  TempFile &operator=(const TempFile &) = delete;
  // Also runs after a failed Commit: file_ is then already empty, and only the unlink is left to
  // do.
  ~TempFile() {
    if (committed_) return;
    file_.reset();
    unlink(temp_.c_str());
  }

  std::FILE *get() const { return file_.get(); }

  // To be called once, after the last write, since it gives up the stream. The steps run in order,
  // and the first error is the one reported.
  void Commit() {
    // Errors of buffered writes may show only at the flush or the close.
    int error = 0;
    // ferror may reflect an earlier write whose errno is long gone; clearing it here lets EIO
    // stand in instead of an unrelated code.
    errno = 0;
    if (std::fflush(file_.get()) != 0 || std::ferror(file_.get())) error = errno ? errno : EIO;
    // Needs the open descriptor, so it comes before the close; the file thus has its final mode
    // when it appears under the target name.
    if (!error && fchmod(fileno(file_.get()), NewFileMode()) != 0) error = errno;
    // Runs even after an error. release() takes the stream away from file_, so the destructor
    // cannot close it a second time.
    if (std::fclose(file_.release()) != 0 && !error) error = errno;
    // Replaces an existing target in one step: until then the old file stays as it was.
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

// Runs before the temporary file is made, so a refused picture or option touches nothing on disk.
// The encoders index the buffers by width and height, so the sizes must agree here.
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
  // Only the chosen format's options are checked: a jpegQuality of 0 does not stop a PNG.
  if (format == Format::Jpeg) {
    if (options.jpegQuality < 1 || options.jpegQuality > 100)
      Fail(path, "JPEG quality must lie in 1..100, not " + std::to_string(options.jpegQuality));
    if (image.width > 65500 || image.height > 65500)
      Fail(path, "JPEG pictures are at most 65500 pixels wide and high");
  } else if (options.pngCompression < 0 || options.pngCompression > 9) {
    Fail(path, "PNG compression must lie in 0..9, not " + std::to_string(options.pngCompression));
  }
}

}  // namespace

// Only the last extension counts, so "a.jpg.png" is a PNG. A file named just ".png" has no
// extension for std::filesystem and gives nothing.
std::optional<Format> FormatOf(const std::string &path) {
  const std::string ext = cli::Lower(std::filesystem::path(path).extension().string());
  if (ext == ".png") return Format::Png;
  if (ext == ".jpg" || ext == ".jpeg") return Format::Jpeg;
  return std::nullopt;
}

Image Read(const std::string &path, const ReadLimits &limits, const RowsFor &rowsFor) {
  File file(std::fopen(path.c_str(), "rb"));
  if (!file) Fail(path, "cannot open: " + Reason(errno));
  unsigned char head[8] = {};
  // A file shorter than 8 bytes gives a short count without an error; ferror below tells the two
  // apart.
  const size_t got = std::fread(head, 1, sizeof head, file.get());
  if (std::ferror(file.get())) Fail(path, "cannot read: " + Reason(errno));
  if (got == 0) Fail(path, "empty file");
  static const unsigned char kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  const bool png = got == sizeof kPng && std::memcmp(head, kPng, sizeof kPng) == 0;
  const bool jpeg = got >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF;
  if (!png && !jpeg) Fail(path, "not a PNG or JPEG file");
  // The sniffed bytes belong to the picture, so the decoder has to start again at the first one.
  std::rewind(file.get());
  return png ? detail::ReadPng(file.get(), path, limits, rowsFor)
             : detail::ReadJpeg(file.get(), path, limits, rowsFor);
}

void Write(const std::string &path, const Image &image, Format format,
           const WriteOptions &options) {
  // If the encoder throws, temp goes out of scope uncommitted and its file is removed; only the
  // Commit at the end makes the result visible at path.
  CheckWritable(path, image, format, options);
  TempFile temp(path);
  if (format == Format::Png)
    detail::WritePng(temp.get(), path, image, options);
  else
    detail::WriteJpeg(temp.get(), path, image, options);
  temp.Commit();
}

}  // namespace tinct::image
