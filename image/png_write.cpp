// Writing PNG through libpng, a band of rows at a time: libpng writes the
// chunks, the rows are filtered and deflated in blocks of our own.
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "codec.h"
#include "metadata.h"
#include "png_common.h"
#include "png_deflate.h"
#include "png_metadata.h"

namespace tinct::image::detail {
namespace {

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

// What precedes the rows: the header, the metadata, and how rows arrive.
// `*iccRefused`: libpng found the profile malformed and left it out.
bool Begin(PngWriter &w, const Image &header, const Image &first, const std::vector<uint8_t> &exif,
           const PngText &text, bool *iccRefused) {
  if (setjmp(png_jmpbuf(w.png))) return false;
  png_set_write_fn(w.png, &w.io, WriteData, FlushData);
  // A profile libpng finds malformed is left out instead of failing the write.
  png_set_benign_errors(w.png, 1);
  const bool alpha = !first.alpha.empty();
  const int type = first.channels == 1 ? (alpha ? PNG_COLOR_TYPE_GRAY_ALPHA : PNG_COLOR_TYPE_GRAY)
                                       : (alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB);
  png_set_IHDR(w.png, w.info, static_cast<png_uint_32>(header.width),
               static_cast<png_uint_32>(header.height), OneBit(first) ? 1 : 8, type,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (IccFits(header.icc, first.channels)) {
    png_set_iCCP(w.png, w.info, "ICC profile", PNG_COMPRESSION_TYPE_BASE, header.icc.data(),
                 static_cast<png_uint_32>(header.icc.size()));
    *iccRefused = !png_get_valid(w.png, w.info, PNG_INFO_iCCP);
  }
  if (!exif.empty() && !header.exifAfterPixels)
    png_set_eXIf_1(w.png, w.info, static_cast<png_uint_32>(exif.size()),
                   const_cast<png_bytep>(exif.data()));
  SetTextAndTime(w.png, w.info, header, text);
  png_write_info(w.png, w.info);
  return true;
}

// The rows' bytes go out in IDAT chunks of our own, compressed in blocks
// (see png_deflate.h): libpng would deflate them as one stream, on one thread.
bool WriteImageData(PngWriter &w, const uint8_t *data, size_t size) {
  if (setjmp(png_jmpbuf(w.png))) return false;
  constexpr size_t kMostInAChunk = size_t{1} << 30;
  for (size_t at = 0; at < size; at += kMostInAChunk)
    png_write_chunk(w.png, reinterpret_cast<png_const_bytep>("IDAT"), data + at,
                    std::min(kMostInAChunk, size - at));
  return true;
}

// One row of the band as PNG stores it: colour and alpha interleaved, or
// one bit a pixel; byte 0 of outer rows left out.
void StoredRow(const Image &band, size_t y, uint8_t *out) {
  const size_t width = static_cast<size_t>(band.width);
  const size_t channels = static_cast<size_t>(band.channels);
  const size_t step = band.outer ? 4 : channels;  // bytes from one pixel to the next
  const uint8_t *colour = band.outer ? band.outer.first + y * band.outer.stride
                                     : band.pixels.data() + y * width * channels;
  if (OneBit(band)) return PackRow(colour, width, out);
  if (band.outer) ++colour;
  if (band.alpha.empty() && !band.outer) {
    std::memcpy(out, colour, width * channels);
    return;
  }
  const uint8_t *a = band.alpha.empty() ? nullptr : band.alpha.data() + y * width;
  for (size_t x = 0; x < width; ++x, colour += step) {
    for (size_t c = 0; c < channels; ++c) *out++ = colour[c];
    if (a) *out++ = a[x];
  }
}

// What the chunks before the pixels held already, which libpng would not
// write again after them.
struct Written {
  bool exif = false, time = false;
};

// The chunks the input had after its pixels go after them here too.
// libpng writes the chunks after the pixels, IEND last, only once it has
// written pixels itself, which the writer of the header has not. So a second
// writer of a picture of one pixel, whose header and pixels go nowhere (no
// file yet), writes them: the very chunks the first would have written.
bool Finish(PngWriter &trailer, std::FILE *file, const Image &header,
            const std::vector<uint8_t> &exif, const PngText &after, Written written) {
  if (setjmp(png_jmpbuf(trailer.png))) return false;
  png_set_write_fn(trailer.png, &trailer.io, WriteData, FlushData);
  png_set_IHDR(trailer.png, trailer.info, 1, 1, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(trailer.png, trailer.info);
  uint8_t pixel = 0;
  png_write_row(trailer.png, &pixel);  // its IDAT goes out with its last row
  trailer.io.file = file;
  if (after.size()) png_set_text(trailer.png, trailer.info, after.data(), after.size());
  if (!exif.empty() && header.exifAfterPixels && !written.exif)
    png_set_eXIf_1(trailer.png, trailer.info, static_cast<png_uint_32>(exif.size()),
                   const_cast<png_bytep>(exif.data()));
  // A time known only once a stream's end was read.
  const Timestamp &t = header.time;
  if (t.known() && !written.time) {
    png_time time{static_cast<png_uint_16>(t.year), static_cast<png_byte>(t.month),
                  static_cast<png_byte>(t.day),     static_cast<png_byte>(t.hour),
                  static_cast<png_byte>(t.minute),  static_cast<png_byte>(t.second)};
    png_set_tIME(trailer.png, trailer.info, &time);
  }
  png_write_end(trailer.png, trailer.info);
  return true;
}

// The bytes of one stored row and of one pixel, which the filters reach back by.
PngCoding CodingOf(const Image &header, const Image &first, const WriteOptions &options) {
  const size_t width = static_cast<size_t>(header.width);
  const size_t pixel = static_cast<size_t>(first.channels) + (first.alpha.empty() ? 0 : 1);
  PngCoding coding;
  coding.level = options.pngCompression;
  coding.threads = options.threads;
  coding.rowBytes = OneBit(first) ? (width + 7) / 8 : width * pixel;
  coding.pixelBytes = OneBit(first) ? 1 : pixel;
  coding.height = static_cast<uint32_t>(header.height);
  return coding;
}

class PngEncoder final : public RowEncoder {
 public:
  PngEncoder(std::FILE *file, const std::string &path, const Image &header, const Image &first,
             const WriteOptions &options, Notes &notes)
      : path_(path), file_(file), header_(header), writer_(file), exif_(ExifToWrite(header)),
        text_(header, false) {
    if (!writer_.info) Fail(path_, "out of memory");
    bool iccRefused = false;
    if (!Begin(writer_, header, first, exif_, text_, &iccRefused))
      Fail(path_, std::string("PNG encoder: ") + writer_.io.reason);
    if (iccRefused) notes.push_back("ICC profile left out: libpng finds it malformed");
    written_.exif = !exif_.empty() && !header.exifAfterPixels;
    written_.time = header.time.known();
    blocks_ = std::make_unique<PngBlocks>(
        CodingOf(header, first, options), [this](const uint8_t *data, size_t size) {
          if (!WriteImageData(writer_, data, size))
            Fail(path_, std::string("PNG encoder: ") + writer_.io.reason);
        });
  }
  void Rows(const Image &band) override {
    for (size_t y = 0; y < static_cast<size_t>(band.height); ++y)
      StoredRow(band, y, blocks_->NextRow());
  }
  // From the header as it is now: what the input had after its pixels may
  // have been added to it since Begin, once the input's end was read.
  void End() override {
    blocks_->Finish();
    const std::vector<uint8_t> exif = ExifToWrite(header_);
    const PngText after(header_, true);
    PngWriter trailer(nullptr);
    if (!trailer.info) Fail(path_, "out of memory");
    if (!Finish(trailer, file_, header_, exif, after, written_))
      Fail(path_, std::string("PNG encoder: ") + trailer.io.reason);
  }

 private:
  std::string path_;
  std::FILE *file_;
  const Image &header_;  // alive until End
  PngWriter writer_;
  const std::vector<uint8_t> exif_;
  const PngText text_;  // what libpng writes the text chunks before the pixels from
  Written written_;
  std::unique_ptr<PngBlocks> blocks_;
};

}  // namespace

}  // namespace tinct::image::detail

namespace tinct::image {

uint64_t PngEncoderBytes(int32_t width, const WriteOptions &options) {
  // Rows of four bytes a pixel (colour and alpha) are the longest.
  return detail::PngBlocksBytes(static_cast<size_t>(width) * 4, options.threads);
}

}  // namespace tinct::image

namespace tinct::image::detail {

std::unique_ptr<RowEncoder> StartPng(std::FILE *file, const std::string &name, const Image &header,
                                     const Image &first, const WriteOptions &options,
                                     Notes &notes) {
  return std::make_unique<PngEncoder>(file, name, header, first, options, notes);
}

}  // namespace tinct::image::detail
