// TIFF's 8-bit strips coded on threads: the same file for any count of
// threads and in any bands, strips of the planned size that libtiff itself
// decodes to every sample, and a failed write reported with strips still
// being coded.
#include <signal.h>
#include <sys/resource.h>
#include <tiffio.h>
#include <zlib.h>

#include <algorithm>
#include <string>

#include "fixtures.h"
#include "image/tiff_strips.h"

namespace tinct::image::test {
namespace {

// Rows alternately smooth and noisy, so that strips code to different
// sizes and come back from the workers out of order.
Image Mixed(int32_t width, int32_t height, int channels, bool alpha) {
  Image image = Pattern(width, height, channels, alpha);
  uint32_t state = 5;
  const auto next = [&state] { return (state = state * 1103515245u + 12345u) >> 16; };
  const size_t row = static_cast<size_t>(width) * static_cast<size_t>(channels);
  for (int32_t y = 0; y < height; ++y)
    if (y / 16 % 2)
      for (size_t i = 0; i < row; ++i)
        image.pixels[static_cast<size_t>(y) * row + i] = static_cast<uint8_t>(next());
  return image;
}

// Writes `image` in bands of `bandRows` rows.
void WriteInBands(const std::string &path, const Image &image, int32_t bandRows,
                  const WriteOptions &options) {
  Output out(path);
  out.Begin(image, Format::Tiff, options);
  const size_t row = static_cast<size_t>(image.width) * static_cast<size_t>(image.channels);
  const auto width = static_cast<size_t>(image.width);
  for (int32_t top = 0; top < image.height; top += bandRows) {
    Image band = image;
    band.height = std::min(bandRows, image.height - top);
    const auto first = static_cast<size_t>(top), end = first + static_cast<size_t>(band.height);
    band.pixels.assign(image.pixels.begin() + static_cast<ptrdiff_t>(first * row),
                       image.pixels.begin() + static_cast<ptrdiff_t>(end * row));
    if (!image.alpha.empty())
      band.alpha.assign(image.alpha.begin() + static_cast<ptrdiff_t>(first * width),
                        image.alpha.begin() + static_cast<ptrdiff_t>(end * width));
    out.Rows(band);
  }
  out.End();
}

// What libtiff reads of the file: its samples, strip by strip, with the
// fields that say how they were coded.
struct Decoded {
  Bytes samples;
  uint16_t compression = 0, predictor = 0;
  uint32_t rowsPerStrip = 0, strips = 0;
};

Decoded DecodeWithLibtiff(const std::string &path) {
  Decoded d;
  TIFF *t = TIFFOpen(path.c_str(), "r");
  if (!t) return d;
  TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &d.compression);
  TIFFGetFieldDefaulted(t, TIFFTAG_PREDICTOR, &d.predictor);
  TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &d.rowsPerStrip);
  d.strips = TIFFNumberOfStrips(t);
  const auto stripSize = static_cast<size_t>(TIFFStripSize(t));
  for (uint32_t s = 0; s < d.strips; ++s) {
    Bytes strip(stripSize);
    const tmsize_t n = TIFFReadEncodedStrip(t, s, strip.data(), static_cast<tmsize_t>(stripSize));
    if (n < 0) {
      d.samples.clear();
      break;
    }
    d.samples.insert(d.samples.end(), strip.begin(), strip.begin() + n);
  }
  TIFFClose(t);
  return d;
}

// The file's samples as the writer interleaves them: colour then alpha.
Bytes Interleaved(const Image &image) {
  const auto pixels = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
  const auto channels = static_cast<size_t>(image.channels);
  Bytes out;
  for (size_t i = 0; i < pixels; ++i) {
    out.insert(out.end(), image.pixels.begin() + static_cast<ptrdiff_t>(i * channels),
               image.pixels.begin() + static_cast<ptrdiff_t>((i + 1) * channels));
    if (!image.alpha.empty()) out.push_back(image.alpha[i]);
  }
  return out;
}

TEST(TiffStrips, SameFileOnAnyThreadsReadBackByLibtiff) {
  TempDir dir;
  const struct {
    const char *name;
    int channels;
    bool alpha;
    int32_t width, height;
  } layouts[] = {{"rgb", 3, false, 1000, 300},    {"rgba", 3, true, 333, 517},
                 {"grey", 1, false, 2000, 401},   {"grey alpha", 1, true, 1, 700},
                 {"one row", 3, false, 90000, 1}, {"few rows", 3, false, 64, 5}};
  for (const auto &l : layouts)
    for (int level : {0, 1, 6}) {
      SCOPED_TRACE(std::string(l.name) + " at level " + std::to_string(level));
      const Image image = Mixed(l.width, l.height, l.channels, l.alpha);
      const std::string one = dir.Path("one.tif");
      Write(one, image, Format::Tiff, {.pngCompression = level, .threads = 1});
      const Bytes bytes = ReadBytes(one);
      for (unsigned threads : {2u, 8u}) {
        const std::string many = dir.Path("many.tif");
        WriteInBands(many, image, 7, {.pngCompression = level, .threads = threads});
        EXPECT_TRUE(ReadBytes(many) == bytes) << "the file on " << threads << " threads differs";
      }
      const Decoded d = DecodeWithLibtiff(one);
      EXPECT_EQ(d.compression, level ? COMPRESSION_ADOBE_DEFLATE : COMPRESSION_NONE);
      EXPECT_EQ(d.predictor, level ? PREDICTOR_HORIZONTAL : 0) << "a predictor without a codec";
      const size_t rowBytes = static_cast<size_t>(l.width) *
                              static_cast<size_t>(l.channels + (l.alpha ? 1 : 0));
      // About 256 KB of rows a strip, one row at least, no more than the picture.
      EXPECT_LE(d.rowsPerStrip * rowBytes, std::max<size_t>(rowBytes, 256 * 1024));
      EXPECT_TRUE(d.rowsPerStrip == static_cast<uint32_t>(l.height) ||
                  d.rowsPerStrip * rowBytes > 128 * 1024)
          << d.rowsPerStrip << " rows a strip";
      EXPECT_EQ(d.strips, (static_cast<uint32_t>(l.height) + d.rowsPerStrip - 1) / d.rowsPerStrip);
      EXPECT_TRUE(d.samples == Interleaved(image)) << "libtiff decodes other samples";
      const Image back = Read(one);
      EXPECT_TRUE(back.pixels == image.pixels) << "the pixels differ";
      EXPECT_TRUE(back.alpha == image.alpha) << "the transparency differs";
    }
}

// Three strips of 1024 grey samples by 256 rows, each asking for another
// coding at the default level: noise that nothing shrinks, differences
// spread over a few dozen values, and a ramp whose differences are all one.
constexpr int32_t kWide = 1024, kStripRows = 256;
enum StripKind { kNoise, kSpread, kRamp };

Image ThreeStrips() {
  Image image = Pattern(kWide, 3 * kStripRows, 1, false);
  uint32_t state = 11;
  const auto next = [&state] { return (state = state * 1103515245u + 12345u) >> 16; };
  for (int32_t y = 0; y < image.height; ++y)
    for (int32_t x = 0; x < kWide; ++x) {
      const auto kind = static_cast<StripKind>(y / kStripRows);
      image.pixels[static_cast<size_t>(y) * kWide + static_cast<size_t>(x)] =
          static_cast<uint8_t>(kind == kNoise    ? next()
                               : kind == kSpread ? next() % 32
                                                 : x + y);
    }
  return image;
}

// A strip's samples as the predictor leaves them.
Bytes Differenced(const Image &image, StripKind kind) {
  Bytes out(image.pixels.begin() + kind * kStripRows * kWide,
            image.pixels.begin() + (kind + 1) * kStripRows * kWide);
  for (size_t row = 0; row < out.size(); row += kWide)
    for (size_t x = kWide - 1; x > 0; --x)
      out[row + x] = static_cast<uint8_t>(out[row + x] - out[row + x - 1]);
  return out;
}

// The zlib stream that zlib's coder makes of `bytes` at `level` with `strategy`.
Bytes Deflated(const Bytes &bytes, int level, int strategy) {
  z_stream z{};
  Bytes out(compressBound(static_cast<uLong>(bytes.size())));
  if (deflateInit2(&z, level, Z_DEFLATED, 15, 8, strategy) != Z_OK) return {};
  z.next_in = const_cast<uint8_t *>(bytes.data());
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return result == Z_STREAM_END ? out : Bytes{};
}

TEST(TiffStrips, TheDefaultLevelChoosesEachStripsDeflate) {
  const Image image = ThreeStrips();
  const struct {
    StripKind kind;
    detail::TiffStripDeflate atOne;
    int zlibLevel, strategy;  // what zlib is asked for then
  } cases[] = {{kNoise, detail::TiffStripDeflate::Stored, 0, Z_DEFAULT_STRATEGY},
               {kSpread, detail::TiffStripDeflate::HuffmanOnly, 1, Z_HUFFMAN_ONLY},
               {kRamp, detail::TiffStripDeflate::Runs, 1, Z_RLE}};
  for (const auto &c : cases) {
    SCOPED_TRACE("strip " + std::to_string(c.kind));
    const Bytes strip = Differenced(image, c.kind);
    EXPECT_EQ(detail::TiffStripDeflateOf(1, strip.data(), strip.size()), c.atOne);
    for (int level : {2, 6, 9})
      EXPECT_EQ(detail::TiffStripDeflateOf(level, strip.data(), strip.size()),
                detail::TiffStripDeflate::Search);
  }

  // In the file: the same bytes on any threads, each strip the zlib stream
  // of its coding, which libtiff inflates: the noise in stored blocks (type
  // 0 in the first block's header, a little more than its bytes), the
  // spread strip Huffman-coded to about its entropy, the ramp to almost
  // nothing.
  TempDir dir;
  const std::string one = dir.Path("one.tif"), many = dir.Path("many.tif");
  Write(one, image, Format::Tiff, {.pngCompression = 1, .threads = 1});
  WriteInBands(many, image, 100, {.pngCompression = 1, .threads = 8});
  EXPECT_TRUE(ReadBytes(many) == ReadBytes(one)) << "the file on 8 threads differs";
  const Decoded d = DecodeWithLibtiff(one);
  ASSERT_EQ(d.rowsPerStrip, static_cast<uint32_t>(kStripRows));
  EXPECT_TRUE(d.samples == image.pixels) << "libtiff decodes other samples";
  TIFF *t = TIFFOpen(one.c_str(), "r");
  ASSERT_NE(t, nullptr);
  const size_t stripBytes = kStripRows * kWide;
  Bytes raw(2 * stripBytes);
  size_t sizes[3] = {};
  for (uint32_t s = 0; s < 3; ++s) {
    const tmsize_t n = TIFFReadRawStrip(t, s, raw.data(), static_cast<tmsize_t>(raw.size()));
    ASSERT_GT(n, 2);
    sizes[s] = static_cast<size_t>(n);
    const auto &c = cases[s];
    EXPECT_TRUE(Bytes(raw.begin(), raw.begin() + n) ==
                Deflated(Differenced(image, c.kind), c.zlibLevel, c.strategy))
        << "strip " << s << " is not zlib's stream of its coding";
    if (s == kNoise) {
      EXPECT_EQ((raw[2] >> 1) & 3, 0) << "the noise is not in stored blocks";
    }
  }
  TIFFClose(t);
  EXPECT_GT(sizes[kNoise], stripBytes);
  EXPECT_LT(sizes[kNoise], stripBytes + stripBytes / 1000);
  EXPECT_GT(sizes[kSpread], stripBytes * 70 / 100);
  EXPECT_LT(sizes[kSpread], stripBytes * 80 / 100);
  EXPECT_LT(sizes[kRamp], stripBytes / 100);
}

// Writes refused while strips are being coded on other threads: by a full
// device (the file assembled in memory, then written) and by a file that
// may grow no further than 64 KB (written strip by strip in place). The
// error is the writer's, and nothing hangs.
TEST(TiffStrips, AWriteErrorWithStripsInFlight) {
  TempDir dir;
  const Image image = Mixed(1500, 1000, 3, false);
  ExpectImageError([&] { Write("/dev/full", image, Format::Tiff, {.threads = 8}); }, "/dev/full",
                   "cannot write");

  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  rlimit small = before;
  small.rlim_cur = 64 * 1024;
  const auto handler = signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const std::string path = dir.Path("limited.tif");
  ExpectImageError([&] { Write(path, image, Format::Tiff, {.threads = 8}); }, path, "cannot write");
  setrlimit(RLIMIT_FSIZE, &before);
  signal(SIGXFSZ, handler);
}

}  // namespace
}  // namespace tinct::image::test
