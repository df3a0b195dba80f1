// Reading image files: the input read once from front to back, the format
// told from its first bytes, and what the decoders' reports come to.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "codec.h"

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

}  // namespace detail

using detail::Fail;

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
  const std::vector<uint8_t> head = input.Look(8);
  if (input.error()) Fail(name, std::string("cannot read: ") + std::strerror(input.error()));
  if (head.empty()) Fail(name, "empty file");
  static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  const bool png = head.size() == sizeof kPng && std::memcmp(head.data(), kPng, sizeof kPng) == 0;
  const bool jpeg = head.size() >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF;
  if (!png && !jpeg) Fail(name, "not a PNG or JPEG file");
  return png ? detail::ReadPng(input, limits, rowsFor) : detail::ReadJpeg(input, limits, rowsFor);
}

}  // namespace tinct::image
