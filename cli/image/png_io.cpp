// PNG through libpng. libpng reports errors by longjmp, so every call into it
// sits in a small function that owns nothing with a destructor and returns
// false when libpng gave up; the callers turn that into an ImageError.
#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "codec.h"
#include "metadata.h"
#include "png_metadata.h"

namespace tinct::image::detail {
namespace {

constexpr png_alloc_size_t kMaxChunk = 64 << 20;

struct PngIo {
  std::FILE *file = nullptr;    // writing
  Input *input = nullptr;       // reading
  Reports *reports = nullptr;   // reading
  bool ended = false;           // the input ran out
  bool broken = false;          // reading failed: fatal at every level
  char reason[256] = "";
  png_alloc_size_t largest = kMaxChunk;  // reading: the largest allocation libpng may make
};

// libpng reads a text chunk whole into memory of the length it claims, on
// no limit of its own: a header claiming 800 MB would take that much before
// the data is found missing. Until the size is known only chunk-sized
// allocations are granted, then those the rows need; a refused one drops
// its chunk with a warning, or ends the decoding.
png_voidp Allocate(png_structp png, png_alloc_size_t size) {
  const auto *io = static_cast<const PngIo *>(png_get_mem_ptr(png));
  return size <= io->largest ? std::malloc(size) : nullptr;
}

void Release(png_structp, png_voidp p) { std::free(p); }

void OnError(png_structp png, png_const_charp message) {
  auto *io = static_cast<PngIo *>(png_get_error_ptr(png));
  if (message != io->reason) std::snprintf(io->reason, sizeof io->reason, "%s", message);
  png_longjmp(png, 1);
}

// What the encoder warns about only drops an ancillary chunk it was handed.
void OnWriteWarning(png_structp, png_const_charp) {}

// Every warning of the decoder, a benign error included, is a report about
// the file: damage to an ancillary chunk (which is then dropped), excess
// image data, and, where CRC errors are let through, a critical chunk's.
void OnReadWarning(png_structp png, png_const_charp message) {
  static_cast<PngIo *>(png_get_error_ptr(png))->reports->Add(Report::Warning, message);
}

[[noreturn]] void IoError(png_structp png, PngIo *io, const char *what, int error) {
  std::snprintf(io->reason, sizeof io->reason, "%s: %s", what, std::strerror(error));
  png_error(png, io->reason);
}

void ReadData(png_structp png, png_bytep data, size_t length) {
  auto *io = static_cast<PngIo *>(png_get_io_ptr(png));
  if (io->input->Read(data, length) == length) return;
  if (io->input->error()) {
    io->broken = true;
    IoError(png, io, "read error", io->input->error());
  }
  io->ended = true;
  png_error(png, "file ends early (truncated)");
}

void WriteData(png_structp png, png_bytep data, size_t length) {
  auto *io = static_cast<PngIo *>(png_get_io_ptr(png));
  if (std::fwrite(data, 1, length, io->file) != length) IoError(png, io, "write error", errno);
}

void FlushData(png_structp) {}

struct PngReader {
  PngReader(Input &input, Reports &reports) {
    io.input = &input;
    io.reports = &reports;
    png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &io, OnError, OnReadWarning, &io, Allocate,
                                   Release);
    if (png) info = png_create_info_struct(png);
  }
  ~PngReader() { png_destroy_read_struct(&png, &info, nullptr); }
  PngIo io;
  png_structp png = nullptr;
  png_infop info = nullptr;
};

struct Layout {
  png_uint_32 width = 0, height = 0;
  int bitDepth = 0;
  int passes = 1;
  int stored = 0;  // channels libpng delivers, alpha and filler included
  bool opaqueColour = false;  // arrives as RGB without alpha
  bool oneBit = false;        // one-bit grey without transparency
};

bool ReadInfo(PngReader &r, Layout &layout) {
  if (setjmp(png_jmpbuf(r.png))) return false;
  png_set_read_fn(r.png, &r.io, ReadData);
  // Benign errors arrive as warnings, so that the fail level decides.
  png_set_benign_errors(r.png, 1);
  // A profile that matches one of the known faulty early sRGB profiles is
  // no damage to the file; the check would only add a warning.
  png_set_option(r.png, PNG_SKIP_sRGB_CHECK_PROFILE, PNG_OPTION_ON);
  // Where damaged pixel data is let through, a critical chunk's CRC error is
  // only reported; the data may still decode (or fail in zlib's own checks).
  if (r.io.reports->level < FailOn::Error) png_set_crc_action(r.png, PNG_CRC_WARN_USE, PNG_CRC_DEFAULT);
  // The caller's ReadLimits decide; libpng's own cap would refuse earlier and
  // less clearly.
  png_set_user_limits(r.png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
  // The same cap where libpng checks for one itself.
  png_set_chunk_malloc_max(r.png, kMaxChunk);
  KeepUnknownChunks(r.png);
  png_read_info(r.png, r.info);
  layout.width = png_get_image_width(r.png, r.info);
  layout.height = png_get_image_height(r.png, r.info);
  layout.bitDepth = png_get_bit_depth(r.png, r.info);
  const int type = png_get_color_type(r.png, r.info);
  const bool transparent = png_get_valid(r.png, r.info, PNG_INFO_tRNS);
  layout.opaqueColour = (type == PNG_COLOR_TYPE_RGB || type == PNG_COLOR_TYPE_PALETTE) && !transparent;
  layout.oneBit = type == PNG_COLOR_TYPE_GRAY && layout.bitDepth == 1 && !transparent;
  return true;
}

// `outer`: a zero byte before each RGB pixel, for the outer rows.
bool Configure(PngReader &r, Layout &layout, bool outer) {
  if (setjmp(png_jmpbuf(r.png))) return false;
  // Palettes become RGB, grey below 8 bits becomes 8, tRNS becomes alpha.
  png_set_expand(r.png);
  if (outer) png_set_filler(r.png, 0, PNG_FILLER_BEFORE);
  // Rounds to the nearest 8-bit value, where stripping the low byte truncates.
  if (layout.bitDepth == 16) png_set_scale_16(r.png);
  layout.passes = png_set_interlace_handling(r.png);
  png_read_update_info(r.png, r.info);
  layout.stored = png_get_channels(r.png, r.info);
  return true;
}

// Row y of colour-and-alpha pixels into the picture's colour and alpha.
void Split(const uint8_t *row, size_t y, Image &image) {
  const size_t width = static_cast<size_t>(image.width);
  const size_t channels = static_cast<size_t>(image.channels);
  uint8_t *colour = image.pixels.data() + y * width * channels;
  uint8_t *alpha = image.alpha.data() + y * width;
  for (size_t x = 0; x < width; ++x, row += channels + 1) {
    for (size_t c = 0; c < channels; ++c) *colour++ = row[c];
    alpha[x] = row[channels];
  }
}

// Rows go straight into the picture; with alpha they pass through `staging`
// (one row, or the whole picture when interlacing revisits rows) to be split.
bool ReadRows(PngReader &r, const Layout &layout, Image &image, uint8_t *staging) {
  if (setjmp(png_jmpbuf(r.png))) return false;
  const size_t width = layout.width;
  const size_t channels = static_cast<size_t>(image.channels);
  const size_t storedStride = width * static_cast<size_t>(layout.stored);
  const bool split = !image.alpha.empty();
  uint8_t *const first = image.outer ? image.outer.first : image.pixels.data();
  const size_t stride = image.outer ? image.outer.stride : width * channels;
  for (int pass = 0; pass < layout.passes; ++pass) {
    const bool last = pass + 1 == layout.passes;
    for (size_t y = 0; y < layout.height; ++y) {
      uint8_t *row = !split ? first + y * stride
                     : layout.passes > 1 ? staging + y * storedStride
                                         : staging;
      png_read_row(r.png, row, nullptr);
      if (split && last) Split(row, y, image);
    }
  }
  // Reads and checks the chunks after the pixels; an eXIf may sit there.
  png_read_end(r.png, r.info);
  return true;
}

void TakeMetadata(PngReader &r, Image &image) {
  png_charp name = nullptr;
  int compression = 0;
  png_bytep profile = nullptr;
  png_uint_32 profileLength = 0;
  if (png_get_iCCP(r.png, r.info, &name, &compression, &profile, &profileLength))
    image.icc.assign(profile, profile + profileLength);
  image.exif = ExifChunk(r.png, r.info);
  image.orientation = ExifOrientation(image.exif);
  TakeTextAndTime(r.png, r.info, image);
}

struct PngWriter {
  explicit PngWriter(std::FILE *file) {
    io.file = file;
    png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &io, OnError, OnWriteWarning);
    if (png) info = png_create_info_struct(png);
  }
  ~PngWriter() { png_destroy_write_struct(&png, &info); }
  PngIo io;
  png_structp png = nullptr;
  png_infop info = nullptr;
};

// A two-level grey row one bit a pixel, white set.
void PackRow(const uint8_t *grey, size_t width, uint8_t *out) {
  std::memset(out, 0, (width + 7) / 8);
  for (size_t x = 0; x < width; ++x)
    if (grey[x] >= 128) out[x >> 3] = static_cast<uint8_t>(out[x >> 3] | 0x80 >> (x & 7));
}

bool Encode(PngWriter &w, const Image &image, const WriteOptions &options, uint8_t *staging,
            const PngText &text) {
  if (setjmp(png_jmpbuf(w.png))) return false;
  png_set_write_fn(w.png, &w.io, WriteData, FlushData);
  // A profile libpng finds malformed is left out instead of failing the write.
  png_set_benign_errors(w.png, 1);
  const bool alpha = !image.alpha.empty();
  const bool oneBit = OneBit(image);
  const int type = image.channels == 1 ? (alpha ? PNG_COLOR_TYPE_GRAY_ALPHA : PNG_COLOR_TYPE_GRAY)
                                       : (alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB);
  const auto width = static_cast<png_uint_32>(image.width);
  const auto height = static_cast<png_uint_32>(image.height);
  png_set_IHDR(w.png, w.info, width, height, oneBit ? 1 : 8, type, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(w.png, options.pngCompression);
  // At the fast levels the Up filter alone beat None, Sub and the adaptive
  // choice on photographs and on the demo picture, in time and in size
  // (12 megapixels at level 1: Up 0.54 s, 15.7 MB; Sub 0.55 s, 17.1 MB;
  // None 0.81 s, 25.8 MB; adaptive 0.88 s, 16.5 MB). Higher levels ask for
  // small files, so they keep libpng's adaptive choice.
  png_set_filter(w.png, PNG_FILTER_TYPE_BASE,
                 options.pngCompression <= 3 ? PNG_FILTER_UP : PNG_ALL_FILTERS);
  if (IccFits(image.icc, image.channels))
    png_set_iCCP(w.png, w.info, "ICC profile", PNG_COMPRESSION_TYPE_BASE, image.icc.data(),
                 static_cast<png_uint_32>(image.icc.size()));
  if (!image.exif.empty())
    png_set_eXIf_1(w.png, w.info, static_cast<png_uint_32>(image.exif.size()),
                   const_cast<png_bytep>(image.exif.data()));
  SetTextAndTime(w.png, w.info, image, text);
  png_write_info(w.png, w.info);
  // Outer rows without alpha go in as they are, libpng dropping byte 0.
  if (image.outer && !alpha) png_set_filler(w.png, 0, PNG_FILLER_BEFORE);
  const size_t channels = static_cast<size_t>(image.channels);
  const size_t step = image.outer ? 4 : channels;  // bytes from one pixel to the next
  const uint8_t *const first = image.outer ? image.outer.first : image.pixels.data();
  const size_t stride = image.outer ? image.outer.stride : static_cast<size_t>(image.width) * channels;
  for (size_t y = 0; y < height; ++y) {
    const uint8_t *colour = first + y * stride;
    if (oneBit) {
      PackRow(colour, width, staging);
      png_write_row(w.png, staging);
      continue;
    }
    if (!alpha) {
      png_write_row(w.png, colour);
      continue;
    }
    if (image.outer) ++colour;
    const uint8_t *a = image.alpha.data() + y * width;
    uint8_t *out = staging;
    for (size_t x = 0; x < width; ++x, colour += step) {
      for (size_t c = 0; c < channels; ++c) *out++ = colour[c];
      *out++ = a[x];
    }
    png_write_row(w.png, staging);
  }
  png_write_end(w.png, nullptr);
  return true;
}

}  // namespace

Image ReadPng(Input &input, const ReadLimits &limits, const RowsFor &rowsFor) {
  const std::string &path = input.name();
  Reports reports(limits.failOn);
  PngReader reader(input, reports);
  if (!reader.info) Fail(path, "out of memory");
  // Before the pixels every failure is fatal: there is no picture to keep.
  const auto check = [&](bool decoded) {
    if (!decoded) Fail(path, std::string("cannot decode PNG: ") + reader.io.reason);
    if (reports.failed()) Fail(path, "cannot decode PNG: " + reports.Refusal());
  };
  Layout layout;
  check(ReadInfo(reader, layout));
  CheckDimensions(path, layout.width, layout.height, limits);
  // A row of 16-bit RGBA, twice over (the row and the one before), and zlib's.
  reader.io.largest = std::max<png_alloc_size_t>(kMaxChunk, 16 * static_cast<png_alloc_size_t>(layout.width) + (1 << 20));
  Image image;
  if (rowsFor && layout.opaqueColour)
    image.outer = rowsFor(static_cast<int32_t>(layout.width), static_cast<int32_t>(layout.height));
  check(Configure(reader, layout, static_cast<bool>(image.outer)));
  if (image.outer && layout.stored != 4) Fail(path, "cannot decode PNG: unexpected row layout");

  image.width = static_cast<int32_t>(layout.width);
  image.height = static_cast<int32_t>(layout.height);
  image.channels = layout.stored <= 2 ? 1 : 3;
  image.reducedFrom16Bits = layout.bitDepth == 16;
  image.oneBit = layout.oneBit;
  const size_t count = CheckedBytes(path, layout.width, layout.height);
  if (!image.outer) image.pixels.resize(CheckedBytes(path, count, static_cast<uint64_t>(image.channels)));
  std::vector<uint8_t> staging;
  if (!image.outer && (layout.stored == 2 || layout.stored == 4)) {
    image.alpha.resize(count);
    const size_t rows = layout.passes > 1 ? layout.height : 1;
    staging.resize(CheckedBytes(path, CheckedBytes(path, rows, layout.width),
                                static_cast<uint64_t>(layout.stored)));
  }
  if (!ReadRows(reader, layout, image, staging.data())) {
    // libpng cannot go on from here. Where the level lets the damage
    // through, the picture is what was decoded before it.
    if (reader.io.broken) Fail(path, std::string("cannot decode PNG: ") + reader.io.reason);
    reports.Add(reader.io.ended ? Report::Truncated : Report::Error, reader.io.reason);
    if (!reports.failed() && layout.passes > 1 && !image.alpha.empty())
      for (size_t y = 0; y < layout.height; ++y)
        Split(staging.data() + y * layout.width * static_cast<size_t>(layout.stored), y, image);
  }
  check(true);
  TakeMetadata(reader, image);
  if (const uint32_t frames = FrameCount(reader.png, reader.info); frames > 1)
    image.notes.push_back("an animated PNG of " + std::to_string(frames) +
                          " frames: only its still picture was used");
  reports.Into(image);
  return image;
}

void WritePng(std::FILE *file, const std::string &path, const Image &image,
              const WriteOptions &options, Notes &) {
  PngWriter writer(file);
  if (!writer.info) Fail(path, "out of memory");
  std::vector<uint8_t> staging;
  if (!image.alpha.empty() || OneBit(image))
    staging.resize(static_cast<size_t>(image.width) * static_cast<size_t>(image.channels + 1));
  const PngText text(image);
  if (!Encode(writer, image, options, staging.data(), text))
    Fail(path, std::string("PNG encoder: ") + writer.io.reason);
}

}  // namespace tinct::image::detail
