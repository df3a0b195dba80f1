// TIFF output through libtiff: 8-bit grey or RGB, with unassociated alpha,
// deflated with the horizontal predictor (at the PNG compression level);
// one-bit pictures in CCITT Group 4, as fax and scanning software expect.
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "codec.h"
#include "tiff_file.h"

namespace tinct::image::detail {
namespace {

constexpr size_t kStripBytes = 256 * 1024;

const std::string &Description(const Image &image) {
  if (!image.description.empty()) return image.description;
  for (const TextChunk &t : image.texts)
    if (t.keyword == "Description") return t.text;
  return image.description;
}

bool SetFields(TIFF *t, const Image &image, const WriteOptions &options) {
  const bool oneBit = OneBit(image);
  const bool alpha = !image.alpha.empty();
  const auto samples = static_cast<uint16_t>(image.channels + (alpha ? 1 : 0));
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
                            image.channels == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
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
  const tmsize_t rowBytes = TIFFScanlineSize(t);
  const auto rows = static_cast<uint32_t>(
      std::max<tmsize_t>(1, static_cast<tmsize_t>(kStripBytes) / std::max<tmsize_t>(1, rowBytes)));
  ok = ok &&
       TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, std::min(rows, static_cast<uint32_t>(image.height)));
  if (IccFits(image.icc, image.channels))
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

bool WriteRows(TIFF *t, const Image &image) {
  const size_t width = static_cast<size_t>(image.width);
  const size_t channels = static_cast<size_t>(image.channels);
  const bool alpha = !image.alpha.empty();
  const bool oneBit = OneBit(image);
  std::vector<uint8_t> line(static_cast<size_t>(std::max<tmsize_t>(1, TIFFScanlineSize(t))));
  for (int32_t y = 0; y < image.height; ++y) {
    size_t step = 0;
    const uint8_t *colour = ColourRow(image, y, &step);
    if (oneBit) {
      // Min-is-white: a set bit is black.
      std::fill(line.begin(), line.end(), 0);
      for (size_t x = 0; x < width; ++x)
        if (colour[x] < 128) line[x >> 3] = static_cast<uint8_t>(line[x >> 3] | 0x80 >> (x & 7));
    } else {
      const uint8_t *a = alpha ? image.alpha.data() + static_cast<size_t>(y) * width : nullptr;
      uint8_t *out = line.data();
      for (size_t x = 0; x < width; ++x, colour += step) {
        for (size_t c = 0; c < channels; ++c) *out++ = colour[c];
        if (a) *out++ = a[x];
      }
    }
    if (TIFFWriteScanline(t, line.data(), static_cast<uint32_t>(y), 0) < 0) return false;
  }
  return true;
}

}  // namespace

void WriteTiff(std::FILE *file, const std::string &path, const Image &image,
               const WriteOptions &options, Notes &notes) {
  std::vector<uint8_t> bytes;
  {
    TiffFile tiff(bytes, path);
    const auto failed = [&] {
      const std::string &said = tiff.messages().error;
      Fail(path, "TIFF encoder: " + (said.empty() ? std::string("cannot write the file") : said));
    };
    if (!tiff.get() || !SetFields(tiff.get(), image, options) || !WriteRows(tiff.get(), image) ||
        !tiff.Close())
      failed();
  }
  if (!image.exif.empty())
    notes.push_back("EXIF block left out: tinct writes none into TIFF files");
  if (std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size())
    Fail(path, std::string("cannot write: ") + std::strerror(errno));
}

}  // namespace tinct::image::detail
