// Reading image files: the input read once from front to back, the format
// told from its first bytes, and what the decoders' reports come to.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "codec.h"
#include "colour.h"

namespace tinct::image {
namespace detail {

// Turns a file, standard input or a block of memory into pixels without seeking back: Input keeps
// the bytes that Look has fetched and hands them out again through Read. Opening a Decoder settles
// the format and leaves either a row decoder in Impl::rows or, for GIF and animated WebP, the
// file's bytes in Impl::data; whether rows is null steers nearly every later call. With rows, a
// caller reads bands from the top down and then calls Finish, or lets ReadWhole do both. Without
// them, only ReadWhole gives pixels.
std::vector<uint8_t> Input::Look(size_t count) {
  count = std::min(count, kMaxLook);
  // fread keeps reading until it has them all, however a pipe splits them.
  if (looked_ < count) {
    looked_ += std::fread(look_ + looked_, 1, count - looked_, file_);
    if (std::ferror(file_)) error_ = errno ? errno : EIO;
  }
  // Fewer bytes than asked for come back when the file is shorter. An earlier, longer look may
  // have fetched more than count, hence the second bound.
  return {look_, look_ + std::min(count, looked_)};
}

// Bytes already looked at come first, then the stream: after Look(12), a Read of 20 copies 12 and
// fetches 8. A short result means the end or a failure, and only error() tells which.
size_t Input::Read(void *into, size_t count) {
  auto *out = static_cast<uint8_t *>(into);
  size_t got = 0;
  if (given_ < looked_) {
    got = std::min(count, looked_ - given_);
    std::memcpy(out, look_ + given_, got);
    given_ += got;
  }
  if (got < count && !error_) {
    // Cleared so that an old errno is not taken for this read's; EIO stands in if the failure sets
    // none.
    errno = 0;
    got += std::fread(out + got, 1, count - got, file_);
    if (std::ferror(file_)) error_ = errno ? errno : EIO;
  }
  return got;
}

// Gives the descriptor of a regular file, and -1 for pipes, terminals and memory streams, which
// have no such file behind them.
int Input::seekable() const {
  const int fd = fileno(file_);
  struct stat info {};
  return fd >= 0 && fstat(fd, &info) == 0 && S_ISREG(info.st_mode) ? fd : -1;
}

// A kind above the level is tolerated: it is counted, and the first one's words are kept. The
// others are failures, of which the lowest kind wins. At level 2, kind 3 is counted, kind 2 fails,
// and a later kind 1 takes its place.
void Reports::Add(Report kind, const char *words) {
  const int k = static_cast<int>(kind);
  if (static_cast<int>(level) < k) {
    if (count++ == 0) std::snprintf(first, sizeof first, "%s", words);
  } else if (!failing || k < failing) {
    failing = k;
    std::snprintf(failingWords, sizeof failingWords, "%s", words);
  }
}

// Needs a failure to have been recorded, since entry 0 is blank. Kind 2 names "truncated", the
// level 1 that is just below it. As failing holds the lowest kind, that level tolerates the other
// failures too.
std::string Reports::Refusal() const {
  // The level before the report's own.
  static const char *const kTolerating[] = {"", "none", "truncated", "error"};
  return std::string(failingWords) + " (--fail-on " + kTolerating[failing] + " tolerates it)";
}

void Reports::Into(Image &image) const {
  image.defect = first;
  image.defects = count;
}

std::vector<uint8_t> ReadAll(Input &input, const ReadLimits &limits) {
  std::vector<uint8_t> data;
  // Starts at 1 only to enter the loop. Any block that brought bytes leads back to the limit
  // check, so data past the limit is always refused, after at most one 64 KiB block too many.
  for (size_t got = 1; got;) {
    // A stream gives no size before its end: one that goes on past the
    // limit is refused there, not read to its end first.
    if (data.size() > limits.maxMemory)
      Fail(input.name(), "the file goes on past the memory limit of " +
                             Megabytes(static_cast<double>(limits.maxMemory)) +
                             ", and files of its format are held whole to be decoded");
    const size_t at = data.size();
    data.resize(at + (64 << 10));
    got = input.Read(data.data() + at, data.size() - at);
    // Cuts off the part of the block that was not filled, so the next one continues right after
    // the last byte read.
    data.resize(at + got);
  }
  // A failed read ends the loop just as the end of the file does; without this check a broken
  // input would pass for a shorter file.
  if (input.error())
    Fail(input.name(), std::string("cannot read: ") + std::strerror(input.error()));
  return data;
}

// Zeroes the rows from `from` to the band's end, alpha included, and does nothing if there are
// none. `from` must not be negative. With 10 RGB pixels a row and from = 4, clearing starts at
// byte 120 of the pixels and byte 40 of the alpha.
void ClearRows(Image &band, int32_t from) {
  if (from >= band.height) return;
  const size_t width = static_cast<size_t>(band.width);
  const auto start = static_cast<size_t>(from), rows = static_cast<size_t>(band.height - from);
  if (band.outer)
    for (size_t y = start; y < start + rows; ++y)
      std::memset(band.outer.first + y * band.outer.stride, 0, 4 * width);
  else
    std::fill(band.pixels.begin() +
                  static_cast<ptrdiff_t>(start * width * static_cast<size_t>(band.channels)),
              band.pixels.end(), uint8_t{0});
  if (!band.alpha.empty())
    std::fill(band.alpha.begin() + static_cast<ptrdiff_t>(start * width), band.alpha.end(),
              uint8_t{0});
}

}  // namespace detail

using detail::Fail;

namespace {

std::optional<Format> Sniff(const std::vector<uint8_t> &head) {
  const auto is = [&](size_t at, const char *magic, size_t length) {
    // The length test comes first, so a file shorter than a signature simply does not match.
    // Lengths are passed in because the TIFF signatures contain zero bytes.
    return head.size() >= at + length && std::memcmp(head.data() + at, magic, length) == 0;
  };
  if (is(0, "\x89PNG\r\n\x1A\n", 8)) return Format::Png;
  if (is(0, "\xFF\xD8\xFF", 3)) return Format::Jpeg;
  // Classic TIFF (42) and BigTIFF (43), in either byte order.
  if (is(0, "II*\0", 4) || is(0, "MM\0*", 4) || is(0, "II+\0", 4) || is(0, "MM\0+", 4))
    return Format::Tiff;
  // RIFF also wraps other kinds of file, such as WAV, so the name at bytes 8..11 decides. It is
  // also what makes Open look at 12 bytes.
  if (is(0, "RIFF", 4) && is(8, "WEBP", 4)) return Format::Webp;
  if (is(0, "GIF87a", 6) || is(0, "GIF89a", 6)) return Format::Gif;
  return std::nullopt;
}

struct Closer {
  void operator()(std::FILE *f) const { std::fclose(f); }
};

}  // namespace

std::string InputName(const std::string &path) { return path == "-" ? "standard input" : path; }

// Members are destroyed in reverse order: the row decoder goes before the input it was opened on,
// and the file is closed after both.
struct Decoder::Impl {
  // Empty for standard input and for a caller's own file, which are therefore not closed here.
  std::unique_ptr<std::FILE, Closer> owned;
  std::unique_ptr<detail::Input> input;
  Format format = Format::Png;
  // PNG, JPEG, TIFF and still WebP; GIF and animated WebP are decoded whole,
  // from memory, by ReadWhole.
  std::unique_ptr<detail::RowDecoder> rows;
  std::vector<uint8_t> data;  // a file decoded whole
  detail::WholeHeader whole;  // and what it says of itself
  ReadLimits limits;
  int32_t next = 0;  // the next row to decode

  // Reads the first bytes and, for PNG and JPEG, the header.
  // `known`: the format, told by the caller instead of the first bytes.
  void Open(std::FILE *file, const std::string &name, std::optional<Format> known = {}) {
    input = std::make_unique<detail::Input>(file, name);
    if (!known) {
      const std::vector<uint8_t> head = input->Look(12);
      // Asked before the empty test, since a first read that fails may also leave no bytes.
      if (input->error()) Fail(name, std::string("cannot read: ") + std::strerror(input->error()));
      if (head.empty()) Fail(name, "empty file");
      known = Sniff(head);
      if (!known) Fail(name, "not a PNG, JPEG, TIFF, WebP or GIF file");
    }
    format = *known;
    if (format == Format::Png) {
      rows = detail::OpenPng(*input, limits);
      if (!rows->banded) rows->whole = "an interlaced PNG comes in passes over the whole picture";
    }
    if (format == Format::Jpeg) rows = detail::OpenJpeg(*input, limits);
    if (format == Format::Tiff) rows = detail::OpenTiff(*input, limits);
    // Still null for WebP and GIF. OpenWhole may set rows for a still WebP, which then goes on
    // below like the other row formats.
    if (!rows) OpenWhole(name);
    if (!rows) return;
    rows->header.source = format;
    // Converted through its profile as a whole picture.
    if (limits.toSrgb && !rows->header.icc.empty()) rows->banded = false;
  }

  // The file into memory, and its header from there; a still WebP's rows
  // from there too.
  void OpenWhole(const std::string &name) {
    data = detail::ReadAll(*input, limits);
    // A null result from OpenWebp sends the file on to WebpHeader, to be decoded whole.
    if (format == Format::Webp && (rows = detail::OpenWebp(data, name, limits))) return;
    whole = format == Format::Webp ? detail::WebpHeader(data, name) : detail::GifHeader(data, name);
    whole.header.source = format;
  }

  detail::RowDecoder &Rows() {
    if (!rows)
      Fail(input->name(), std::string(FormatName(format)) + " files are read whole, not in bands");
    return *rows;
  }
};

namespace {

ReadLimits Resolved(const ReadLimits &limits) {
  ReadLimits resolved = limits;
  // A limit of 0 stands for the default, not for no memory.
  if (!resolved.maxMemory) resolved.maxMemory = DefaultMaxMemory();
  return resolved;
}

// An allocation that fails names the file, as every other failure does.
template <typename F>
auto Naming(const std::string &name, F &&work) {
  try {
    return work();
  } catch (const std::bad_alloc &) {
    Fail(name, "out of memory");
  }
}

}  // namespace

Decoder::Decoder(const std::string &path, const ReadLimits &limits)
    : impl_(std::make_unique<Impl>()) {
  Impl &d = *impl_;
  d.limits = Resolved(limits);
  const std::string name = InputName(path);
  std::FILE *file = stdin;
  if (path != "-") {
    d.owned.reset(std::fopen(path.c_str(), "rb"));
    if (!d.owned) Fail(name, std::string("cannot open: ") + std::strerror(errno));
    file = d.owned.get();
  }
  Naming(name, [&] { d.Open(file, name); });
}

// The caller keeps the file and must leave it open while this decoder is in use. The first bytes
// are not checked against the given format here.
Decoder::Decoder(std::FILE *file, const std::string &name, Format format, const ReadLimits &limits)
    : impl_(std::make_unique<Impl>()) {
  impl_->limits = Resolved(limits);
  Naming(name, [&] { impl_->Open(file, name, format); });
}

Decoder::~Decoder() = default;

const Image &Decoder::header() const {
  return impl_->rows ? impl_->rows->header : impl_->whole.header;
}
bool Decoder::alpha() const { return impl_->rows ? impl_->rows->alpha : impl_->whole.alpha; }
bool Decoder::trailerKnown() const { return !impl_->rows || impl_->rows->trailerKnown; }
bool Decoder::outerRows() const { return impl_->rows && impl_->rows->outerRows; }
bool Decoder::banded() const { return impl_->rows && impl_->rows->banded; }
std::string Decoder::whole() const {
  if (!impl_->rows)
    return impl_->format == Format::Gif ? "GIF files are decoded whole"
                                        : "libwebp composes an animated WebP's frames whole";
  return impl_->rows->banded ? "" : impl_->rows->whole;
}
uint64_t Decoder::workingBytes() const {
  return impl_->rows ? impl_->rows->workingBytes : impl_->whole.workingBytes;
}
bool Decoder::failing() const { return impl_->rows && impl_->rows->failing(); }
bool Decoder::exhausted() const { return impl_->rows && impl_->rows->exhausted(); }

// Bands must come in order, as d.next alone says where the next one starts. With 100 rows and 96
// read, a band of 4 passes and one of 5 is refused.
void Decoder::Read(Image &band) {
  Impl &d = *impl_;
  detail::RowDecoder &rows = d.Rows();
  const Image &h = rows.header;
  const std::string &name = d.input->name();
  if (band.width != h.width || band.height < 1 || band.height > h.height - d.next)
    Fail(name, "rows asked for beyond the picture");
  if (!rows.banded && band.height != h.height) Fail(name, "this picture is read in one band");
  if (band.outer && !rows.outerRows) Fail(name, "outer rows hold opaque colour only");
  Naming(name, [&] { rows.Read(band); });
  // Moved on only once the rows are in; a read that throws leaves it where it was.
  d.next += band.height;
}

void Decoder::Finish(Image &image) {
  Impl &d = *impl_;
  detail::RowDecoder &rows = d.Rows();
  // Stopping early is accepted only when the row decoder says it is exhausted.
  if (d.next != rows.header.height && !rows.exhausted())
    Fail(d.input->name(), "finished before the last row");
  rows.Finish(image);
  image.source = d.format;
}

void Decoder::CheckPixels() const {
  const Image &h = header();
  detail::CheckDimensions(impl_->input->name(), static_cast<uint64_t>(h.width),
                          static_cast<uint64_t>(h.height), impl_->limits);
}

// Meant for one call on a fresh decoder: rows already read as bands would make the full-height
// Read below fail.
Image Decoder::ReadWhole(const RowsFor &rowsFor) {
  Impl &d = *impl_;
  const std::string &name = d.input->name();
  Image image;
  if (!d.rows) {
    Naming(name, [&] {
      image = d.format == Format::Webp ? detail::ReadWebp(d.data, name, d.limits, rowsFor)
                                       : detail::ReadGif(d.data, name, d.limits);
    });
    // The file's bytes are gone after this, so they cannot be decoded a second time.
    d.data = {};
    image.source = d.format;
  } else {
    const Image &h = d.rows->header;
    CheckPixels();
    // In double, because two int32_t sides can overflow their type: 40000 x 60000 is 2.4 billion.
    const double pixels = static_cast<double>(h.width) * h.height;
    detail::CheckMemory(
        name,
        pixels * (h.channels + (d.rows->alpha ? 1 : 0)) + static_cast<double>(d.rows->workingBytes),
        d.limits,
        !d.rows->described.empty() ? d.rows->described
                                   : "a " + std::to_string(h.width) + " x " +
                                         std::to_string(h.height) + " picture decoded whole");
    image = h;
    if (rowsFor && d.rows->outerRows) image.outer = rowsFor(h.width, h.height);
    // The vectors' bytes must be countable before they are asked for.
    const size_t count =
        detail::CheckedBytes(name, static_cast<uint64_t>(h.width), static_cast<uint64_t>(h.height));
    // Outer rows need no pixel vector here, so only the pixel count above has to fit.
    if (!image.outer) detail::CheckedBytes(name, count, static_cast<uint64_t>(h.channels));
    Read(image);
    Finish(image);
  }
  // A profile that cannot be used is no failure: the picture is returned with a note.
  if (d.limits.toSrgb && !image.icc.empty() && !detail::ConvertToSrgb(image))
    image.notes.push_back(
        "its ICC profile cannot be used: the colours stay as they are, with the profile");
  return image;
}

Image Read(const std::string &path, const ReadLimits &limits, const RowsFor &rowsFor) {
  return Decoder(path, limits).ReadWhole(rowsFor);
}

Image Decode(Format format, const uint8_t *data, size_t size, const ReadLimits &limits,
             const RowsFor &rowsFor) {
  const std::string name = "memory";
  if (size == 0) Fail(name, "empty file");
  // The stream is opened for reading only, so the cast does not lead to writes into the caller's
  // bytes. The decoder below is a temporary and is gone before the stream is closed.
  const std::unique_ptr<std::FILE, Closer> file(fmemopen(const_cast<uint8_t *>(data), size, "rb"));
  if (!file) Fail(name, std::string("cannot read: ") + std::strerror(errno));
  return Decoder(file.get(), name, format, limits).ReadWhole(rowsFor);
}

}  // namespace tinct::image
