// Reading PNG through libpng, a band of rows at a time, and the callbacks
// that reading and writing share (see png_common.h).
#include <png.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "codec.h"
#include "metadata.h"
#include "png_common.h"
#include "png_metadata.h"

namespace tinct::image::detail {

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
  auto *io = static_cast<PngIo *>(png_get_error_ptr(png));
  io->reports->Add(Report::Warning, message);
  io->NoteDamage(message);
}

void PngIo::NoteDamage(const char *message) {
  // libpng names the chunk a warning is about as "tEXt: ..."; an ancillary
  // chunk's name starts in lower case.
  const bool named = std::strlen(message) > 6 && message[4] == ':' && message[5] == ' ' &&
                     std::islower(static_cast<unsigned char>(message[0]));
  if (!named || Damaged(message) || damagedCount == kDamagedKinds) return;
  std::memcpy(damaged[damagedCount++], message, 4);
}

bool PngIo::Damaged(const char *type) const {
  for (int i = 0; i < damagedCount; ++i)
    if (std::memcmp(damaged[i], type, 4) == 0) return true;
  return false;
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
  if (!io->file) return;  // a writer whose bytes go nowhere yet
  if (std::fwrite(data, 1, length, io->file) != length) IoError(png, io, "write error", errno);
}

void FlushData(png_structp) {}

namespace {

struct PngReader {
  PngReader(Input &input, Reports &reports) {
    io.input = &input;
    io.reports = &reports;
    png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &io, OnError, OnReadWarning, &io,
                                   Allocate, Release);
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
  int stored = 0;             // channels libpng delivers, alpha and filler included
  bool opaqueColour = false;  // arrives as RGB without alpha
  bool oneBit = false;        // one-bit grey without transparency
  bool transparent = false;   // a tRNS that is used
  // A grey or RGB tRNS whose colour lies beyond the bit depth names no
  // pixel; libpng would match it cut to the depth. It is left out.
  bool badTransparency = false;
};

bool OutOfDepth(png_structp png, png_infop info, int type, int bitDepth) {
  png_bytep alphas = nullptr;
  int count = 0;
  png_color_16p colour = nullptr;
  if (bitDepth == 16 || type == PNG_COLOR_TYPE_PALETTE ||
      !png_get_tRNS(png, info, &alphas, &count, &colour) || !colour)
    return false;
  const unsigned most = (1u << bitDepth) - 1;
  if (type == PNG_COLOR_TYPE_GRAY) return colour->gray > most;
  return colour->red > most || colour->green > most || colour->blue > most;
}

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
  if (r.io.reports->level < FailOn::Error)
    png_set_crc_action(r.png, PNG_CRC_WARN_USE, PNG_CRC_DEFAULT);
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
  layout.badTransparency = OutOfDepth(r.png, r.info, type, layout.bitDepth);
  const bool transparent = png_get_valid(r.png, r.info, PNG_INFO_tRNS) && !layout.badTransparency;
  layout.transparent = transparent;
  layout.opaqueColour = (type == PNG_COLOR_TYPE_RGB || type == PNG_COLOR_TYPE_PALETTE) &&
                        !transparent;
  layout.oneBit = type == PNG_COLOR_TYPE_GRAY && layout.bitDepth == 1 && !transparent;
  return true;
}

// `outer`: a zero byte before each RGB pixel, for the outer rows.
bool Configure(PngReader &r, Layout &layout, bool outer) {
  if (setjmp(png_jmpbuf(r.png))) return false;
  // Palettes become RGB, grey below 8 bits becomes 8, tRNS becomes alpha.
  if (layout.badTransparency)
    png_set_expand_gray_1_2_4_to_8(r.png);
  else
    png_set_expand(r.png);
  if (outer) png_set_filler(r.png, 0, PNG_FILLER_BEFORE);
  // Rounds to the nearest 8-bit value, where stripping the low byte truncates.
  if (layout.bitDepth == 16) png_set_scale_16(r.png);
  layout.passes = png_set_interlace_handling(r.png);
  png_read_update_info(r.png, r.info);
  layout.stored = png_get_channels(r.png, r.info);
  return true;
}

// Row y of colour-and-alpha pixels into the band's colour and alpha.
void Split(const uint8_t *row, size_t y, Image &band) {
  const size_t width = static_cast<size_t>(band.width);
  const size_t channels = static_cast<size_t>(band.channels);
  uint8_t *colour = band.pixels.data() + y * width * channels;
  uint8_t *alpha = band.alpha.data() + y * width;
  for (size_t x = 0; x < width; ++x, row += channels + 1) {
    for (size_t c = 0; c < channels; ++c) *colour++ = row[c];
    alpha[x] = row[channels];
  }
}

// The band's rows straight from libpng; with alpha they pass through
// `staging` (one row, or the whole picture when interlacing revisits rows)
// to be split. `*done` counts the rows delivered whole.
bool ReadRows(PngReader &r, const Layout &layout, Image &band, uint8_t *staging, int32_t *done) {
  if (setjmp(png_jmpbuf(r.png))) return false;
  const size_t width = layout.width;
  const size_t channels = static_cast<size_t>(band.channels);
  const size_t storedStride = width * static_cast<size_t>(layout.stored);
  const bool split = !band.alpha.empty();
  uint8_t *const first = band.outer ? band.outer.first : band.pixels.data();
  const size_t stride = band.outer ? band.outer.stride : width * channels;
  const auto rows = static_cast<size_t>(band.height);
  for (int pass = 0; pass < layout.passes; ++pass) {
    const bool last = pass + 1 == layout.passes;
    for (size_t y = 0; y < rows; ++y) {
      uint8_t *row = !split              ? first + y * stride
                     : layout.passes > 1 ? staging + y * storedStride
                                         : staging;
      png_read_row(r.png, row, nullptr);
      if (split && last) Split(row, y, band);
      if (last) *done = static_cast<int32_t>(y + 1);
    }
  }
  return true;
}

// Reads and checks the chunks after the pixels; an eXIf may sit there.
bool ReadEnd(PngReader &r) {
  if (setjmp(png_jmpbuf(r.png))) return false;
  png_read_end(r.png, r.info);
  return true;
}

void TakeMetadata(PngReader &r, Image &image) {
  png_charp name = nullptr;
  int compression = 0;
  png_bytep profile = nullptr;
  png_uint_32 profileLength = 0;
  if (png_get_iCCP(r.png, r.info, &name, &compression, &profile, &profileLength) &&
      !r.io.Damaged("iCCP"))
    image.icc.assign(profile, profile + profileLength);
  if (!r.io.Damaged("eXIf")) image.exif = ExifChunk(r.png, r.info);
  image.orientation = ExifOrientation(image.exif);
  TakeTextAndTime(r.png, r.info, image);
}

class PngDecoder final : public RowDecoder {
 public:
  PngDecoder(Input &input, const ReadLimits &limits)
      : path_(input.name()), reports_(limits.failOn), reader_(input, reports_) {
    if (!reader_.info) Fail(path_, "out of memory");
    Check(ReadInfo(reader_, layout_));
    // A row of 16-bit RGBA, twice over (the row and the one before), and zlib's.
    reader_.io.largest = std::max<png_alloc_size_t>(
        kMaxChunk, 16 * static_cast<png_alloc_size_t>(layout_.width) + (1 << 20));
    header.width = static_cast<int32_t>(std::min<png_uint_32>(layout_.width, INT32_MAX));
    header.height = static_cast<int32_t>(std::min<png_uint_32>(layout_.height, INT32_MAX));
    const int type = png_get_color_type(reader_.png, reader_.info);
    header.channels = type & PNG_COLOR_MASK_COLOR ? 3 : 1;
    header.reducedFrom16Bits = layout_.bitDepth == 16;
    header.oneBit = layout_.oneBit;
    alpha = (type & PNG_COLOR_MASK_ALPHA) || layout_.transparent;
    outerRows = layout_.opaqueColour;
    banded = png_get_interlace_type(reader_.png, reader_.info) == PNG_INTERLACE_NONE;
    // libpng's own rows: the previous row and the one being unfiltered.
    workingBytes = 2 * uint64_t{layout_.width} * 8 +
                   (banded ? 0 : uint64_t{layout_.width} * layout_.height * 8);
    TakeMetadata(reader_, header);
    textsBefore_ = header.texts.size();
    exifBefore_ = !header.exif.empty();
    trailerKnown = ReadTrailer(input, header);
  }

  void Read(Image &band) override {
    if (!configured_) {
      configured_ = true;
      Check(Configure(reader_, layout_, static_cast<bool>(band.outer)));
      if (band.outer && layout_.stored != 4)
        Fail(path_, "cannot decode PNG: unexpected row layout");
      if (layout_.stored != header.channels + (alpha ? 1 : 0) + (band.outer ? 1 : 0))
        Fail(path_, "cannot decode PNG: unexpected row layout");
    }
    band.channels = header.channels;
    band.oneBit = header.oneBit;
    const size_t count = CheckedBytes(path_, layout_.width, static_cast<uint64_t>(band.height));
    if (!band.outer)
      band.pixels.resize(CheckedBytes(path_, count, static_cast<uint64_t>(band.channels)));
    band.alpha.resize(alpha && !band.outer ? count : 0);
    if (!band.alpha.empty()) {
      const size_t rows = layout_.passes > 1 ? layout_.height : 1;
      staging_.resize(CheckedBytes(path_, CheckedBytes(path_, rows, layout_.width),
                                   static_cast<uint64_t>(layout_.stored)));
    }
    if (dead_) {
      ClearRows(band, 0);
      return;
    }
    int32_t done = 0;
    if (ReadRows(reader_, layout_, band, staging_.data(), &done)) return;
    // libpng cannot go on from here. Where the level lets the damage
    // through, the picture is what was decoded before it.
    dead_ = true;
    if (reader_.io.broken) Fail(path_, std::string("cannot decode PNG: ") + reader_.io.reason);
    reports_.Add(reader_.io.ended ? Report::Truncated : Report::Error, reader_.io.reason);
    if (!reports_.failed() && layout_.passes > 1 && !band.alpha.empty())
      for (size_t y = 0; y < layout_.height; ++y)
        Split(staging_.data() + y * layout_.width * static_cast<size_t>(layout_.stored), y, band);
    else if (layout_.passes == 1)
      ClearRows(band, done);
  }

  bool failing() const override { return reports_.failed(); }
  bool exhausted() const override { return dead_; }

  void Finish(Image &image) override {
    if (!dead_ && !ReadEnd(reader_)) {
      if (reader_.io.broken) Fail(path_, std::string("cannot decode PNG: ") + reader_.io.reason);
      reports_.Add(reader_.io.ended ? Report::Truncated : Report::Error, reader_.io.reason);
    }
    Check(true);
    // What the header gave is read again, with what came after the pixels.
    image.texts.clear();
    image.xmp.clear();
    TakeMetadata(reader_, image);
    MarkAfterPixels(image, textsBefore_);
    image.exifAfterPixels = !exifBefore_ && !image.exif.empty();
    if (const uint32_t frames = FrameCount(reader_.png, reader_.info); frames > 1)
      image.notes.push_back("an animated PNG of " + std::to_string(frames) +
                            " frames: only its still picture was used");
    reports_.Into(image);
  }

 private:
  // Every failure before the pixels is fatal: there is no picture to keep.
  void Check(bool decoded) {
    if (!decoded) Fail(path_, std::string("cannot decode PNG: ") + reader_.io.reason);
    if (reports_.failed()) Fail(path_, "cannot decode PNG: " + reports_.Refusal());
  }

  std::string path_;
  Reports reports_;
  PngReader reader_;
  Layout layout_;
  bool configured_ = false;
  bool dead_ = false;       // libpng gave up inside the rows
  size_t textsBefore_ = 0;  // the text chunks before the pixels
  bool exifBefore_ = false;
  std::vector<uint8_t> staging_;
};

}  // namespace

std::unique_ptr<RowDecoder> OpenPng(Input &input, const ReadLimits &limits) {
  return std::make_unique<PngDecoder>(input, limits);
}

}  // namespace tinct::image::detail
