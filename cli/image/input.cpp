// Reading image files: the input read once from front to back, the format
// told from its first bytes, and what the decoders' reports come to.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "codec.h"
#include "colour.h"

namespace tinct::image {
namespace detail {

std::vector<uint8_t> Input::Look(size_t count) {
  count = std::min(count, kMaxLook);
  // fread keeps reading until it has them all, however a pipe splits them.
  if (looked_ < count) {
    looked_ += std::fread(look_ + looked_, 1, count - looked_, file_);
    if (std::ferror(file_)) error_ = errno ? errno : EIO;
  }
  return {look_, look_ + std::min(count, looked_)};
}

size_t Input::Read(void *into, size_t count) {
  auto *out = static_cast<uint8_t *>(into);
  size_t got = 0;
  if (given_ < looked_) {
    got = std::min(count, looked_ - given_);
    std::memcpy(out, look_ + given_, got);
    given_ += got;
  }
  if (got < count && !error_) {
    errno = 0;
    got += std::fread(out + got, 1, count - got, file_);
    if (std::ferror(file_)) error_ = errno ? errno : EIO;
  }
  return got;
}

void Reports::Add(Report kind, const char *words) {
  const int k = static_cast<int>(kind);
  if (static_cast<int>(level) < k) {
    if (count++ == 0) std::snprintf(first, sizeof first, "%s", words);
  } else if (!failing || k < failing) {
    failing = k;
    std::snprintf(failingWords, sizeof failingWords, "%s", words);
  }
}

std::string Reports::Refusal() const {
  // The level before the report's own.
  static const char *const kTolerating[] = {"", "none", "truncated", "error"};
  return std::string(failingWords) + " (--fail-on " + kTolerating[failing] + " tolerates it)";
}

void Reports::Into(Image &image) const {
  image.defect = first;
  image.defects = count;
}

std::vector<uint8_t> ReadAll(Input &input) {
  std::vector<uint8_t> data;
  for (size_t got = 1; got;) {
    const size_t at = data.size();
    data.resize(at + (64 << 10));
    got = input.Read(data.data() + at, data.size() - at);
    data.resize(at + got);
  }
  if (input.error()) Fail(input.name(), std::string("cannot read: ") + std::strerror(input.error()));
  return data;
}

}  // namespace detail

using detail::Fail;

namespace {

std::optional<Format> Sniff(const std::vector<uint8_t> &head) {
  const auto is = [&](size_t at, const char *magic, size_t length) {
    return head.size() >= at + length && std::memcmp(head.data() + at, magic, length) == 0;
  };
  if (is(0, "\x89PNG\r\n\x1A\n", 8)) return Format::Png;
  if (is(0, "\xFF\xD8\xFF", 3)) return Format::Jpeg;
  // Classic TIFF (42) and BigTIFF (43), in either byte order.
  if (is(0, "II*\0", 4) || is(0, "MM\0*", 4) || is(0, "II+\0", 4) || is(0, "MM\0+", 4)) return Format::Tiff;
  if (is(0, "RIFF", 4) && is(8, "WEBP", 4)) return Format::Webp;
  if (is(0, "GIF87a", 6) || is(0, "GIF89a", 6)) return Format::Gif;
  return std::nullopt;
}

Image Decode(Format format, detail::Input &input, const ReadLimits &limits, const RowsFor &rowsFor) {
  const std::string &name = input.name();
  Image image;
  switch (format) {
    case Format::Png: image = detail::ReadPng(input, limits, rowsFor); break;
    case Format::Jpeg: image = detail::ReadJpeg(input, limits, rowsFor); break;
    case Format::Tiff: image = detail::ReadTiff(detail::ReadAll(input), name, limits); break;
    case Format::Webp: image = detail::ReadWebp(detail::ReadAll(input), name, limits, rowsFor); break;
    case Format::Gif: image = detail::ReadGif(detail::ReadAll(input), name, limits); break;
  }
  image.source = format;
  if (limits.toSrgb && !image.icc.empty() && !detail::ConvertToSrgb(image))
    image.notes.push_back("its ICC profile cannot be used: the colours stay as they are, with the profile");
  return image;
}

}  // namespace

std::string InputName(const std::string &path) { return path == "-" ? "standard input" : path; }

Image Read(const std::string &path, const ReadLimits &limits, const RowsFor &rowsFor) {
  const std::string name = InputName(path);
  struct Closer {
    void operator()(std::FILE *f) const { std::fclose(f); }
  };
  std::unique_ptr<std::FILE, Closer> owned;
  std::FILE *file = stdin;
  if (path != "-") {
    owned.reset(std::fopen(path.c_str(), "rb"));
    if (!owned) Fail(name, std::string("cannot open: ") + std::strerror(errno));
    file = owned.get();
  }
  detail::Input input(file, name);
  const std::vector<uint8_t> head = input.Look(12);
  if (input.error()) Fail(name, std::string("cannot read: ") + std::strerror(input.error()));
  if (head.empty()) Fail(name, "empty file");
  const std::optional<Format> format = Sniff(head);
  if (!format) Fail(name, "not a PNG, JPEG, TIFF, WebP or GIF file");
  return Decode(*format, input, limits, rowsFor);
}

Image Decode(Format format, const uint8_t *data, size_t size, const ReadLimits &limits,
             const RowsFor &rowsFor) {
  const std::string name = "memory";
  if (size == 0) Fail(name, "empty file");
  struct Closer {
    void operator()(std::FILE *f) const { std::fclose(f); }
  };
  const std::unique_ptr<std::FILE, Closer> file(fmemopen(const_cast<uint8_t *>(data), size, "rb"));
  if (!file) Fail(name, std::string("cannot read: ") + std::strerror(errno));
  detail::Input input(file.get(), name);
  return Decode(format, input, limits, rowsFor);
}

}  // namespace tinct::image
