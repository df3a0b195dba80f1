// TIFF through libtiff: the first page. The usual layouts (grey and RGB of
// 1 to 16 or 32 bits, integer, or 32-bit floating point; palette; CMYK of
// 8 or 16 bits; with or without alpha) are decoded from their samples, so that grey stays grey and
// alpha stays straight, a band of rows at a time; everything else libtiff
// can read goes through its RGBA reader, whole.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "codec.h"
#include "colour.h"
#include "tiff_file.h"

namespace tinct::image::detail {
namespace {

struct Layout {
  uint32_t width = 0, height = 0;
  uint16_t bits = 1, samples = 1, photometric = 0, planar = PLANARCONFIG_CONTIG;
  uint16_t sampleFormat = SAMPLEFORMAT_UINT, inkset = INKSET_CMYK;
  uint16_t colours = 1;  // colour samples before the extra ones
  uint16_t alpha = 0;    // EXTRASAMPLE_ASSOCALPHA, _UNASSALPHA, or 0 for none
  bool tiled = false;
};

[[noreturn]] void Failed(const std::string &path, const TiffFile &file, const std::string &what) {
  const std::string &said = file.messages().error;
  Fail(path, "cannot decode TIFF: " + (said.empty() ? what : said));
}

Layout LayoutOf(TIFF *t) {
  Layout l;
  TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &l.width);
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &l.height);
  TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &l.bits);
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &l.samples);
  TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &l.planar);
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLEFORMAT, &l.sampleFormat);
  TIFFGetFieldDefaulted(t, TIFFTAG_INKSET, &l.inkset);
  if (!TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &l.photometric))
    l.photometric = l.samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
  uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &compression);
  if (l.photometric == PHOTOMETRIC_YCBCR && compression == COMPRESSION_JPEG) {
    // The JPEG codec converts to RGB itself, subsampled or not.
    TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    l.photometric = PHOTOMETRIC_RGB;
  }
  l.colours = l.photometric == PHOTOMETRIC_RGB ? 3 : l.photometric == PHOTOMETRIC_SEPARATED ? 4 : 1;
  uint16_t extras = 0;
  uint16_t *kinds = nullptr;
  TIFFGetFieldDefaulted(t, TIFFTAG_EXTRASAMPLES, &extras, &kinds);
  if (extras && kinds && l.samples > l.colours) {
    if (kinds[0] == EXTRASAMPLE_ASSOCALPHA || kinds[0] == EXTRASAMPLE_UNASSALPHA)
      l.alpha = kinds[0];
    // As libtiff's own reader does, for writers that leave the kind out.
    else if (kinds[0] == EXTRASAMPLE_UNSPECIFIED && l.samples > 3)
      l.alpha = EXTRASAMPLE_ASSOCALPHA;
  }
  l.tiled = TIFFIsTiled(t);
  return l;
}

bool Floating(const Layout &l) { return l.sampleFormat == SAMPLEFORMAT_IEEEFP; }

// Integer samples of 1 to 16 or 32 bits, or 32-bit floating point.
bool ReducibleSamples(const Layout &l) {
  if (Floating(l)) return l.bits == 32;
  return l.sampleFormat == SAMPLEFORMAT_UINT && ((l.bits >= 1 && l.bits <= 16) || l.bits == 32);
}

// Whether the samples are decoded here rather than by libtiff's RGBA reader.
bool OwnLayout(const Layout &l) {
  if (l.samples < l.colours) return false;
  if (l.planar != PLANARCONFIG_CONTIG && l.samples > 1) return false;
  switch (l.photometric) {
    case PHOTOMETRIC_MINISBLACK:
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_RGB: return ReducibleSamples(l);
    case PHOTOMETRIC_PALETTE:
      return l.sampleFormat == SAMPLEFORMAT_UINT && l.samples == 1 &&
             (l.bits == 1 || l.bits == 2 || l.bits == 4 || l.bits == 8);
    case PHOTOMETRIC_SEPARATED:
      return l.sampleFormat == SAMPLEFORMAT_UINT && l.inkset == INKSET_CMYK &&
             (l.bits == 8 || l.bits == 16);
    default: return false;
  }
}

// 8-bit RGB without alpha in strips: each stored row is the picture's row
// as the bands hold it, and opaque colour for outer rows.
bool PlainRgb(const Layout &l) {
  return OwnLayout(l) && !l.tiled && l.bits == 8 && l.sampleFormat == SAMPLEFORMAT_UINT &&
         l.photometric == PHOTOMETRIC_RGB && l.samples == 3 && !l.alpha;
}

// An RGB row into outer rows, 4 bytes a pixel, colour in bytes 1 to 3.
void ToOuter(const uint8_t *rgb, uint8_t *outer, size_t width) {
  for (size_t x = 0; x < width; ++x, rgb += 3, outer += 4) {
    outer[0] = 255;
    outer[1] = rgb[0];
    outer[2] = rgb[1];
    outer[3] = rgb[2];
  }
}

// Whether any strip or tile lies past the end of the data: then the
// damage libtiff finds is that the file was cut short.
bool CutShort(TIFF *t, uint64_t size) {
  const uint32_t count = TIFFIsTiled(t) ? TIFFNumberOfTiles(t) : TIFFNumberOfStrips(t);
  for (uint32_t i = 0; i < count; ++i) {
    int error = 0;
    const uint64_t offset = TIFFGetStrileOffsetWithErr(t, i, &error);
    const uint64_t bytes = TIFFGetStrileByteCountWithErr(t, i, &error);
    if (error || offset > size || bytes > size - offset) return true;
  }
  return false;
}

// What decoding takes besides the picture and the file, from the header
// alone: libtiff's RGBA reader a raster of the picture and a strip or tile
// of its own; the own layouts a row, and for tiles the rows of a tile that
// lie in the picture and a band of picture rows as high. Every factor comes
// from a field a hostile file sets (tile sides, samples per pixel), so the
// sum is refused by the memory limit before any buffer is taken.
double BufferBytes(TIFF *t, const Layout &l, bool own) {
  const auto rowBytes = static_cast<double>(TIFFScanlineSize64(t));
  if (!own)
    return static_cast<double>(l.width) * l.height * 4 +
           static_cast<double>(l.tiled ? TIFFTileSize64(t) : TIFFStripSize64(t));
  if (!l.tiled) return rowBytes;
  uint32_t tileH = 0;
  TIFFGetField(t, TIFFTAG_TILELENGTH, &tileH);
  const double rows = std::min(tileH, l.height);
  return (static_cast<double>(TIFFTileRowSize64(t)) + rowBytes) * rows;
}

std::string Described(const Layout &l, TIFF *t) {
  std::string what = "a " + std::to_string(l.width) + " x " + std::to_string(l.height) + " TIFF";
  if (l.tiled) {
    uint32_t w = 0, h = 0;
    TIFFGetField(t, TIFFTAG_TILEWIDTH, &w);
    TIFFGetField(t, TIFFTAG_TILELENGTH, &h);
    what += " in tiles of " + std::to_string(w) + " x " + std::to_string(h);
  }
  if (l.samples > 4) what += " of " + std::to_string(l.samples) + " samples a pixel";
  return what;
}

bool Grey(const Layout &l) {
  return l.photometric == PHOTOMETRIC_MINISBLACK || l.photometric == PHOTOMETRIC_MINISWHITE;
}

// Integer samples of every depth, grey and colour alike, to the nearest
// 8-bit value, v * 255 / (2^bits - 1) rounded: 16 bits (v * 255 + 32767) /
// 65535, as the PNG reader reduces them, so that the same 16-bit data gives
// the same bytes from either format (libtiff's own RGBA reader takes grey's
// high byte); 1, 2 and 4 bits exactly.
uint8_t To8(uint32_t v, unsigned bits) {
  const uint64_t most = (uint64_t{1} << bits) - 1;
  return static_cast<uint8_t>((uint64_t{v} * 255 + most / 2) / most);
}

// Floating-point samples from 0.0 (none) to 1.0 (full), clamped, times 255
// rounded; not a number is 0.
uint8_t FloatTo8(float v) {
  if (!(v > 0)) return 0;
  return v >= 1 ? 255 : static_cast<uint8_t>(std::lround(static_cast<double>(v) * 255));
}

// `count` bits from bit `at` of `raw`, the first in the high bit.
uint32_t BitsAt(const uint8_t *raw, size_t at, unsigned count) {
  uint32_t v = 0;
  for (unsigned n = 0; n < count; ++n, ++at) v = v << 1 | (raw[at / 8] >> (7 - at % 8) & 1u);
  return v;
}

// CMYK without a profile, as libtiff's RGBA reader converts 8-bit CMYK.
void InkToRgb(const uint8_t *cmyk, uint8_t *rgb, size_t width) {
  for (size_t x = 0; x < width; ++x, cmyk += 4) {
    const unsigned k = 255u - cmyk[3];
    for (int c = 0; c < 3; ++c) *rgb++ = static_cast<uint8_t>(k * (255u - cmyk[c]) / 255u);
  }
}

// What reducing the samples to 8 bits is, for a note; empty where nothing
// is lost, and for 16 bits, which the picture's own flag says.
std::string Reduction(const Layout &l) {
  if (l.photometric == PHOTOMETRIC_PALETTE) return {};
  if (Floating(l)) return "32-bit floating-point channels (0.0 to 1.0) reduced to 8 bits";
  if (l.bits <= 8 || l.bits == 16) return {};
  return std::to_string(l.bits) + "-bit channels reduced to 8 bits";
}

class RowConverter {
 public:
  RowConverter(TIFF *t, const Layout &l, int channels, const CmykToSrgb *cmyk)
      : l_(l), channels_(static_cast<size_t>(channels)), cmyk_(cmyk) {
    if (l.photometric == PHOTOMETRIC_PALETTE) {
      uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
      const size_t n = size_t{1} << l.bits;
      if (TIFFGetField(t, TIFFTAG_COLORMAP, &r, &g, &b) && r && g && b) {
        // A colour map of 8-bit values is taken as it is, as libtiff does;
        // a proper 16-bit one by its high bytes.
        bool wide = false;
        for (size_t i = 0; i < n; ++i) wide = wide || r[i] >= 256 || g[i] >= 256 || b[i] >= 256;
        for (size_t i = 0; i < n; ++i)
          for (uint16_t v : {r[i], g[i], b[i]})
            map_.push_back(static_cast<uint8_t>(wide ? v >> 8 : v));
      }
      map_.resize(3 * 256, 0);
    }
    if (l.photometric == PHOTOMETRIC_SEPARATED) staging_.resize(4 * static_cast<size_t>(l.width));
  }

  bool usable() const { return l_.photometric != PHOTOMETRIC_PALETTE || !map_.empty(); }

  // One row of samples into colour at `out` and, when given, alpha.
  void operator()(const uint8_t *raw, uint8_t *out, uint8_t *alpha) {
    const size_t w = l_.width, channels = channels_;
    if (l_.photometric == PHOTOMETRIC_PALETTE && l_.bits < 8) return Packed(raw, out, w);
    if (l_.photometric == PHOTOMETRIC_SEPARATED) {
      for (size_t x = 0; x < w; ++x)
        for (size_t c = 0; c < 4; ++c) staging_[4 * x + c] = Sample(raw, x, c);
      if (cmyk_)
        cmyk_->Convert(staging_.data(), out, w);
      else
        InkToRgb(staging_.data(), out, w);
      if (alpha)
        for (size_t x = 0; x < w; ++x) alpha[x] = Sample(raw, x, l_.colours);
      return;
    }
    const bool invert = l_.photometric == PHOTOMETRIC_MINISWHITE;
    for (size_t x = 0; x < w; ++x) {
      uint8_t colour[3];
      if (l_.photometric == PHOTOMETRIC_PALETTE)
        std::memcpy(colour, &map_[3 * size_t{raw[x]}], 3);
      else
        for (size_t c = 0; c < channels; ++c) colour[c] = Sample(raw, x, c);
      uint8_t a = 255;
      if (alpha) a = alpha[x] = Sample(raw, x, l_.colours);
      for (size_t c = 0; c < channels; ++c) {
        unsigned v = invert ? 255u - colour[c] : colour[c];
        // Premultiplied colour back to straight.
        if (l_.alpha == EXTRASAMPLE_ASSOCALPHA) v = a ? std::min(255u, (v * 255 + a / 2u) / a) : 0;
        *out++ = static_cast<uint8_t>(v);
      }
    }
  }

 private:
  // Sample c of pixel x, reduced to 8 bits. libtiff has swapped samples of
  // 16 and 32 bits to the machine's order; the others lie packed, the
  // first in the high bits.
  uint8_t Sample(const uint8_t *raw, size_t x, size_t c) const {
    const size_t i = x * l_.samples + c;
    if (Floating(l_)) {
      float v;
      std::memcpy(&v, raw + 4 * i, 4);
      return FloatTo8(v);
    }
    switch (l_.bits) {
      case 8: return raw[i];
      case 16: {
        uint16_t v;
        std::memcpy(&v, raw + 2 * i, 2);
        return To8(v, 16);
      }
      case 32: {
        uint32_t v;
        std::memcpy(&v, raw + 4 * i, 4);
        return To8(v, 32);
      }
      default: return To8(BitsAt(raw, i * l_.bits, l_.bits), l_.bits);
    }
  }

  // Palette indices of 1, 2 or 4 bits, the first pixel in the high bits.
  void Packed(const uint8_t *raw, uint8_t *out, size_t w) const {
    for (size_t x = 0; x < w; ++x, out += 3)
      std::memcpy(out, &map_[3 * BitsAt(raw, x * l_.bits, l_.bits)], 3);
  }

  const Layout l_;
  const size_t channels_;
  const CmykToSrgb *cmyk_;
  std::vector<uint8_t> map_;      // palette: 256 RGB entries
  std::vector<uint8_t> staging_;  // CMYK: one row of 4-byte pixels
};

// Everything else through libtiff's RGBA reader, in the stored order, its
// premultiplied alpha made straight.
bool ReadRgba(TIFF *t, const std::string &path, const Layout &l, Image &image, std::string &why) {
  char message[1024] = "";
  TIFFRGBAImage rgba;
  if (!TIFFRGBAImageOK(t, message) || !TIFFRGBAImageBegin(&rgba, t, 0, message)) {
    why = message;
    return false;
  }
  rgba.req_orientation = rgba.orientation;
  const size_t count = CheckedBytes(path, l.width, l.height);
  std::vector<uint32_t> raster(count);
  const int got = TIFFRGBAImageGet(&rgba, raster.data(), l.width, l.height);
  const bool alpha = rgba.alpha != 0;
  TIFFRGBAImageEnd(&rgba);
  if (!got) return false;
  if (alpha) image.alpha.resize(count);
  const bool grey = image.channels == 1;
  uint8_t *out = image.pixels.data();
  for (size_t i = 0; i < count; ++i) {
    const uint32_t p = raster[i];
    const unsigned a = TIFFGetA(p);
    const unsigned rgb[3] = {TIFFGetR(p), TIFFGetG(p), TIFFGetB(p)};
    for (size_t c = 0; c < (grey ? 1 : 3); ++c)
      *out++ = static_cast<uint8_t>(!alpha ? rgb[c]
                                    : a    ? std::min(255u, (rgb[c] * 255 + a / 2) / a)
                                           : 0);
    if (alpha) image.alpha[i] = static_cast<uint8_t>(a);
  }
  return true;
}

template <typename T>
std::vector<uint8_t> Block(TIFF *t, ttag_t tag) {
  T count = 0;
  void *data = nullptr;
  if (!TIFFGetField(t, tag, &count, &data) || !data) return {};
  const auto *bytes = static_cast<const uint8_t *>(data);
  return {bytes, bytes + count};
}

void TakeMetadata(TIFF *t, Image &image) {
  image.icc = Block<uint32_t>(t, TIFFTAG_ICCPROFILE);
  image.xmp = Block<uint32_t>(t, TIFFTAG_XMLPACKET);
  image.iptc = Block<uint32_t>(t, TIFFTAG_RICHTIFFIPTC);
  char *description = nullptr;
  if (TIFFGetField(t, TIFFTAG_IMAGEDESCRIPTION, &description) && description)
    image.description = description;
  float x = 0, y = 0;
  uint16_t unit = RESUNIT_INCH;
  if (TIFFGetField(t, TIFFTAG_XRESOLUTION, &x) && TIFFGetField(t, TIFFTAG_YRESOLUTION, &y) &&
      x > 0 && y > 0) {
    TIFFGetFieldDefaulted(t, TIFFTAG_RESOLUTIONUNIT, &unit);
    image.resolution = {unit == RESUNIT_CENTIMETER ? Resolution::Centimetre
                        : unit == RESUNIT_NONE     ? Resolution::None
                                                   : Resolution::Inch,
                        x, y};
  }
  uint16_t orientation = ORIENTATION_TOPLEFT;
  TIFFGetFieldDefaulted(t, TIFFTAG_ORIENTATION, &orientation);
  image.orientation = orientation >= 1 && orientation <= 8 ? orientation : 1;
}

// No single allocation of libtiff's needs more than the widest row of the
// largest picture allowed, 16-bit CMYK with alpha, or a whole such strip;
// nor more than the memory limit.
uint64_t LargestAllocation(const ReadLimits &limits) {
  return std::min(std::max<uint64_t>(uint64_t{64} << 20, limits.maxPixels * 10), limits.maxMemory);
}

// The first page a band of rows at a time. A file that can be sought is
// read where libtiff asks, a strip or a row of tiles at a time; a stream is
// held whole first. The layouts libtiff's RGBA reader decodes come in one
// band of the whole picture.
class TiffRows : public RowDecoder {
 public:
  TiffRows(Input &input, const ReadLimits &limits);
  void Read(Image &band) override;
  bool failing() const override { return reports_.failed(); }
  void Finish(Image &image) override;

 private:
  // What the header leaves to the first band: the reports so far, the kind
  // of damage, and the buffers.
  void Start();
  // The samples of picture row `y`, rows asked for in order; null when they
  // do not decode.
  const uint8_t *Samples(uint32_t y);
  // The picture rows of the row of tiles from `top`; a tile that does not
  // decode leaves its columns zero.
  void DecodeTiles(uint32_t top);
  // Read for PlainRgb: the rows as they are stored.
  void ReadPlain(Image &band);
  // A strip's rows or a tile libtiff gave up on, without a word perhaps.
  void Damaged();

  const std::string path_;
  Reports reports_;            // before file_, which reports to it
  std::vector<uint8_t> data_;  // a stream, held whole
  std::unique_ptr<TiffFile> file_;
  Layout l_;
  std::unique_ptr<CmykToSrgb> cmyk_;
  std::unique_ptr<RowConverter> convert_;
  bool own_ = false, started_ = false;
  bool plain_ = false;  // PlainRgb: rows go out as they are stored
  Report damage_ = Report::Error;
  uint32_t next_ = 0;  // the next row to read
  uint64_t rowBytes_ = 0;
  std::vector<uint8_t> line_;                                    // strips: a row's samples
  uint32_t tileW_ = 0, tileH_ = 0, tileTop_ = 0, tileRows_ = 0;  // the rows of tiles held
  uint64_t tileRowBytes_ = 0;
  std::vector<uint8_t> tile_, tiles_;  // tiles: one tile's rows in the picture, and theirs all
};

TiffRows::TiffRows(Input &input, const ReadLimits &limits)
    : path_(input.name()), reports_(limits.failOn) {
  const uint64_t maxAlloc = LargestAllocation(limits);
  if (const int fd = input.seekable(); fd >= 0) {
    file_ = std::make_unique<TiffFile>(fd, path_, maxAlloc, reports_);
  } else {
    data_ = ReadAll(input, limits);
    file_ = std::make_unique<TiffFile>(data_, path_, maxAlloc, reports_);
  }
  TIFF *t = file_->get();
  if (!t) Failed(path_, *file_, "not a readable TIFF file");
  l_ = LayoutOf(t);
  CheckDimensions(path_, l_.width, l_.height, {.maxPixels = UINT64_MAX});
  TakeMetadata(t, header);
  if (l_.photometric == PHOTOMETRIC_SEPARATED) {
    cmyk_ = std::make_unique<CmykToSrgb>(header.icc, false);
    if (!*cmyk_) cmyk_.reset();
    header.icc.clear();  // the pixels come out as sRGB either way
  }
  header.width = static_cast<int32_t>(l_.width);
  header.height = static_cast<int32_t>(l_.height);
  const bool grey = Grey(l_);
  header.channels = grey ? 1 : 3;
  header.reducedFrom16Bits = l_.bits == 16;
  header.oneBit = grey && l_.bits == 1 && l_.samples == 1;
  own_ = OwnLayout(l_);
  plain_ = PlainRgb(l_);
  outerRows = plain_;
  alpha = l_.alpha || (!own_ && l_.samples > l_.colours);
  banded = own_;
  if (!own_) whole = "libtiff's RGBA reader decodes this TIFF's layout whole";
  described = Described(l_, t);
  workingBytes = static_cast<uint64_t>(
      std::min(static_cast<double>(data_.size()) + BufferBytes(t, l_, own_), 1.8e19));
}

void TiffRows::Start() {
  started_ = true;
  TIFF *t = file_->get();
  // Warnings about the directory came while opening; they count as any
  // other, but only once the size has been weighed against the limits.
  if (reports_.failed()) Fail(path_, "cannot decode TIFF: " + reports_.Refusal());
  if (!file_->messages().error.empty()) Failed(path_, *file_, "");
  damage_ = CutShort(t, file_->size()) ? Report::Truncated : Report::Error;
  file_->Phase(damage_);
  if (!own_) return;
  convert_ = std::make_unique<RowConverter>(t, l_, header.channels, cmyk_.get());
  if (!convert_->usable()) Failed(path_, *file_, "palette picture without a colour map");
  rowBytes_ = TIFFScanlineSize64(t);
  if (!l_.tiled) {
    line_.resize(rowBytes_);
    return;
  }
  TIFFGetField(t, TIFFTAG_TILEWIDTH, &tileW_);
  TIFFGetField(t, TIFFTAG_TILELENGTH, &tileH_);
  tileRowBytes_ = TIFFTileRowSize64(t);
  if (!tileW_ || !tileH_ || !tileRowBytes_) return;
  // Only a tile's rows that lie in the picture are decoded: a tile may be
  // far larger than the picture (see BufferBytes).
  const uint32_t rows = std::min(tileH_, l_.height);
  tile_.resize(tileRowBytes_ * rows);
  tiles_.resize(rowBytes_ * rows);
}

void TiffRows::Damaged() {
  if (!reports_.failed() && reports_.count == 0)
    reports_.Add(damage_, damage_ == Report::Truncated ? "file ends early (truncated)"
                                                       : "damaged picture data");
}

void TiffRows::DecodeTiles(uint32_t top) {
  TIFF *t = file_->get();
  tileTop_ = top;
  tileRows_ = std::min(tileH_, l_.height - top);
  const auto wanted = static_cast<tmsize_t>(tileRowBytes_ * tileRows_);
  const uint64_t bitsPerPixel = static_cast<uint64_t>(l_.bits) * l_.samples;
  for (uint32_t left = 0; left < l_.width; left += tileW_) {
    // Tile widths are multiples of 16, so every tile starts on a byte.
    const uint64_t at = left * bitsPerPixel / 8;
    const uint64_t bytes = std::min(tileRowBytes_, rowBytes_ - at);
    const bool decoded =
        TIFFReadEncodedTile(t, TIFFComputeTile(t, left, top, 0, 0), tile_.data(), wanted) == wanted;
    if (!decoded) Damaged();
    for (uint32_t y = 0; y < tileRows_; ++y) {
      uint8_t *row = tiles_.data() + y * rowBytes_ + at;
      if (decoded)
        std::memcpy(row, tile_.data() + y * tileRowBytes_, bytes);
      else
        std::memset(row, 0, bytes);
    }
  }
}

const uint8_t *TiffRows::Samples(uint32_t y) {
  if (!rowBytes_) {
    Damaged();
    return nullptr;
  }
  if (!l_.tiled) {
    if (TIFFReadScanline(file_->get(), line_.data(), y, 0) >= 0) return line_.data();
    Damaged();
    return nullptr;
  }
  if (!tileW_ || !tileH_ || !tileRowBytes_) {
    Damaged();
    return nullptr;
  }
  if (tileRows_ == 0 || y >= tileTop_ + tileRows_) DecodeTiles(y - y % tileH_);
  return tiles_.data() + (y - tileTop_) * rowBytes_;
}

void TiffRows::ReadPlain(Image &band) {
  const size_t width = l_.width, rows = static_cast<size_t>(band.height);
  band.channels = 3;
  band.alpha.clear();
  if (!band.outer) band.pixels.resize(CheckedBytes(path_, width * rows, 3));
  for (size_t y = 0; y < rows; ++y) {
    uint8_t *out = band.outer ? band.outer.first + y * band.outer.stride
                              : band.pixels.data() + y * width * 3;
    const uint8_t *raw = Samples(next_++);
    if (!raw)
      std::memset(out, 0, width * (band.outer ? 4 : 3));
    else if (band.outer)
      ToOuter(raw, out, width);
    else
      std::memcpy(out, raw, width * 3);
  }
}

void TiffRows::Read(Image &band) {
  if (!started_) Start();
  if (plain_) return ReadPlain(band);
  const size_t width = l_.width, rows = static_cast<size_t>(band.height);
  const auto channels = static_cast<size_t>(header.channels);
  band.channels = header.channels;
  band.pixels.resize(CheckedBytes(path_, width * rows, channels));
  band.alpha.clear();
  if (!own_) {
    std::string why;
    if (!ReadRgba(file_->get(), path_, l_, band, why)) Failed(path_, *file_, why);
    return;
  }
  if (l_.alpha) band.alpha.resize(width * rows);
  for (size_t y = 0; y < rows; ++y) {
    uint8_t *out = band.pixels.data() + y * width * channels;
    uint8_t *a = band.alpha.empty() ? nullptr : band.alpha.data() + y * width;
    if (const uint8_t *raw = Samples(next_++)) {
      (*convert_)(raw, out, a);
    } else {
      std::memset(out, 0, width * channels);
      if (a) std::memset(a, 0, width);
    }
  }
}

void TiffRows::Finish(Image &image) {
  if (!started_) Start();
  // A later page's damage is not the picture's.
  file_->Phase(Report::Warning);
  if (const std::string reduced = own_ ? Reduction(l_) : ""; !reduced.empty())
    image.notes.push_back(reduced);
  const tdir_t pages = TIFFNumberOfDirectories(file_->get());
  if (pages > 1)
    image.notes.push_back("a TIFF of " + std::to_string(pages) + " pages: only the first was used");
  if (reports_.failed()) Fail(path_, "cannot decode TIFF: " + reports_.Refusal());
  reports_.Into(image);
}

}  // namespace

std::unique_ptr<RowDecoder> OpenTiff(Input &input, const ReadLimits &limits) {
  return std::make_unique<TiffRows>(input, limits);
}

}  // namespace tinct::image::detail
