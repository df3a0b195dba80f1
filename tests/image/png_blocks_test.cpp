// PNG's rows filtered and deflated in blocks: the same file on any count of
// threads and in any bands, one valid zlib stream, every pixel read back,
// and the default level's choice of coding paying off on noise.
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "fixtures.h"

namespace tinct::image::test {
namespace {

// Rows a third each smooth, noise over a handful of values (which only
// unfiltered bytes code well) and noise over every value (which nothing
// codes well), so that one file has blocks of each kind.
Image Mixed(int32_t width, int32_t height, int channels, bool alpha) {
  Image image = Pattern(width, height, channels, alpha);
  uint32_t state = 7;
  const auto next = [&state] { return (state = state * 1103515245u + 12345u) >> 16; };
  const size_t row = static_cast<size_t>(width) * static_cast<size_t>(channels);
  for (int32_t y = height / 3; y < height; ++y)
    for (size_t i = 0; i < row; ++i)
      image.pixels[static_cast<size_t>(y) * row + i] =
          static_cast<uint8_t>(y < 2 * height / 3 ? (next() % 16) * 16 : next());
  return image;
}

// The concatenated data of the file's IDAT chunks.
Bytes ImageData(const Bytes &png) {
  Bytes data;
  for (size_t at = 8; at + 12 <= png.size();) {
    const uint32_t length = uint32_t{png[at]} << 24 | uint32_t{png[at + 1]} << 16 |
                            uint32_t{png[at + 2]} << 8 | png[at + 3];
    if (std::memcmp(&png[at + 4], "IDAT", 4) == 0)
      data.insert(data.end(), png.begin() + static_cast<ptrdiff_t>(at + 8),
                  png.begin() + static_cast<ptrdiff_t>(at + 8 + length));
    at += 12 + length;
  }
  return data;
}

// Inflates one zlib stream, checksum included; the bytes, or nothing when
// the stream is not whole or valid or has bytes after its end.
std::optional<Bytes> Inflate(const Bytes &stream, size_t expected) {
  Bytes out(expected + 1);
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return std::nullopt;
  z.next_in = const_cast<uint8_t *>(stream.data());
  z.avail_in = static_cast<uInt>(stream.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int result = inflate(&z, Z_FINISH);
  const bool whole = result == Z_STREAM_END && z.avail_in == 0;
  out.resize(z.total_out);
  inflateEnd(&z);
  if (!whole) return std::nullopt;
  return out;
}

// Each layout's own file, at several levels: written whole on one thread
// and in bands of 7 rows on four, the same bytes; the image data one zlib
// stream of every row with its filter byte; the pixels read back.
TEST(PngBlocks, SameFileOnAnyThreadsInAnyBands) {
  TempDir dir;
  struct Layout {
    const char *name;
    int channels;
    bool alpha, oneBit;
    int32_t width, height;
  };
  const Layout layouts[] = {
      {"rgb", 3, false, false, 512, 256},    {"rgba", 3, true, false, 300, 257},
      {"grey", 1, false, false, 700, 300},   {"grey alpha", 1, true, false, 1, 900},
      {"one bit", 1, false, true, 333, 200}, {"one row", 3, false, false, 30000, 1}};
  for (const Layout &l : layouts)
    for (int level : {0, 1, 2, 6, 9}) {
      SCOPED_TRACE(std::string(l.name) + " at level " + std::to_string(level));
      Image image = Mixed(l.width, l.height, l.channels, l.alpha);
      if (l.oneBit) {
        for (uint8_t &v : image.pixels) v = v >= 128 ? 255 : 0;
        image.oneBit = true;
      }
      const std::string one = dir.Path("one.png"), four = dir.Path("four.png");
      Write(one, image, Format::Png, {.pngCompression = level, .threads = 1});
      Output out(four);
      out.Begin(image, Format::Png, {.pngCompression = level, .threads = 4});
      for (int32_t top = 0; top < image.height; top += 7) {
        Image band = image;
        band.height = std::min(7, image.height - top);
        const size_t row = static_cast<size_t>(image.width * image.channels);
        band.pixels.assign(
            image.pixels.begin() + static_cast<ptrdiff_t>(top * row),
            image.pixels.begin() + static_cast<ptrdiff_t>((top + band.height) * row));
        if (l.alpha)
          band.alpha.assign(
              image.alpha.begin() + static_cast<ptrdiff_t>(top * image.width),
              image.alpha.begin() + static_cast<ptrdiff_t>((top + band.height) * image.width));
        out.Rows(band);
      }
      out.End();
      const Bytes bytes = ReadBytes(one);
      EXPECT_TRUE(ReadBytes(four) == bytes) << "the files differ";

      const size_t pixel = static_cast<size_t>(l.channels + (l.alpha ? 1 : 0));
      const size_t rowBytes = l.oneBit ? (static_cast<size_t>(l.width) + 7) / 8
                                       : static_cast<size_t>(l.width) * pixel;
      const std::optional<Bytes> rows =
          Inflate(ImageData(bytes), static_cast<size_t>(l.height) * (rowBytes + 1));
      ASSERT_TRUE(rows) << "the image data is no whole zlib stream";
      EXPECT_EQ(rows->size(), static_cast<size_t>(l.height) * (rowBytes + 1));

      const Image back = Read(one);
      EXPECT_TRUE(back.pixels == image.pixels) << "the pixels differ";
      EXPECT_TRUE(back.alpha == image.alpha) << "the transparency differs";
    }
}

// Rows of noise over 16 values: unfiltered, Huffman coding takes them to
// about half; any filter's differences spread over more values and cost
// more. Noise over every value is stored, at no more than its own size.
// A smooth picture takes the Up filter and runs.
TEST(PngBlocks, TheDefaultLevelCodesEachKindOfRowsForWhatItBuys) {
  TempDir dir;
  constexpr int32_t kWidth = 400, kHeight = 300;
  const size_t raw = size_t{kWidth} * kHeight * 3;
  uint32_t state = 99;
  const auto next = [&state] { return (state = state * 1103515245u + 12345u) >> 16; };
  Image few = Pattern(kWidth, kHeight, 3, false), every = few;
  for (uint8_t &v : few.pixels) v = static_cast<uint8_t>((next() % 16) * 16);
  for (uint8_t &v : every.pixels) v = static_cast<uint8_t>(next());
  Image smooth = Pattern(kWidth, kHeight, 3, false);
  for (int32_t y = 0; y < kHeight; ++y)
    for (int32_t x = 0; x < kWidth; ++x)
      for (size_t c = 0; c < 3; ++c)
        smooth.pixels[(static_cast<size_t>(y) * kWidth + static_cast<size_t>(x)) * 3 + c] =
            static_cast<uint8_t>(x / 2 + y / 3 + static_cast<int32_t>(c) * 20);
  const auto size = [&](const Image &image) {
    Write(dir.Path("out.png"), image, Format::Png);
    EXPECT_TRUE(Read(dir.Path("out.png")).pixels == image.pixels);
    return static_cast<double>(ReadBytes(dir.Path("out.png")).size());
  };
  EXPECT_LT(size(few), 0.53 * static_cast<double>(raw));
  EXPECT_LT(size(every), 1.002 * static_cast<double>(raw) + 200);
  EXPECT_LT(size(smooth), 0.05 * static_cast<double>(raw));
}

// A disk that refuses bytes while blocks are being coded on other threads:
// the error is the writer's, and nothing hangs.
TEST(PngBlocks, AWriteErrorWithBlocksInFlight) {
  const Image image = Mixed(512, 512, 3, false);
  try {
    Write("/dev/full", image, Format::Png, {.threads = 4});
    FAIL() << "written to a full device";
  } catch (const ImageError &e) {
    EXPECT_NE(std::string(e.what()).find("/dev/full"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace tinct::image::test
