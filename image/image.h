// Decoded pictures, their files and their metadata, for the command and
// the Python package alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "codec_limits.h"

namespace tinct::image {

// Colour rows that live outside an Image (in a host picture): 4-byte pixels,
// byte 0 carrying no colour, then red, green, blue. Decoding and encoding
// straight from such rows spares a copy of the whole picture each way.
struct OuterRows {
  uint8_t *first = nullptr;  // row 0
  size_t stride = 0;         // bytes from one row to the next
  explicit operator bool() const { return first != nullptr; }
};

// Where a picture's pixels are meant to be shown at their size.
struct Resolution {
  enum Unit { None, Inch, Centimetre } unit = None;  // None: only the aspect is known
  double x = 0, y = 0;                               // pixels per unit; 0 when unknown
  bool known() const { return x > 0 && y > 0; }
};

// A PNG text chunk (tEXt, zTXt or iTXt), carried as the file had it.
struct TextChunk {
  std::string keyword;
  std::string text;  // UTF-8 for iTXt, Latin-1 otherwise
  bool compressed = false;
  bool international = false;  // iTXt, with these two
  std::string language, translatedKeyword;
  bool afterPixels = false;  // the file had it after its pixels, and a PNG written gets it there
};

// A PNG tIME: the last modification, in UTC.
struct Timestamp {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  bool known() const { return year != 0; }
};

enum class Format { Png, Jpeg, Tiff, Webp, Gif };
// Every format, in the order messages list them.
inline constexpr Format kFormats[] = {Format::Png, Format::Jpeg, Format::Tiff, Format::Webp,
                                      Format::Gif};

// JPEG chroma subsampling: colour at full, half horizontal, or half both ways.
enum class Subsampling { S444, S422, S420 };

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
  std::vector<uint8_t> xmp;      // XMP packet, or empty
  bool exifAfterPixels = false;  // a PNG's eXIf after its pixels, written there in a PNG
  // IPTC-IIM records (a JPEG's Photoshop resource 0x0404 in APP13, a TIFF's
  // RichTIFFIPTC), or empty; a JPEG's first comment (COM).
  std::vector<uint8_t> iptc;
  std::string comment;
  Resolution resolution;
  std::vector<TextChunk> texts;  // PNG text chunks other than XMP
  Timestamp time;                // PNG tIME
  std::string description;       // TIFF ImageDescription
  int orientation = 1;           // EXIF/TIFF orientation of the stored pixels: 1 upright .. 8
  // Two-level grey (0 and 255 only) that came from a one-bit file or goes to
  // one: written one bit a pixel where the format can.
  bool oneBit = false;
  bool reducedFrom16Bits = false;
  std::optional<Format> source;            // the file's format, when read from one
  std::optional<Subsampling> subsampling;  // a JPEG's, when it is one of the three
  // What the reader has to say about the file besides its pixels (more
  // frames or pages than the one read, data left out); shown as notes.
  std::vector<std::string> notes;
  // The decoder's reports that ReadLimits::failOn let through: the first, in
  // the decoder's words, and how many there were in all (0: none).
  std::string defect;
  size_t defects = 0;
};

// Why a file could not be read or written; what() names the file and the reason.
class ImageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Which of a decoder's reports about a damaged file fail it; each level also
// fails on the reports of the levels before it:
// - Truncated: the data ends before the picture does.
// - Error: the picture's own data is damaged, and the decoder had to skip,
//   guess or leave out pixels (JPEG: "Corrupt JPEG data" in the scan, bad
//   scan parameters; PNG: a critical chunk's CRC, damaged compressed data).
// - Warning: any other report: damaged metadata (a JPEG ICC marker, an
//   ancillary PNG chunk, which is then dropped) and oddities such as an
//   unknown JFIF revision or a PNG's excess image data.
// Error is the default: a file whose pixels are damaged fails, one whose
// metadata only is damaged decodes, the damaged item left out and the report
// kept for a warning. None fails on no report. A file the decoder cannot go on with (its header
// damaged or cut short) fails at every level. What is let through decodes as
// far as the data goes: libjpeg fills in what it lost, and the PNG rows after
// the damage stay black (and transparent, where the file has alpha).
enum class FailOn { None, Truncated, Error, Warning };

struct ReadLimits {
  uint64_t maxPixels =
      limits::kDefaultMaxPixels;  // refused from the header, before any pixel memory is taken
  // The bytes one file's decoding may take: the file where it is held whole,
  // the decoder's buffers and the picture. Refused from the header, before
  // they are taken, and a file held whole is read no further than this.
  // 0: DefaultMaxMemory().
  uint64_t maxMemory = 0;
  FailOn failOn = FailOn::Error;
  // Converts pictures with an ICC profile to sRGB, dropping the profile; else
  // only CMYK is converted (through its profile when it has one).
  bool toSrgb = false;
  // The threads one file's decoding may take, the caller's among them: a
  // JPEG of one scan has its entropy decoding on a thread of its own.
  unsigned threads = 1;
};

// Half of what the machine has available now: the kernel's MemAvailable,
// or less where the process's control group allows less.
uint64_t DefaultMaxMemory();

// By extension (.png, .jpg, .jpeg, .tif, .tiff, .webp, .gif; case-insensitive);
// nothing for others.
std::optional<Format> FormatOf(const std::string &path);
// The format's name as the command takes it, "png" ... "gif".
const char *FormatName(Format format);
// The formats a picture can be written in: all but GIF.
bool Writable(Format format);
// Also the command's extension for a format it writes.
const char *Extension(Format format);
// The longest side a picture written as `format` may have (0 for GIF, which
// is not written), and a refusal naming `path` for a picture beyond it: the
// size is known from a decoder's header, so a front end asks before decoding.
int64_t MaxSide(Format format);
void CheckOutputSize(const std::string &path, Format format, int64_t width, int64_t height);

// Reads a PNG (every colour type and bit depth; 16-bit reduced to 8, palettes and
// low bit depths expanded, tRNS turned into alpha), a JPEG (grey, colour or
// CMYK), a TIFF (its first page), a WebP or a GIF (their first frame),
// sniffed by content, not by name. The file is read once from front to back,
// never sought, so pipes and /dev/stdin work; "-" is standard input. A file
// that is cut short or damaged throws as `limits.failOn` says.
//
// `rowsFor`, when given, is asked once the size is known for rows to decode
// into, if the file is one that arrives as opaque 8-bit RGB (a colour JPEG;
// an RGB or palette PNG without transparency); it may throw. Rows returned
// are filled (byte 0 of each pixel with a constant) and named in `outer`;
// empty rows mean decoding into `pixels` as for other files.
using RowsFor = std::function<OuterRows(int32_t width, int32_t height)>;
Image Read(const std::string &path, const ReadLimits &limits = {}, const RowsFor &rowsFor = {});
// The same for `size` bytes in memory known to be of `format` (messages name
// them "memory"); for the fuzzing targets, which skip the sniffing.
Image Decode(Format format, const uint8_t *data, size_t size, const ReadLimits &limits = {},
             const RowsFor &rowsFor = {});

// A picture file decoded a band of rows at a time, from the top, each row
// once, so that a picture of any size passes through a few rows of memory.
// PNG, JPEG, TIFF and still WebP (a TIFF that can be sought is read where
// libtiff asks, a strip or a row of tiles at a time, one from a stream held
// in memory first; a WebP is held in memory and its rows come as libwebp's
// incremental decoder gives them). GIF and animated WebP are decoded whole
// by ReadWhole (the file is held in memory from the start, so that their
// header() knows the size, channels and transparency), and so is a picture
// that --to-srgb converts through its profile. Read is ReadWhole.
class Decoder {
 public:
  // Opens `path` ("-": standard input), tells the format from the first
  // bytes and reads what comes before the pixels. Throws ImageError for a
  // file that cannot be read, is of no known format, or whose header
  // `limits.failOn` refuses; the size is not checked against maxPixels.
  Decoder(const std::string &path, const ReadLimits &limits = {});
  // An open file of a known format, as Decode reads memory; `name` is for messages.
  Decoder(std::FILE *file, const std::string &name, Format format, const ReadLimits &limits);
  ~Decoder();
  Decoder(const Decoder &) = delete;
  Decoder &operator=(const Decoder &) = delete;

  // Size, channels and the metadata that come before the pixels; no pixels.
  const Image &header() const;
  bool alpha() const;      // rows come with alpha
  bool outerRows() const;  // opaque colour, which bands can take in outer rows
  // Whether bands may be fewer rows than the picture: an interlaced PNG
  // goes over the whole picture in each pass, so it is read in one band.
  bool banded() const;
  // Why the picture comes in one band ("an interlaced PNG ..."), for
  // messages; empty when banded() or when only the caller decided so.
  std::string whole() const;
  // Whether header() holds the metadata that follows the pixels too: a
  // PNG's chunks after its pixels are read first where the file can be
  // sought (an eXIf there may turn the picture), not from a stream.
  bool trailerKnown() const;
  // Memory the decoder holds besides the bands it fills (a progressive
  // JPEG's coefficients, for one; a file decoded whole, its bytes and its
  // decoder's buffers), in bytes.
  uint64_t workingBytes() const;

  // Decodes the next band.height rows; band.width must be the picture's.
  // Colour goes into band.outer when set (outerRows() only), else into
  // band.pixels, alpha into band.alpha; the decoder sets band.channels and
  // sizes the vectors. Rows that damage kept from the decoder are zero.
  void Read(Image &band);
  // Whether the reports so far fail the file: the rows still to come need
  // only be read for Finish's verdict.
  bool failing() const;
  // Whether the decoder gave up on the file's data: the rows still to come
  // are zero, and Finish may come before them.
  bool exhausted() const;
  // After the last row: reads the rest of the file, puts the metadata of the
  // whole file and the reports let through into `image`, and throws as
  // `limits.failOn` says for a file that fails.
  void Finish(Image &image);

  // Throws ImageError when the picture has more than `limits.maxPixels`
  // pixels, which caps pictures processed whole.
  void CheckPixels() const;
  // The whole picture, as Read gives it; before any band. Checks the size
  // against `limits.maxPixels` first.
  Image ReadWhole(const RowsFor &rowsFor = {});

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

struct WriteOptions {
  int jpegQuality = 90;    // 1..100, also WebP's lossy quality
  int pngCompression = 1;  // zlib level 0..9, for PNG and TIFF; fast by default
  bool lossless = false;   // WebP
  Subsampling subsampling = Subsampling::S420;  // JPEG; WebP's lossy coding is 4:2:0 always
  // PNG, TIFF and JPEG: the threads that code their rows, in PNG's blocks,
  // TIFF's strips or JPEG's bands of MCU rows (between restart markers),
  // which are the same for any count, so the file's bytes are too; 1 codes
  // them on the caller's thread.
  unsigned threads = 1;
};

// The memory a PNG encoder holds besides the rows it is given, for
// pictures `width` pixels wide: its blocks in flight and zlib's state.
uint64_t PngEncoderBytes(int32_t width, const WriteOptions &options);
// The same of a TIFF encoder: its strips in flight and zlib's state.
uint64_t TiffEncoderBytes(int32_t width, const WriteOptions &options);
// The same of a JPEG encoder on several threads: its bands in flight and
// their compressors (on one thread, libjpeg's few rows of its own).
uint64_t JpegEncoderBytes(int32_t width, const WriteOptions &options);

namespace detail {
class TemporaryFile;
}

// Outputs that are made lasting together, which costs far less than one by
// one: an Output given the batch completes its temporary file (written,
// flushed and closed) and hands it over, unnamed; a commit then syncs the
// data of a group of files handed over, renames each over its path, and
// syncs each folder once. Until a file is committed, nothing at its path
// changes; a crash at any moment leaves each path with its old file or its
// new one, whole. Thread-safe; files not committed when the batch is
// destroyed are removed.
class OutputBatch {
 public:
  OutputBatch();
  ~OutputBatch();
  OutputBatch(const OutputBatch &) = delete;
  OutputBatch &operator=(const OutputBatch &) = delete;

  // Files handed over and not being committed yet.
  size_t pending() const;
  // From now on a thread of the batch's own commits the files in groups as
  // they are handed over (a group once enough files or bytes wait, or the
  // oldest has waited a while), so that no one handing a file over waits
  // for the disk, unless so many wait that the disk has fallen behind.
  // Where no thread can be had, whoever hands over a group's last file
  // commits the group.
  void CommitAsHanded();
  // Makes every file handed over so far last under its name, after the
  // groups being committed; returns a message naming the output for each
  // that could not be (that file is removed, its path left as it was),
  // those of the groups committed since the last call included.
  std::vector<std::string> Commit();

  // For Output: before a file is created in `folder`, so that the batch can
  // sync its file system by a descriptor older than the file.
  void WillWriteInto(const std::string &folder);
  // For Output: takes over the complete temporary file, with `fd`, a
  // descriptor of it to sync it by, which the batch closes.
  void HandOver(detail::TemporaryFile &temp, int fd, const std::string &target,
                const std::string &name);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// Where one picture goes, opened before the picture is made so that an
// output that cannot be written fails before any work, and a FIFO's reader
// always sees the writer come and go.
// - "-" is standard output.
// - An existing path that is not a regular file (a FIFO, a terminal,
//   /dev/null), and a path through /proc such as /dev/stdout or /dev/fd/N,
//   is opened and written in place.
// - Anything else is written to a hidden temporary file beside the file the
//   path names (symlinks followed: a link stays a link), fsynced, and renamed
//   over it, the directory fsynced after. A replaced file keeps its
//   permission bits, and its owner and group where the process may set them;
//   a new file gets the mode the umask gives. Until then nothing at the path
//   changes: a failure, or an Output destroyed unwritten, leaves none.
//   Given a `batch`, the file is handed to it complete instead of synced
//   and renamed at once (see OutputBatch).
// Throws ImageError naming the path when it cannot be opened.
class Output {
 public:
  explicit Output(const std::string &path, OutputBatch *batch = nullptr);
  ~Output();
  Output(const Output &) = delete;
  Output &operator=(const Output &) = delete;

  // Encodes the picture into the output and completes it; once only. PNG:
  // grey or RGB, with alpha when present; ICC as iCCP, EXIF as eXIf. JPEG:
  // grey or RGB (alpha dropped), ICC as APP2 chunks, EXIF as APP1. TIFF:
  // grey or RGB with alpha, deflated; WebP: RGB with alpha. One-bit pictures
  // go to PNG and TIFF one bit a pixel. Every failure, of the encoder, a
  // write, the flush, fsync, close or rename, throws ImageError naming the
  // path. Returns what was left out, as notes (metadata a format cannot hold).
  std::vector<std::string> Write(const Image &image, Format format,
                                 const WriteOptions &options = {});

  // The same a band of rows at a time, for PNG, JPEG and TIFF: Begin with the
  // picture's size and metadata (`header`, whose pixels are not looked at;
  // alive until End), then Rows for each band from the top (the first
  // decides channels, outer rows, alpha and one bit a pixel for all), then
  // End, which completes the output as Write does and returns its notes.
  // Nothing reaches the output's name before End.
  void Begin(const Image &header, Format format, const WriteOptions &options = {});
  void Rows(const Image &band);
  std::vector<std::string> End();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// Output(path).Write(image, format, options).
std::vector<std::string> Write(const std::string &path, const Image &image, Format format,
                               const WriteOptions &options = {});

// From now on SIGINT, SIGTERM, SIGHUP and SIGPIPE (those not ignored when
// this is first called) remove the live temporary files of every Output,
// then end the process by the signal's default action.
void RemoveTemporariesOnSignals();

// How messages name a path: "-" is standard input or output.
std::string InputName(const std::string &path);
std::string OutputName(const std::string &path);

}  // namespace tinct::image
