// JPEG coded in bands of MCU rows on several threads: byte for byte the file
// libjpeg makes of the whole picture through one compressor with the same
// restart interval, for every layout, whatever the bands' edges and the
// rows' arrival; and the splice's parsing of a band's own stream.
#include <algorithm>
#include <cstring>
#include <string>

#include "fixtures.h"
#include "image/jpeg_bands.h"

namespace tinct::image::test {
namespace {

using detail::BandingOf;

// The pattern with noise over it, so that the coded data has long codes and
// byte stuffing as well as short ones.
Image Noisy(int32_t width, int32_t height, int channels) {
  Image image = Pattern(width, height, channels, false);
  uint32_t state = 99;
  for (size_t i = 0; i < image.pixels.size(); i += 3) {
    state = state * 1103515245u + 12345u;
    image.pixels[i] = static_cast<uint8_t>(image.pixels[i] ^ (state >> 27));
  }
  return image;
}

int McuHeight(int channels, Subsampling subsampling) {
  return channels == 3 && subsampling == Subsampling::S420 ? 16 : 8;
}

// `image` through an Output in bands of `step` rows, from outer rows with a
// gap after each where `outer`.
Bytes WrittenInSteps(const std::string &path, const Image &image, const WriteOptions &options,
                     int32_t step, bool outer) {
  const auto width = static_cast<size_t>(image.width);
  const size_t stride = width * 4 + 12;
  std::vector<uint8_t> rows;
  if (outer) {
    rows.assign(stride * static_cast<size_t>(image.height), 0x5A);
    for (size_t y = 0; y < static_cast<size_t>(image.height); ++y)
      for (size_t x = 0; x < width; ++x)
        std::memcpy(&rows[y * stride + 4 * x + 1], &image.pixels[(y * width + x) * 3], 3);
  }
  Output output(path);
  output.Begin(image, Format::Jpeg, options);
  for (int32_t top = 0; top < image.height; top += step) {
    Image band;
    band.width = image.width;
    band.height = std::min(step, image.height - top);
    band.channels = image.channels;
    const size_t from = static_cast<size_t>(top) * width * static_cast<size_t>(image.channels);
    if (outer)
      band.outer = {rows.data() + static_cast<size_t>(top) * stride, stride};
    else
      band.pixels.assign(image.pixels.begin() + static_cast<ptrdiff_t>(from),
                         image.pixels.begin() +
                             static_cast<ptrdiff_t>(
                                 from + width * static_cast<size_t>(band.height * image.channels)));
    output.Rows(band);
  }
  output.End();
  return ReadBytes(path);
}

// Files compared by their first difference, not printed whole.
testing::AssertionResult SameBytes(const Bytes &got, const Bytes &expected) {
  const auto [a, b] = std::mismatch(got.begin(), got.end(), expected.begin(), expected.end());
  if (a == got.end() && b == expected.end()) return testing::AssertionSuccess();
  return testing::AssertionFailure() << got.size() << " bytes against " << expected.size()
                                     << ", first differing at " << (a - got.begin());
}

size_t RestartMarkers(const Bytes &jpeg) {
  size_t count = 0;
  for (size_t i = 0; i + 1 < jpeg.size(); ++i)
    count += jpeg[i] == 0xFF && jpeg[i + 1] >= 0xD0 && jpeg[i + 1] <= 0xD7;
  return count;
}

// Each layout on four threads and on one, against libjpeg's own encode with
// the interval set in MCU rows (its own arithmetic of the interval): widths
// that are not whole MCUs, last bands of one MCU row and of a few rows, more
// bands than there are restart numbers, rows arriving in steps that straddle
// the bands' edges.
TEST(JpegBands, SameFileAsOneCompressorWithTheInterval) {
  TempDir dir;
  struct Case {
    const char *name;
    int channels;
    Subsampling subsampling;
    int32_t width;
    int32_t fullBands, lastRows;  // the height: bands of the banding's rows, then these
    int32_t step;                 // rows handed over at a time
    bool outer;
  };
  const Case cases[] = {
      {"4:2:0, last band one MCU row", 3, Subsampling::S420, 1000, 2, 16, 9, true},
      {"4:2:0, height not whole MCUs", 3, Subsampling::S420, 997, 2, 5, 7, false},
      {"4:2:0, eleven bands", 3, Subsampling::S420, 4001, 10, 30, 64, true},
      {"4:2:2", 3, Subsampling::S422, 1003, 3, 8, 13, false},
      {"4:4:4", 3, Subsampling::S444, 999, 2, 3, 500, true},
      {"grey, last band one MCU row", 1, Subsampling::S420, 1001, 2, 8, 9, false},
      {"grey, last band one row", 1, Subsampling::S444, 1001, 1, 1, 1000, false},
      {"narrow", 3, Subsampling::S420, 13, 1, 16, 100, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const detail::JpegBanding banding = BandingOf(c.width, c.channels, c.subsampling);
    ASSERT_EQ(banding.rows % McuHeight(c.channels, c.subsampling), 0);
    const Image image = Noisy(c.width, c.fullBands * banding.rows + c.lastRows, c.channels);
    WriteJpeg(dir.Path("libjpeg.jpg"), image,
              {.quality = 90,
               .subsampling = c.subsampling,
               .restartRows = banding.rows / McuHeight(c.channels, c.subsampling)});
    const Bytes expected = ReadBytes(dir.Path("libjpeg.jpg"));
    EXPECT_EQ(RestartMarkers(expected), static_cast<size_t>(c.fullBands));
    for (unsigned threads : {4u, 1u}) {
      SCOPED_TRACE(std::to_string(threads) + " threads");
      const WriteOptions options{
          .jpegQuality = 90, .subsampling = c.subsampling, .threads = threads};
      EXPECT_TRUE(SameBytes(WrittenInSteps(dir.Path("tinct.jpg"), image, options, c.step, c.outer),
                            expected));
    }
  }
}

// A picture of one band has no restart interval at all: its file is libjpeg's plain one.
TEST(JpegBands, OneBandWithoutRestarts) {
  TempDir dir;
  const detail::JpegBanding banding = BandingOf(1000, 3, Subsampling::S420);
  const Image image = Noisy(1000, banding.rows, 3);
  WriteJpeg(dir.Path("libjpeg.jpg"), image, {.quality = 90});
  Write(dir.Path("tinct.jpg"), image, Format::Jpeg, {.threads = 4});
  EXPECT_TRUE(SameBytes(ReadBytes(dir.Path("tinct.jpg")), ReadBytes(dir.Path("libjpeg.jpg"))));
}

// The splice takes a band's coded data from after its scan header to its EOI
// and the frame's height from the SOF; a stream of any other shape is refused.
TEST(JpegBands, ParsesOneCompressorsStream) {
  TempDir dir;
  WriteJpeg(dir.Path("band.jpg"), Noisy(40, 24, 3), {.quality = 90});
  const Bytes band = ReadBytes(dir.Path("band.jpg"));
  detail::BandStream where;
  ASSERT_TRUE(detail::ParseBandStream(band.data(), band.size(), &where));
  EXPECT_EQ((band[where.frameHeight] << 8) | band[where.frameHeight + 1], 24);
  EXPECT_EQ(band[where.data - 14], 0xFF);  // SOS of three components: 12 bytes after its marker
  EXPECT_EQ(band[where.data - 13], 0xDA);
  EXPECT_EQ(where.end, band.size() - 2);

  WriteJpeg(dir.Path("progressive.jpg"), Noisy(40, 24, 3), {.progressive = true});
  Bytes progressive = ReadBytes(dir.Path("progressive.jpg"));
  Bytes cut(band.begin(), band.end() - 1);
  Bytes garbled = band;
  garbled[2] = 0x00;
  for (const Bytes *refused : {&progressive, &cut, &garbled})
    EXPECT_FALSE(detail::ParseBandStream(refused->data(), refused->size(), &where));
}

}  // namespace
}  // namespace tinct::image::test
