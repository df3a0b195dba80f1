// TIFF output through libtiff: 8-bit grey or RGB, with unassociated alpha,
// deflated with the horizontal predictor (at the PNG compression level);
// one-bit pictures in CCITT Group 4, as fax and scanning software expect.
// Written a band of rows at a time, a strip going out as it fills: the
// 8-bit strips coded here, on the threads the options give, and handed to
// libtiff as they are to go in the file; libtiff codes the one-bit ones.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "codec.h"
#include "tiff_file.h"
#include "tiff_strips.h"

namespace tinct::image::detail {
namespace {

// Large enough that a strip's deflate loses little to its fresh start,
// small enough that the strips of many threads in flight take a few MB.
constexpr size_t kStripBytes = 256 * 1024;

uint32_t StripRows(size_t rowBytes, int32_t height) {
  const size_t rows = std::max<size_t>(1, kStripBytes / std::max<size_t>(1, rowBytes));
  return static_cast<uint32_t>(std::min<size_t>(rows, static_cast<size_t>(std::max(height, 1))));
}

const std::string &Description(const Image &image) {
  if (!image.description.empty()) return image.description;
  for (const TextChunk &t : image.texts)
    if (t.keyword == "Description") return t.text;
  return image.description;
}

// The samples a pixel has: the first band's layout, which every band has.
struct Samples {
  int channels = 3;
  bool alpha = false, oneBit = false;
};

// `image`: the picture's size and metadata.
bool SetFields(TIFF *t, const Image &image, const Samples &layout, const WriteOptions &options) {
  const bool oneBit = layout.oneBit, alpha = layout.alpha;
  const int channels = layout.channels;
  const auto samples = static_cast<uint16_t>(channels + (alpha ? 1 : 0));
  bool ok = TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(image.width)) &&
            TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(image.height)) &&
            TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, oneBit ? 1 : 8) &&
            TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, samples) &&
            TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  if (oneBit) {
    ok = ok && TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE) &&
         TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
  } else {
    ok = ok && TIFFSetField(t, TIFFTAG_PHOTOMETRIC,
                            channels == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
    if (alpha) {
      const uint16_t kind = EXTRASAMPLE_UNASSALPHA;
      ok = ok && TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &kind);
    }
    if (options.pngCompression == 0) {
      ok = ok && TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    } else {
      ok = ok && TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE) &&
           TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL) &&
           TIFFSetField(t, TIFFTAG_ZIPQUALITY, options.pngCompression);
    }
  }
  ok = ok && TIFFSetField(t, TIFFTAG_ROWSPERSTRIP,
                          StripRows(static_cast<size_t>(std::max<tmsize_t>(0, TIFFScanlineSize(t))),
                                    image.height));
  if (IccFits(image.icc, channels))
    ok = ok && TIFFSetField(t, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(image.icc.size()),
                            image.icc.data());
  if (!image.xmp.empty())
    ok = ok && TIFFSetField(t, TIFFTAG_XMLPACKET, static_cast<uint32_t>(image.xmp.size()),
                            image.xmp.data());
  if (!image.iptc.empty())
    ok = ok && TIFFSetField(t, TIFFTAG_RICHTIFFIPTC, static_cast<uint32_t>(image.iptc.size()),
                            image.iptc.data());
  if (const std::string &d = Description(image); !d.empty())
    ok = ok && TIFFSetField(t, TIFFTAG_IMAGEDESCRIPTION, d.c_str());
  if (const Resolution &r = image.resolution; r.known()) {
    const uint16_t unit = r.unit == Resolution::Inch         ? RESUNIT_INCH
                          : r.unit == Resolution::Centimetre ? RESUNIT_CENTIMETER
                                                             : RESUNIT_NONE;
    ok = ok && TIFFSetField(t, TIFFTAG_XRESOLUTION, static_cast<float>(r.x)) &&
         TIFFSetField(t, TIFFTAG_YRESOLUTION, static_cast<float>(r.y)) &&
         TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, unit);
  }
  if (image.orientation > 1 && image.orientation <= 8)
    ok = ok && TIFFSetField(t, TIFFTAG_ORIENTATION, static_cast<uint16_t>(image.orientation));
  return ok;
}

// Whether libtiff may write `file` itself, from its first byte: a regular
// file, open at its start, not for appending, with nothing buffered.
int OwnDescriptor(std::FILE *file) {
  const int fd = fileno(file);
  struct stat info {};
  if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return -1;
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || (flags & O_APPEND) || std::ftell(file) != 0 || lseek(fd, 0, SEEK_CUR) != 0)
    return -1;
  return fd;
}

class TiffRowEncoder : public RowEncoder {
 public:
  TiffRowEncoder(std::FILE *file, const std::string &path, const Image &header, const Image &first,
                 const WriteOptions &options, Notes &notes)
      : file_(file), path_(path), fd_(OwnDescriptor(file)) {
    layout_ = {first.channels, !first.alpha.empty(), OneBit(first)};
    tiff_ = fd_ >= 0 ? std::make_unique<TiffFile>(fd_, path)
                     : std::make_unique<TiffFile>(bytes_, path);
    if (!tiff_->get() || !SetFields(tiff_->get(), header, layout_, options)) Failed();
    const auto rowBytes =
        static_cast<size_t>(std::max<tmsize_t>(1, TIFFScanlineSize(tiff_->get())));
    if (layout_.oneBit) {
      line_.resize(rowBytes);
    } else {
      TiffStripCoding coding;
      coding.level = options.pngCompression;
      coding.threads = options.threads;
      coding.rowBytes = rowBytes;
      coding.pixelBytes = static_cast<size_t>(layout_.channels + (layout_.alpha ? 1 : 0));
      coding.height = static_cast<uint32_t>(header.height);
      coding.stripRows = StripRows(rowBytes, header.height);
      strips_ =
          std::make_unique<TiffStrips>(coding, [this](uint32_t strip, uint8_t *data, size_t size) {
            if (TIFFWriteRawStrip(tiff_->get(), strip, data, static_cast<tmsize_t>(size)) < 0)
              Failed();
          });
    }
    if (!header.exif.empty())
      notes.push_back("EXIF block left out: tinct writes none into TIFF files");
  }

  void Rows(const Image &band) override {
    for (int32_t y = 0; y < band.height; ++y) {
      if (strips_) {
        Pack(band, y, strips_->NextRow());
        continue;
      }
      Pack(band, y, line_.data());
      if (TIFFWriteScanline(tiff_->get(), line_.data(), row_++, 0) < 0) Failed();
    }
  }

  void End() override {
    if (strips_) strips_->Finish();
    if (!tiff_->Close()) Failed();
    if (fd_ >= 0) {
      // Where a writer after this one would go on.
      if (lseek(fd_, 0, SEEK_END) < 0)
        Fail(path_, std::string("cannot write: ") + std::strerror(errno));
      return;
    }
    if (std::fwrite(bytes_.data(), 1, bytes_.size(), file_) != bytes_.size())
      Fail(path_, std::string("cannot write: ") + std::strerror(errno));
  }

 private:
  [[noreturn]] void Failed() const {
    if (tiff_->error()) Fail(path_, std::string("cannot write: ") + std::strerror(tiff_->error()));
    const std::string &said = tiff_->messages().error;
    Fail(path_, "TIFF encoder: " + (said.empty() ? std::string("cannot write the file") : said));
  }

  // Row `y` of the band as the file's samples, into `out`.
  void Pack(const Image &band, int32_t y, uint8_t *out) {
    const size_t width = static_cast<size_t>(band.width);
    size_t step = 0;
    const uint8_t *colour = ColourRow(band, y, &step);
    if (layout_.oneBit) {
      // Min-is-white: a set bit is black.
      std::fill(out, out + line_.size(), 0);
      for (size_t x = 0; x < width; ++x)
        if (colour[x] < 128) out[x >> 3] = static_cast<uint8_t>(out[x >> 3] | 0x80 >> (x & 7));
      return;
    }
    const auto channels = static_cast<size_t>(layout_.channels);
    if (!layout_.alpha && channels == step)
      return static_cast<void>(std::memcpy(out, colour, width * step));
    if (!layout_.alpha && channels == 3 && step == 4) return Compact(colour, out, width);
    const uint8_t *a = layout_.alpha ? band.alpha.data() + static_cast<size_t>(y) * width : nullptr;
    for (size_t x = 0; x < width; ++x, colour += step) {
      for (size_t c = 0; c < channels; ++c) *out++ = colour[c];
      if (a) *out++ = a[x];
    }
  }

  // Colour 4 bytes a pixel to 3: each pixel's 4 bytes stored whole, the
  // next one's overwriting the spare byte, but the last pixel's.
  static void Compact(const uint8_t *colour, uint8_t *out, size_t width) {
    if (width == 0) return;
    for (size_t x = 0; x + 1 < width; ++x, colour += 4, out += 3) std::memcpy(out, colour, 4);
    std::memcpy(out, colour, 3);
  }

  std::FILE *file_;
  const std::string path_;
  const int fd_;                // written by libtiff, or -1: bytes_ then the file
  std::vector<uint8_t> bytes_;  // before tiff_, which writes into it
  std::unique_ptr<TiffFile> tiff_;
  Samples layout_;
  std::vector<uint8_t> line_;  // a one-bit row, for libtiff to code
  // The 8-bit rows' strips; after tiff_, which its writes go to, so that
  // its threads stop first.
  std::unique_ptr<TiffStrips> strips_;
  uint32_t row_ = 0;
};

}  // namespace

std::unique_ptr<RowEncoder> StartTiff(std::FILE *file, const std::string &name, const Image &header,
                                      const Image &first, const WriteOptions &options,
                                      Notes &notes) {
  return std::make_unique<TiffRowEncoder>(file, name, header, first, options, notes);
}

}  // namespace tinct::image::detail

namespace tinct::image {

uint64_t TiffEncoderBytes(int32_t width, const WriteOptions &options) {
  // Rows of four bytes a pixel (colour and alpha) are the longest.
  const size_t rowBytes = static_cast<size_t>(std::max(width, 1)) * 4;
  return detail::TiffStripsBytes(rowBytes, detail::StripRows(rowBytes, INT32_MAX),
                                 options.pngCompression == 0 ? 0 : options.threads);
}

}  // namespace tinct::image
