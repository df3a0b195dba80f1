// Reading image files: the input read once from front to back, the format
// told from its first bytes, and what the decoders' reports come to.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "codec.h"

namespace tinct::image {
namespace detail {

// Peeks: the bytes stay in look_ and Read hands them out again. look_ stands for the start of the
// input, so look before Read has gone past it. The result is shorter than asked when the input
// ends early or count exceeds kMaxLook.
std::vector<uint8_t> Input::Look(size_t count) {
  count = std::min(count, kMaxLook);
  // fread keeps reading until it has them all, however a pipe splits them.
  if (looked_ < count) {
    // Fetches only what is missing: after Look(3), Look(8) reads 5 more bytes.
    looked_ += std::fread(look_ + looked_, 1, count - looked_, file_);
    if (std::ferror(file_)) error_ = errno ? errno : EIO;
  }
  return {look_, look_ + std::min(count, looked_)};
}

// Serves the looked-at bytes first, then the stream: after Look(8), a Read of 20 copies 8 and
// fetches 12. A short count means the end of the input or a failure, and error() tells which.
size_t Input::Read(void *into, size_t count) {
  auto *out = static_cast<uint8_t *>(into);
  size_t got = 0;
  if (given_ < looked_) {
    got = std::min(count, looked_ - given_);
    std::memcpy(out, look_ + given_, got);
    given_ += got;
  }
  // Once an error is recorded the stream is not touched again.
  if (got < count && !error_) {
    errno = 0;
    got += std::fread(out + got, 1, count - got, file_);
    if (std::ferror(file_)) error_ = errno ? errno : EIO;
  }
  return got;
}

// A report above the level is tolerated: it is counted, and the first one's words are kept. At
// level 1, kinds 2 and 3 pass and kind 1 fails. Of the failing ones the lowest kind is kept,
// because a level that tolerates it tolerates the higher kinds too.
void Reports::Add(Report kind, const char *words) {
  const int k = static_cast<int>(kind);
  if (static_cast<int>(level) < k) {
    if (count++ == 0) std::snprintf(first, sizeof first, "%s", words);
  } else if (!failing || k < failing) {
    failing = k;
    std::snprintf(failingWords, sizeof failingWords, "%s", words);
  }
}

// Only for use once a report has failed: with failing still 0 there is no level to name.
std::string Reports::Refusal() const {
  // The level before the report's own.
  static const char *const kTolerating[] = {"", "none", "truncated", "error"};
  return std::string(failingWords) + " (--fail-on " + kTolerating[failing] + " tolerates it)";
}

// Passes on the tolerated reports only; a failing one is worded by Refusal.
void Reports::Into(Image &image) const {
  image.defect = first;
  image.defects = count;
}

}  // namespace detail

using detail::Fail;

// For messages only; the constructor of Decoder tests the path itself for "-".
std::string InputName(const std::string &path) { return path == "-" ? "standard input" : path; }

namespace detail {

// Zeroes the band from row `from`, counted within the band and not negative, to its end; alpha
// becomes fully transparent there. In outer rows, bytes beyond 4 * width are left alone. For 100
// RGB pixels a row and from = 2, clearing starts at byte 600 of pixels and byte 200 of alpha.
void ClearRows(Image &band, int32_t from) {
  if (from >= band.height) return;
  const size_t width = static_cast<size_t>(band.width);
  const auto start = static_cast<size_t>(from), rows = static_cast<size_t>(band.height - from);
  if (band.outer)
    for (size_t y = start; y < start + rows; ++y)
      std::memset(band.outer.first + y * band.outer.stride, 0, 4 * width);
  else
    std::fill(band.pixels.begin() + static_cast<ptrdiff_t>(start * width * static_cast<size_t>(band.channels)),
              band.pixels.end(), uint8_t{0});
  if (!band.alpha.empty())
    std::fill(band.alpha.begin() + static_cast<ptrdiff_t>(start * width), band.alpha.end(), uint8_t{0});
}

}  // namespace detail

// Members are destroyed in reverse order, and the order matters: rows was opened on *input, and
// input reads from the file that owned closes.
struct Decoder::Impl {
  struct Closer {
    void operator()(std::FILE *f) const { std::fclose(f); }
  };
  std::unique_ptr<std::FILE, Closer> owned;
  std::unique_ptr<detail::Input> input;
  std::unique_ptr<detail::RowDecoder> rows;
  ReadLimits limits;
  int32_t next = 0;  // the next row to decode
};

Decoder::Decoder(const std::string &path, const ReadLimits &limits) : impl_(std::make_unique<Impl>()) {
  Impl &d = *impl_;
  d.limits = limits;
  const std::string name = InputName(path);
  // Standard input is never put into owned, so it is not closed with the decoder.
  std::FILE *file = stdin;
  if (path != "-") {
    d.owned.reset(std::fopen(path.c_str(), "rb"));
    if (!d.owned) Fail(name, std::string("cannot open: ") + std::strerror(errno));
    file = d.owned.get();
  }
  d.input = std::make_unique<detail::Input>(file, name);
  // Looking instead of reading leaves the signature for the format's decoder; a pipe could not be
  // rewound.
  const std::vector<uint8_t> head = d.input->Look(8);
  if (d.input->error()) Fail(name, std::string("cannot read: ") + std::strerror(d.input->error()));
  if (head.empty()) Fail(name, "empty file");
  static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  const bool png = head.size() == sizeof kPng && std::memcmp(head.data(), kPng, sizeof kPng) == 0;
  const bool jpeg = head.size() >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF;
  if (!png && !jpeg) Fail(name, "not a PNG or JPEG file");
  d.rows = png ? detail::OpenPng(*d.input, limits) : detail::OpenJpeg(*d.input, limits);
}

// Defined here because unique_ptr needs the complete Impl to delete it.
Decoder::~Decoder() = default;

const Image &Decoder::header() const { return impl_->rows->header; }
bool Decoder::alpha() const { return impl_->rows->alpha; }
bool Decoder::outerRows() const { return impl_->rows->outerRows; }
bool Decoder::banded() const { return impl_->rows->banded; }
uint64_t Decoder::workingBytes() const { return impl_->rows->workingBytes; }
bool Decoder::failing() const { return impl_->rows->failing(); }
bool Decoder::exhausted() const { return impl_->rows->exhausted(); }

// Fills the band with the next band.height rows, strictly from top to bottom. With 100 rows in the
// picture and next at 64, at most 36 can be asked for; after the last row every call throws.
void Decoder::Read(Image &band) {
  Impl &d = *impl_;
  const Image &h = d.rows->header;
  const std::string &name = d.input->name();
  if (band.width != h.width || band.height < 1 || band.height > h.height - d.next)
    Fail(name, "rows asked for beyond the picture");
  // Together with the check above, this means such a picture can be read only once, from row 0.
  if (!d.rows->banded && band.height != h.height) Fail(name, "this picture is read in one band");
  if (band.outer && !d.rows->outerRows) Fail(name, "outer rows hold opaque colour only");
  d.rows->Read(band);
  d.next += band.height;
}

// Every row must have been read first, unless the input is exhausted and no more can come.
void Decoder::Finish(Image &image) {
  Impl &d = *impl_;
  if (d.next != d.rows->header.height && !d.rows->exhausted())
    Fail(d.input->name(), "finished before the last row");
  d.rows->Finish(image);
}

void Decoder::CheckPixels() const {
  const Image &h = impl_->rows->header;
  detail::CheckDimensions(impl_->input->name(), static_cast<uint64_t>(h.width), static_cast<uint64_t>(h.height),
                          impl_->limits);
}

Image Decoder::ReadWhole(const RowsFor &rowsFor) {
  Impl &d = *impl_;
  const Image &h = d.rows->header;
  const std::string &name = d.input->name();
  CheckPixels();
  // The copy brings the size, channels and metadata, so Read sees a band as large as the picture.
  Image image = h;
  if (rowsFor && d.rows->outerRows) image.outer = rowsFor(h.width, h.height);
  // The vectors' bytes must be countable before they are asked for.
  const size_t count = detail::CheckedBytes(name, static_cast<uint64_t>(h.width), static_cast<uint64_t>(h.height));
  // Called only for its throw; outer rows need no pixel vector, so nothing is checked for them.
  if (!image.outer) detail::CheckedBytes(name, count, static_cast<uint64_t>(h.channels));
  Read(image);
  Finish(image);
  return image;
}

Image Read(const std::string &path, const ReadLimits &limits, const RowsFor &rowsFor) {
  return Decoder(path, limits).ReadWhole(rowsFor);
}

}  // namespace tinct::image
