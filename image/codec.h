// Shared between the codecs: the input they read, what they make of a
// decoder's reports, error reporting, size arithmetic and the checks that
// keep a hostile header from costing memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "image.h"

namespace tinct::image::detail {

[[noreturn]] void Fail(const std::string &path, const std::string &reason);

// A file read from front to back, never sought, so that a pipe reads as a
// file does: the bytes looked at to tell the format come out of Read again.
class Input {
 public:
  // Borrows `file`; `name` is for messages.
  Input(std::FILE *file, std::string name) : file_(file), name_(std::move(name)) {}
  // The first `count` bytes (at most kMaxLook), or fewer when the file is
  // shorter; they are read again by Read. Before any Read.
  static constexpr size_t kMaxLook = 16;
  std::vector<uint8_t> Look(size_t count);
  // Up to `count` bytes; fewer only at the end of the file or on an error.
  size_t Read(void *into, size_t count);
  // The errno of a failed read, or 0.
  int error() const { return error_; }
  const std::string &name() const { return name_; }
  // The descriptor of a regular file, which can be read anywhere without
  // moving the reading; -1 for a pipe, a terminal, memory.
  int seekable() const;

 private:
  std::FILE *file_;
  std::string name_;
  uint8_t look_[kMaxLook] = {};
  size_t looked_ = 0, given_ = 0;
  int error_ = 0;
};

// How bad one report of a decoder is; a report of kind K fails the file when
// the ReadLimits' failOn is K or later.
enum class Report { Truncated = 1, Error, Warning };

// The reports of one decoding. Filled from inside the libraries' callbacks,
// between setjmp and longjmp, so it owns nothing with a destructor. Reports
// never stop the decoder: a file fails once the decoder is done with it (or
// with its header), so that the level named as tolerating a report is one
// at which the file would indeed have decoded.
struct Reports {
  explicit Reports(FailOn failOn) : level(failOn) {}
  void Add(Report kind, const char *words);
  bool failed() const { return failing != 0; }
  // For a file that failed: the words of its gravest report, and the level
  // that would have let it through.
  std::string Refusal() const;
  // The reports let through, for the picture's notes.
  void Into(Image &image) const;

  FailOn level;
  int failing = 0;  // the gravest Report that fails the file, or 0
  char failingWords[256] = "";
  size_t count = 0;  // let through
  char first[256] = "";
};

// a * b, or an ImageError naming `path` when the product does not fit size_t.
size_t CheckedBytes(const std::string &path, uint64_t a, uint64_t b);

// Refuses a picture from its header dimensions, before any pixel memory is taken.
void CheckDimensions(const std::string &path, uint64_t width, uint64_t height,
                     const ReadLimits &limits);

// Refuses, naming `path`, a decoding that would take more than the limit's
// memory: `bytes` in all, for `what` ("a 16 x 16 TIFF in tiles of ...").
// `limits.maxMemory` is set (the Decoder sets it before any codec runs).
void CheckMemory(const std::string &path, double bytes, const ReadLimits &limits,
                 const std::string &what);
// "12 MB", or below a megabyte "300 KB", rounded up.
std::string Megabytes(double bytes);

// Whether an ICC profile describes pictures of `channels` colour channels: a
// grey profile on an RGB file (or the reverse) is dropped rather than written.
bool IccFits(const std::vector<uint8_t> &icc, int channels);

// Refuses, naming `path`, a picture or options that the encoder cannot take:
// the header's size and the options before any row, each band's buffers as
// it comes.
void CheckWritable(const std::string &path, const Image &header, Format format,
                   const WriteOptions &options);
void CheckBand(const std::string &path, const Image &header, const Image &band);

// One file's pixels a band of rows at a time, for Decoder; made by the
// format's Open, which reads the header.
class RowDecoder {
 public:
  virtual ~RowDecoder() = default;
  // See Decoder: each band's width is the picture's, its height its count of
  // rows; the decoder sets its channels and sizes its buffers.
  virtual void Read(Image &band) = 0;
  virtual bool failing() const = 0;
  virtual bool exhausted() const { return false; }
  virtual void Finish(Image &image) = 0;

  Image header;  // size, channels and the metadata before the pixels
  bool alpha = false;
  bool outerRows = false;  // arrives as opaque colour, which can go straight to outer rows
  bool banded = true;
  bool trailerKnown = true;  // header holds the metadata after the pixels too
  uint64_t workingBytes = 0;
  // Why the file comes in one band when it does (not banded), for messages.
  std::string whole;
  // The picture in a refusal of the memory it takes whole ("a 16 x 16 TIFF
  // in tiles of ..."); empty: its size.
  std::string described;
};

// One file's encoding a band of rows at a time, for Output; made by the
// format's Start, which writes what comes before the rows. `first` is the
// first band, whose layout (channels, outer rows, alpha) every band has.
class RowEncoder {
 public:
  virtual ~RowEncoder() = default;
  virtual void Rows(const Image &band) = 0;
  // After the last row; the bytes still buffered go to the file.
  virtual void End() = 0;
};

// Notes that a writer leaves about what the format could not take.
using Notes = std::vector<std::string>;

// The decoders read an Input from its first byte (those that Look saw come
// again), the encoders write to an open file; the names are for messages.
// PNG and JPEG come a band of rows at a time; the encoders leave in `notes`
// what the format could not take.
std::unique_ptr<RowDecoder> OpenPng(Input &input, const ReadLimits &limits);
std::unique_ptr<RowDecoder> OpenJpeg(Input &input, const ReadLimits &limits);
// TIFF: a file that can be sought is read where libtiff asks, a stream held
// whole first (within limits.maxMemory).
std::unique_ptr<RowDecoder> OpenTiff(Input &input, const ReadLimits &limits);
// A still WebP from the file's bytes, which it takes from `data`; null for
// an animation, which is decoded whole (ReadWebp), `data` left as it was.
std::unique_ptr<RowDecoder> OpenWebp(std::vector<uint8_t> &data, const std::string &name,
                                     const ReadLimits &limits);
std::unique_ptr<RowEncoder> StartPng(std::FILE *file, const std::string &name, const Image &header,
                                     const Image &first, const WriteOptions &options, Notes &notes);
std::unique_ptr<RowEncoder> StartJpeg(std::FILE *file, const std::string &name, const Image &header,
                                      const Image &first, const WriteOptions &options,
                                      Notes &notes);
// TIFF: into a regular file from its first byte where `file` is one at its
// start, else assembled in memory and written at the end.
std::unique_ptr<RowEncoder> StartTiff(std::FILE *file, const std::string &name, const Image &header,
                                      const Image &first, const WriteOptions &options,
                                      Notes &notes);

// Rows that a decoder could not deliver: colour and alpha zero from row
// `from` of the band to its end.
void ClearRows(Image &band, int32_t from);

// WebP and GIF decode from memory; so does a TIFF from a stream, since its
// directories lie anywhere in it; `name` is for messages.
// ReadAll stops, refusing the file, once it holds more than limits.maxMemory.
std::vector<uint8_t> ReadAll(Input &input, const ReadLimits &limits);

// What a file decoded whole says of itself before its pixels, as
// Decoder::header gives it; nothing is refused here but a file that cannot
// be read at all.
struct WholeHeader {
  Image header;  // size, channels and format
  bool alpha = false;
  uint64_t workingBytes = 0;  // the file's bytes and the decoder's buffers
};
WholeHeader WebpHeader(const std::vector<uint8_t> &data, const std::string &name);
WholeHeader GifHeader(const std::vector<uint8_t> &data, const std::string &name);

Image ReadWebp(const std::vector<uint8_t> &data, const std::string &name, const ReadLimits &limits,
               const RowsFor &rowsFor);
Image ReadGif(const std::vector<uint8_t> &data, const std::string &name, const ReadLimits &limits);
void WriteWebp(std::FILE *file, const std::string &name, const Image &image,
               const WriteOptions &options, Notes &notes);

// The colour bytes of row `y` and the distance between pixels, for pictures
// whose colour lies in `pixels` or in outer rows.
inline const uint8_t *ColourRow(const Image &image, int32_t y, size_t *step) {
  if (image.outer) {
    *step = 4;
    return image.outer.first + static_cast<size_t>(y) * image.outer.stride + 1;
  }
  *step = static_cast<size_t>(image.channels);
  return image.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(image.width) * *step;
}

// Written one bit a pixel: two-level grey without alpha.
inline bool OneBit(const Image &image) {
  return image.oneBit && image.channels == 1 && !image.outer && image.alpha.empty();
}

}  // namespace tinct::image::detail
