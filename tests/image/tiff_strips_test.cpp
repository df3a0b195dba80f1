// TIFF's 8-bit strips coded on threads: the same file for any count of
// threads and in any bands, strips of the planned size that libtiff itself
// decodes to every sample, and a failed write reported with strips still
// being coded.
#include <signal.h>
#include <sys/resource.h>
#include <tiffio.h>

#include <algorithm>
#include <string>

#include "fixtures.h"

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
