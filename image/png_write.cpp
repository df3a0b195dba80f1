// Writing PNG through libpng, a band of rows at a time.
#include <png.h>
#include <zlib.h>

#include <cstring>

#include "codec.h"
#include "metadata.h"
#include "png_common.h"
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
bool Begin(PngWriter &w, const Image &header, const Image &first, const WriteOptions &options,
           const std::vector<uint8_t> &exif, const PngText &text, bool *iccRefused) {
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
  png_set_compression_level(w.png, options.pngCompression);
  // At the fast levels the Up filter alone beat None, Sub and the adaptive
  // choice on photographs and on the demo picture, in time and in size
  // (12 megapixels at level 1: Up 0.54 s, 15.7 MB; Sub 0.55 s, 17.1 MB;
  // None 0.81 s, 25.8 MB; adaptive 0.88 s, 16.5 MB). Higher levels ask for
  // small files, so they keep libpng's adaptive choice.
  png_set_filter(w.png, PNG_FILTER_TYPE_BASE,
                 options.pngCompression <= 3 ? PNG_FILTER_UP : PNG_ALL_FILTERS);
  // At level 1 runs alone, without searching back for matches: on
  // photographs both faster and smaller after the Up filter (12 megapixels:
  // 0.31 s and 60 % of the rows' bytes, against 0.54 s and 66 %; 300
  // megapixels upscaled from it: 0.69 s and 29 % a 90 MB band, against 0.80 s
  // and 32 %); drawings with flat areas come out a fifth larger at the same
  // speed, and levels 2 to 9 keep zlib's search.
  if (options.pngCompression == 1) png_set_compression_strategy(w.png, Z_RLE);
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
  // Outer rows without alpha go in as they are, libpng dropping byte 0.
  if (first.outer && !alpha) png_set_filler(w.png, 0, PNG_FILLER_BEFORE);
  return true;
}

bool Encode(PngWriter &w, const Image &band, uint8_t *staging) {
  if (setjmp(png_jmpbuf(w.png))) return false;
  const bool alpha = !band.alpha.empty();
  const bool oneBit = OneBit(band);
  const size_t width = static_cast<size_t>(band.width);
  const size_t channels = static_cast<size_t>(band.channels);
  const size_t step = band.outer ? 4 : channels;  // bytes from one pixel to the next
  const uint8_t *const first = band.outer ? band.outer.first : band.pixels.data();
  const size_t stride = band.outer ? band.outer.stride : width * channels;
  for (size_t y = 0; y < static_cast<size_t>(band.height); ++y) {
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
    if (band.outer) ++colour;
    const uint8_t *a = band.alpha.data() + y * width;
    uint8_t *out = staging;
    for (size_t x = 0; x < width; ++x, colour += step) {
      for (size_t c = 0; c < channels; ++c) *out++ = colour[c];
      *out++ = a[x];
    }
    png_write_row(w.png, staging);
  }
  return true;
}

// The chunks the input had after its pixels go after them here too.
bool Finish(PngWriter &w, const Image &header, const std::vector<uint8_t> &exif,
            const PngText &after) {
  if (setjmp(png_jmpbuf(w.png))) return false;
  if (after.size()) png_set_text(w.png, w.info, after.data(), after.size());
  if (!exif.empty() && header.exifAfterPixels)
    png_set_eXIf_1(w.png, w.info, static_cast<png_uint_32>(exif.size()),
                   const_cast<png_bytep>(exif.data()));
  // libpng writes here only what it has not written before the pixels: a
  // time known only once a stream's end was read.
  const Timestamp &t = header.time;
  if (t.known()) {
    png_time time{static_cast<png_uint_16>(t.year), static_cast<png_byte>(t.month),
                  static_cast<png_byte>(t.day),     static_cast<png_byte>(t.hour),
                  static_cast<png_byte>(t.minute),  static_cast<png_byte>(t.second)};
    png_set_tIME(w.png, w.info, &time);
  }
  png_write_end(w.png, w.info);
  return true;
}

class PngEncoder final : public RowEncoder {
 public:
  PngEncoder(std::FILE *file, const std::string &path, const Image &header, const Image &first,
             const WriteOptions &options, Notes &notes)
      : path_(path), header_(header), writer_(file), exif_(ExifToWrite(header)),
        text_(header, false) {
    if (!writer_.info) Fail(path_, "out of memory");
    if (!first.alpha.empty() || OneBit(first))
      staging_.resize(static_cast<size_t>(header.width) * static_cast<size_t>(first.channels + 1));
    bool iccRefused = false;
    if (!Begin(writer_, header, first, options, exif_, text_, &iccRefused))
      Fail(path_, std::string("PNG encoder: ") + writer_.io.reason);
    if (iccRefused) notes.push_back("ICC profile left out: libpng finds it malformed");
  }
  void Rows(const Image &band) override {
    if (!Encode(writer_, band, staging_.data()))
      Fail(path_, std::string("PNG encoder: ") + writer_.io.reason);
  }
  // From the header as it is now: what the input had after its pixels may
  // have been added to it since Begin, once the input's end was read.
  void End() override {
    const std::vector<uint8_t> exif = ExifToWrite(header_);
    const PngText after(header_, true);
    if (!Finish(writer_, header_, exif, after))
      Fail(path_, std::string("PNG encoder: ") + writer_.io.reason);
  }

 private:
  std::string path_;
  const Image &header_;  // alive until End
  PngWriter writer_;
  const std::vector<uint8_t> exif_;
  const PngText text_;  // what libpng writes the text chunks before the pixels from
  std::vector<uint8_t> staging_;
};

}  // namespace

std::unique_ptr<RowEncoder> StartPng(std::FILE *file, const std::string &name, const Image &header,
                                     const Image &first, const WriteOptions &options,
                                     Notes &notes) {
  return std::make_unique<PngEncoder>(file, name, header, first, options, notes);
}

}  // namespace tinct::image::detail
