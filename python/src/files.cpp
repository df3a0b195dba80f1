/*
 * Turns image files, or the bytes of one, into new numpy arrays with their metadata, and arrays
 * back into files or bytes. Both directions run through one worker each, ReadNamed and WriteNamed,
 * which take a path to open and a separate name for reports. The in-memory calls give them the
 * path of a MemoryFile and put the caller's name back into the codecs' errors. Python objects are
 * read and made with the GIL held; decoding, encoding and the copies to and from memory run with
 * it released.
 */
#include "files.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <optional>

#include "arrays.h"
#include "calls/pictures.h"
#include "image/metadata.h"

namespace tinct::python {
namespace {

// Read in both directions, and listed to Python in this order. FailLevelNamed spells the names out
// again in its error, so a level added here has to be added there too.
constexpr std::pair<image::FailOn, const char *> kFailLevels[] = {
    {image::FailOn::None, "none"},
    {image::FailOn::Truncated, "truncated"},
    {image::FailOn::Error, "error"},
    {image::FailOn::Warning, "warning"}};

const char *FailLevelName(image::FailOn level) {
  for (const auto &[l, name] : kFailLevels)
    if (l == level) return name;
  return "";
}

// The match is exact, case included: only the spelling FormatName gives is found. Other spellings
// have to go through FormatNamed first.
std::optional<image::Format> FormatByName(const std::string &name) {
  for (image::Format f : image::kFormats)
    if (name == image::FormatName(f)) return f;
  return std::nullopt;
}

image::FailOn FailLevelNamed(const std::string &failOn) {
  for (const auto &[level, name] : kFailLevels)
    if (failOn == name) return level;
  throw py::value_error("fail_on: " + failOn + " is not none, truncated, error or warning");
}

// A file in memory that the codecs open by a path, as they open any file.
class MemoryFile {
 public:
  // When memfd_create fails the constructor throws, so the destructor never runs and no descriptor
  // of -1 is closed. Opening the /proc path gives a new file description with its own offset, so a
  // codec starts at byte 0 even though Put has left fd_ at the end.
  explicit MemoryFile(const std::string &name)
      : name_(name), fd_(memfd_create("tinct", MFD_CLOEXEC)) {
    if (fd_ < 0)
      throw image::ImageError(name_ + ": cannot hold it in memory: " + std::strerror(errno));
    path_ = "/proc/self/fd/" + std::to_string(fd_);
  }
  ~MemoryFile() { close(fd_); }
  // A copy would close the same descriptor a second time, by then perhaps another file's.
  MemoryFile(const MemoryFile &) = delete;
  MemoryFile &operator=(const MemoryFile &) = delete;

  const std::string &path() const { return path_; }

  void Put(const uint8_t *data, size_t size) {
    // One write may take only part of the data (Linux stops just short of 2 GiB a call), so the
    // loop goes on from what has been written. An interrupted call has written nothing and is
    // repeated.
    for (size_t done = 0; done < size;) {
      const ssize_t n = write(fd_, data + done, size - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0)
        throw image::ImageError(name_ + ": cannot hold it in memory: " + std::strerror(errno));
      done += static_cast<size_t>(n);
    }
  }

  // The size comes from the file itself, since the codec wrote it through a descriptor of its own.
  // pread takes explicit offsets, so the seek to the end does not disturb the reading.
  std::string Take() const {
    const off_t size = lseek(fd_, 0, SEEK_END);
    std::string out(size > 0 ? static_cast<size_t>(size) : 0, '\0');
    for (size_t done = 0; done < out.size();) {
      const ssize_t n = pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(done));
      if (n < 0 && errno == EINTR) continue;
      // Zero bytes before the measured size also ends the loop, which would otherwise never
      // finish.
      if (n <= 0) throw image::ImageError(name_ + ": cannot read it back: " + std::strerror(errno));
      done += static_cast<size_t>(n);
    }
    return out;
  }

  // What the codecs said of the path, said of the name.
  std::string Named(std::string text) const {
    // With path /proc/self/fd/7 and name a.png, "/proc/self/fd/7: bad" becomes "a.png: bad" and
    // the search resumes at 5, past the inserted name. A name that itself contains the path is
    // thus not replaced again without end.
    for (size_t at = text.find(path_); at != std::string::npos; at = text.find(path_, at))
      text.replace(at, path_.size(), name_), at += name_.size();
    return text;
  }

 private:
  std::string name_;
  int fd_;
  std::string path_;
};

std::tuple<py::array, Metadata, std::vector<std::string>> ReadNamed(const std::string &path,
                                                                    const std::string &name,
                                                                    uint64_t maxPixels,
                                                                    image::FailOn failOn,
                                                                    bool toSrgb, bool autoOrient) {
  image::ReadLimits limits{.maxPixels = maxPixels, .failOn = failOn, .toSrgb = toSrgb};
  image::Image image;
  // Declared outside the block below: filled without the GIL, but made into an array only once it
  // is held again.
  Pixels pixels;
  std::vector<std::string> report;
  {
    py::gil_scoped_release release;
    image = image::Read(path, limits);
    // Must come before TakePixels, which moves the colour and alpha out of the image and leaves
    // nothing to turn.
    if (autoOrient) image::Orient(image);
    pixels = TakePixels(image);
    report = calls::ReadReport(name, image);
  }
  // The report is already built, so the image can be given up here to become the metadata.
  return {ToArray(std::move(pixels)), MetadataOf(std::move(image)), std::move(report)};
}

std::vector<std::string> WriteNamed(const std::string &path, const std::string &name,
                                    const py::array &array, const py::object &metadata,
                                    const std::string &format, int quality, int pngCompression,
                                    bool lossless, const std::string &subsampling) {
  const auto chosen = FormatByName(format);
  if (!chosen || !image::Writable(*chosen))
    throw py::value_error("format: " + format + " is not a format tinct writes");
  std::optional<image::Subsampling> asked;
  if (!subsampling.empty()) asked = SubsamplingNamed(subsampling);
  // The view points into the array's own memory, which the caller's reference keeps alive while
  // the GIL is released. The array must have passed CheckArray with rows readable as they lie;
  // others need copying before this call.
  const ArrayView view = ViewOf(array, "image");
  // A copy: the Python side may change its metadata while this runs.
  const image::Image input = metadata.is_none() ? image::Image{}
                                                : metadata.cast<const Metadata &>().image;
  std::vector<std::string> notes;
  {
    py::gil_scoped_release release;
    image::Image image = ImageOf(view);
    calls::LikeInput(image, input);
    calls::CarryMetadata(input, image);
    image::WriteOptions options;
    options.jpegQuality = quality;
    options.pngCompression = pngCompression;
    options.lossless = lossless;
    // `asked` is empty when the caller named no subsampling, which leaves the choice to be made
    // from the format and the input's metadata.
    options.subsampling = calls::OutputSubsampling(*chosen, asked, input);
    notes = image::Write(path, image, *chosen, options);
  }
  for (std::string &n : notes) n = name + ": " + n;
  return notes;
}

}  // namespace

std::vector<std::tuple<std::string, std::string, bool>> Formats() {
  std::vector<std::tuple<std::string, std::string, bool>> out;
  for (image::Format f : image::kFormats)
    out.emplace_back(image::FormatName(f), image::Extension(f), image::Writable(f));
  return out;
}

// Gives an empty string for an unknown name. "png" is looked up as "f.png"; without the check on
// characters "a.png" would become "f.a.png" and pass as a format name. The cast is needed because
// isalnum is undefined for negative chars.
std::string FormatNamed(const std::string &name) {
  // The names are the extensions the library recognises, without the dot.
  for (char c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) return {};
  return name.empty() ? std::string() : FormatNameOf("f." + name);
}

std::string FormatNameOf(const std::string &path) {
  const auto format = image::FormatOf(path);
  return format ? image::FormatName(*format) : std::string();
}

std::vector<std::string> FailLevels() {
  std::vector<std::string> out;
  for (const auto &level : kFailLevels) out.emplace_back(level.second);
  return out;
}

// Taken from a default-constructed ReadLimits, so Python's defaults follow the library's without a
// second copy of the values.
py::dict ReadDefaults() {
  const image::ReadLimits limits;
  py::dict d;
  d["max_pixels"] = limits.maxPixels;
  d["fail_on"] = FailLevelName(limits.failOn);
  d["to_srgb"] = limits.toSrgb;
  return d;
}

py::dict WriteDefaults() {
  const image::WriteOptions options;
  py::dict d;
  d["quality"] = options.jpegQuality;
  d["png_compression"] = options.pngCompression;
  d["lossless"] = options.lossless;
  return d;
}

std::tuple<py::array, Metadata, std::vector<std::string>> Read(const std::string &path,
                                                               uint64_t maxPixels,
                                                               const std::string &failOn,
                                                               bool toSrgb, bool autoOrient) {
  // The level's name is resolved while the GIL is still held, and a wrong one raises ValueError
  // before the file is opened.
  return ReadNamed(path, image::InputName(path), maxPixels, FailLevelNamed(failOn), toSrgb,
                   autoOrient);
}

std::tuple<py::array, Metadata, std::vector<std::string>> ReadMemory(const py::buffer &data,
                                                                     const std::string &name,
                                                                     uint64_t maxPixels,
                                                                     const std::string &failOn,
                                                                     bool toSrgb, bool autoOrient) {
  const image::FailOn level = FailLevelNamed(failOn);
  // Holds the Python buffer until the function returns, so its memory stays valid while Put copies
  // from it without the GIL.
  const py::buffer_info bytes = data.request();
  MemoryFile file(name);
  try {
    {
      py::gil_scoped_release release;
      file.Put(static_cast<const uint8_t *>(bytes.ptr),
               static_cast<size_t>(bytes.size * bytes.itemsize));
    }
    return ReadNamed(file.path(), name, maxPixels, level, toSrgb, autoOrient);
  } catch (const image::ImageError &e) {
    // Only codec and memory-file errors are reworded; a ValueError passes through as it is.
    // Unwinding has already taken the GIL back by this point.
    throw image::ImageError(file.Named(e.what()));
  }
}

std::vector<std::string> Write(const std::string &path, const py::array &array,
                               const py::object &metadata, const std::string &format, int quality,
                               int pngCompression, bool lossless, const std::string &subsampling) {
  return WriteNamed(path, image::OutputName(path), array, metadata, format, quality, pngCompression,
                    lossless, subsampling);
}

std::tuple<py::bytes, std::vector<std::string>> WriteMemory(const std::string &name,
                                                            const py::array &array,
                                                            const py::object &metadata,
                                                            const std::string &format, int quality,
                                                            int pngCompression, bool lossless,
                                                            const std::string &subsampling) {
  MemoryFile file(name);
  try {
    std::vector<std::string> notes = WriteNamed(file.path(), name, array, metadata, format, quality,
                                                pngCompression, lossless, subsampling);
    // Filled without the GIL, then copied into a Python bytes object, which can only be made with
    // it held.
    std::string bytes;
    {
      py::gil_scoped_release release;
      bytes = file.Take();
    }
    return {py::bytes(bytes), std::move(notes)};
  } catch (const image::ImageError &e) {
    throw image::ImageError(file.Named(e.what()));
  }
}

}  // namespace tinct::python
