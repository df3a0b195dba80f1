// TIFF files that libtiff writes in the test, in the layouts and codings
// scanners and image editors use, read as libtiff itself decodes them; and
// tinct's own TIFFs read back by libtiff.
#include <png.h>
#include <tiffio.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <thread>

#include "fixtures.h"

namespace tinct::image::test {
namespace {

// Neither size divides evenly into the blocks WriteFile uses. With 16 by 16 tiles the last column
// holds 5 pixels and the bottom row 7 lines; strips of 5 rows end in one of 3. At one bit a row is
// 37 bits, so its fifth byte is only partly used. Rounder sizes would leave these edges untested.
constexpr uint32_t kWidth = 37, kHeight = 23;

// The two flags are not meant to be combined: WriteFile's tiled branch takes interleaved rows and
// writes plane 0 alone.
struct Layout {
  const char *name;
  uint16_t photometric, bits, samples;
  uint16_t extra;  // EXTRASAMPLE_ kind of the sample after the colours, or 0 for none
  uint16_t compression;
  bool tiled = false;
  bool separate = false;  // one plane per sample
};

// A palette image counts one, since its sample is an index. As colours come first, the result is
// also the index of the extra sample, which is how Value finds alpha.
uint16_t Colours(const Layout &l) {
  return l.photometric == PHOTOMETRIC_RGB || l.photometric == PHOTOMETRIC_YCBCR ? 3
         : l.photometric == PHOTOMETRIC_SEPARATED                               ? 4
                                                                                : 1;
}

// Sample c of pixel (x, y), all values of the depth reached; alpha is opaque
// on most pixels and clear on some.
uint32_t Value(const Layout &l, uint32_t x, uint32_t y, uint32_t c) {
  // The largest value of the depth, used below as a mask: 15 for 4 bits, 1 for a bilevel image.
  const uint32_t top = l.bits == 16 ? 0xFFFF : (1u << l.bits) - 1;
  if (l.extra && c == Colours(l)) {
    // A pattern of five: one pixel clear, one with varying alpha, three opaque. Pixel (1, 0) has k
    // = 1 and so alpha 37.
    const uint32_t k = (x + 2 * y) % 5;
    const uint32_t a = k == 0 ? 0 : k == 1 ? (x * 37 + y * 11) % 256 : 255;
    // Multiplying by 257 repeats the byte, so 255 becomes 65535 and 37 becomes 0x2525, and
    // reducing to 8 bits gives back exactly a. Only 8 and 16 bits are provided for: at a smaller
    // depth 255 would not fit the sample.
    return l.bits == 16 ? a * 257 : a;
  }
  if (l.bits == 16) return (x * 1733 + y * 2903 + c * 20011 + (x ^ y) * 97) & top;
  // The masking wraps larger sums round. At 8 bits, pixel (3, 2) of channel 1 is 21 + 26 + 50 + 1
  // = 98. Row relies on no bit being set above the depth when it packs samples.
  return (x * 7 + y * 13 + c * 50 + (x ^ y)) & top;
}

// One row of plane `plane` (all samples when contiguous) as libtiff takes it.
std::vector<uint8_t> Row(const Layout &l, uint32_t y, uint32_t width, int plane) {
  // A negative plane means interleaved samples. Otherwise the row holds one sample a pixel, and
  // the plane number picks the channel passed to Value.
  const uint32_t samples = plane < 0 ? l.samples : 1;
  // Rounded up to whole bytes: 37 one-bit samples take (37 + 7) / 8 = 5. The zero fill matters, as
  // small samples are ORed in.
  std::vector<uint8_t> row((width * samples * l.bits + 7) / 8, 0);
  for (uint32_t x = 0; x < width; ++x)
    for (uint32_t s = 0; s < samples; ++s) {
      const uint32_t v = Value(l, x, y, plane < 0 ? s : static_cast<uint32_t>(plane));
      const size_t i = x * samples + s;
      if (l.bits == 16) {
        const auto word = static_cast<uint16_t>(v);
        // In the machine's own byte order, which is what libtiff expects from its caller; it swaps
        // if the file's order differs.
        std::memcpy(&row[2 * i], &word, 2);
      } else if (l.bits == 8) {
        row[i] = static_cast<uint8_t>(v);
      } else {
        const size_t bit = i * l.bits;
        // The first sample goes in the highest bits, TIFF's default fill order. At 4 bits, sample
        // 0 is shifted by 4 and sample 1 by 8 - 4 - 4 = 0. Depths of 1, 2 and 4 divide 8, so no
        // sample straddles two bytes.
        row[bit / 8] = static_cast<uint8_t>(row[bit / 8] | v << (8 - l.bits - bit % 8));
      }
    }
  return row;
}

// Returns void because the ASSERT_ macros need it. A failed one leaves only this function, so the
// calling test carries on.
void WriteFile(const std::string &path, const Layout &l,
               const std::function<void(TIFF *)> &more = {}) {
  TIFF *t = TIFFOpen(path.c_str(), "w");
  ASSERT_TRUE(t);
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kWidth);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, kHeight);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, l.bits);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, l.samples);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, l.photometric);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, l.separate ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_COMPRESSION, l.compression);
  if (l.extra) TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &l.extra);
  if (l.compression == COMPRESSION_JPEG) {
    TIFFSetField(t, TIFFTAG_JPEGQUALITY, 90);
    // Lets the rows be handed over as RGB although the file is YCbCr: the codec converts them. The
    // JPEG tags belong to the codec, so they can be set only after the compression has been
    // chosen.
    TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
  }
  std::vector<uint16_t> map[3];
  if (l.photometric == PHOTOMETRIC_PALETTE) {
    // libtiff wants three arrays of 16-bit entries, one entry for each index value: 16 in each at
    // 4 bits. Entry 5 of green is 5 * 4099 + 21000 = 41495.
    for (int c = 0; c < 3; ++c)
      for (uint32_t i = 0; i < (1u << l.bits); ++i)
        map[c].push_back(
            static_cast<uint16_t>((i * 4099 + static_cast<uint32_t>(c) * 21000) & 0xFFFF));
    TIFFSetField(t, TIFFTAG_COLORMAP, map[0].data(), map[1].data(), map[2].data());
  }
  // Called before the first pixel is written, while tags may still be set.
  if (more) more(t);
  if (l.tiled) {
    // TIFF requires tile sides to be multiples of 16.
    TIFFSetField(t, TIFFTAG_TILEWIDTH, 16);
    TIFFSetField(t, TIFFTAG_TILELENGTH, 16);
    const tmsize_t size = TIFFTileSize(t);
    const uint32_t bitsPerPixel = l.bits * l.samples;
    for (uint32_t top = 0; top < kHeight; top += 16)
      for (uint32_t left = 0; left < kWidth; left += 16) {
        // Each tile is written at full size, even where the picture ends inside it; what lies
        // outside the picture stays zero.
        std::vector<uint8_t> tile(static_cast<size_t>(size), 0);
        const size_t tileRow = TIFFTileRowSize(t);
        for (uint32_t y = 0; y < 16 && top + y < kHeight; ++y) {
          const std::vector<uint8_t> row = Row(l, top + y, kWidth, -1);
          // Exact at any depth, since left is a multiple of 16: at 2 bits, column 16 starts at
          // byte 4.
          const size_t at = left * bitsPerPixel / 8;
          // The minimum stops the copy at the end of the row in the last column. For 8-bit RGB the
          // row is 111 bytes and column 32 starts at byte 96, so 15 bytes are copied, not the
          // tile's 48.
          std::memcpy(&tile[y * tileRow], &row[at], std::min(tileRow, row.size() - at));
        }
        ASSERT_EQ(TIFFWriteEncodedTile(t, TIFFComputeTile(t, left, top, 0, 0), tile.data(), size),
                  size);
      }
  } else {
    // With the codec's default 2 by 2 chroma subsampling, JPEG works in blocks of 16 rows, and
    // strips must hold a multiple of that. Elsewhere 5 rows make several strips of this small
    // picture, so reading has to cross from one to the next.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, l.compression == COMPRESSION_JPEG ? 16 : 5);
    // Interleaved data makes one pass with plane = -1. Separate planes are written one whole plane
    // after another, as compressed scanlines must arrive in order.
    for (int plane = l.separate ? 0 : -1; plane < (l.separate ? l.samples : 0); ++plane)
      for (uint32_t y = 0; y < kHeight; ++y) {
        std::vector<uint8_t> row = Row(l, y, kWidth, plane);
        ASSERT_EQ(TIFFWriteScanline(t, row.data(), y, static_cast<uint16_t>(std::max(plane, 0))),
                  1);
      }
  }
  TIFFClose(t);
}

// What libtiff's own RGBA reader makes of the file, top row first.
std::vector<uint32_t> Reference(const std::string &path) {
  TIFF *t = TIFFOpen(path.c_str(), "r");
  EXPECT_TRUE(t);
  std::vector<uint32_t> raster(kWidth * kHeight);
  // Asking for the top-left origin, instead of this reader's bottom-left default, puts pixel (x,
  // y) at y * kWidth + x, the order of Image's pixels. The final 0 lets decoding go on past
  // errors.
  EXPECT_TRUE(TIFFReadRGBAImageOriented(t, kWidth, kHeight, raster.data(), ORIENTATION_TOPLEFT, 0));
  TIFFClose(t);
  return raster;
}

// Two positions are relied on further down: entry 0 as plain 8-bit RGB, and entry 3 as deflated
// strips to be damaged. Add new layouts at the end.
const Layout kOpaque[] = {
    {"rgb8", PHOTOMETRIC_RGB, 8, 3, 0, COMPRESSION_NONE},
    {"rgb8-lzw-tiles", PHOTOMETRIC_RGB, 8, 3, 0, COMPRESSION_LZW, true},
    {"rgb8-planes", PHOTOMETRIC_RGB, 8, 3, 0, COMPRESSION_ADOBE_DEFLATE, false, true},
    {"rgb16-deflate", PHOTOMETRIC_RGB, 16, 3, 0, COMPRESSION_ADOBE_DEFLATE},
    {"rgb16-tiles", PHOTOMETRIC_RGB, 16, 3, 0, COMPRESSION_NONE, true},
    {"ycbcr-jpeg", PHOTOMETRIC_YCBCR, 8, 3, 0, COMPRESSION_JPEG},
    {"grey8-packbits", PHOTOMETRIC_MINISBLACK, 8, 1, 0, COMPRESSION_PACKBITS},
    {"grey8-white", PHOTOMETRIC_MINISWHITE, 8, 1, 0, COMPRESSION_NONE},
    {"grey16", PHOTOMETRIC_MINISBLACK, 16, 1, 0, COMPRESSION_LZW},
    {"grey4", PHOTOMETRIC_MINISBLACK, 4, 1, 0, COMPRESSION_NONE},
    {"grey2-tiles", PHOTOMETRIC_MINISBLACK, 2, 1, 0, COMPRESSION_NONE, true},
    {"bilevel-g4", PHOTOMETRIC_MINISWHITE, 1, 1, 0, COMPRESSION_CCITTFAX4},
    {"bilevel-black", PHOTOMETRIC_MINISBLACK, 1, 1, 0, COMPRESSION_NONE},
    {"palette8", PHOTOMETRIC_PALETTE, 8, 1, 0, COMPRESSION_LZW},
    {"palette4-tiles", PHOTOMETRIC_PALETTE, 4, 1, 0, COMPRESSION_NONE, true},
    {"cmyk-no-profile", PHOTOMETRIC_SEPARATED, 8, 4, 0, COMPRESSION_NONE},
};

// Both sides decode the same file, so even the lossy JPEG layout can be compared exactly, which it
// could not be with the values written.
TEST(TiffRead, OpaqueLayoutsAsLibtiffDecodesThem) {
  TempDir dir;
  for (const Layout &l : kOpaque) {
    SCOPED_TRACE(l.name);
    const std::string path = dir.Path(std::string(l.name) + ".tif");
    WriteFile(path, l);
    const Image image = Read(path);
    // White-is-zero files count as grey too, and their pixels must come out inverted, as in the
    // reference. Palette and CMYK files are expected as three channels.
    const bool grey = l.photometric == PHOTOMETRIC_MINISBLACK ||
                      l.photometric == PHOTOMETRIC_MINISWHITE;
    ASSERT_EQ(image.width, static_cast<int32_t>(kWidth));
    ASSERT_EQ(image.height, static_cast<int32_t>(kHeight));
    ASSERT_EQ(image.channels, grey ? 1 : 3);
    EXPECT_TRUE(image.alpha.empty());
    EXPECT_EQ(image.source, Format::Tiff);
    EXPECT_EQ(image.reducedFrom16Bits, l.bits == 16);
    EXPECT_EQ(image.oneBit, l.bits == 1);
    const std::vector<uint32_t> reference = Reference(path);
    const size_t channels = static_cast<size_t>(image.channels);
    for (size_t i = 0; i < reference.size(); ++i) {
      const uint32_t p = reference[i];
      uint32_t rgb[3] = {TIFFGetR(p), TIFFGetG(p), TIFFGetB(p)};
      // libtiff takes 16-bit grey's high byte; tinct the nearest value, as
      // from a PNG (see SixteenBitGreyAsFromPng).
      if (grey && l.bits == 16)
        rgb[0] =
            (Value(l, static_cast<uint32_t>(i) % kWidth, static_cast<uint32_t>(i) / kWidth, 0) *
                 255 +
             32767) /
            65535;
      // For grey the reference has red, green and blue alike, so red alone is compared.
      for (size_t c = 0; c < (grey ? 1 : 3); ++c)
        ASSERT_EQ(image.pixels[i * channels + (grey ? 0 : c)], rgb[c])
            << "pixel " << i << " channel " << c;
    }
  }
}

// Every 16-bit grey value, 256 to a row, big-endian as PNG stores them.
std::vector<uint8_t> EveryGrey16Row(uint32_t y) {
  std::vector<uint8_t> row;
  for (uint32_t x = 0; x < 256; ++x) {
    // Row 1, column 2 is 258, stored as bytes 1 and 2. The 256 rows cover 0 to 65535 once each.
    const uint32_t v = y * 256 + x;
    row.push_back(static_cast<uint8_t>(v >> 8));
    row.push_back(static_cast<uint8_t>(v));
  }
  return row;
}

// The same 16-bit grey from a TIFF and from a PNG gives the same bytes:
// the nearest 8-bit value of each.
TEST(TiffRead, SixteenBitGreyAsFromPng) {
  TempDir dir;
  const std::string tiffPath = dir.Path("grey16.tif"), pngPath = dir.Path("grey16.png");
  TIFF *t = TIFFOpen(tiffPath.c_str(), "w");
  ASSERT_TRUE(t);
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 256);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, 256);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 16);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  for (uint32_t y = 0; y < 256; ++y) {
    std::vector<uint16_t> row(256);
    // The same values as EveryGrey16Row gives, but as native words, since libtiff sees to the byte
    // order itself.
    for (uint32_t x = 0; x < 256; ++x) row[x] = static_cast<uint16_t>(y * 256 + x);
    ASSERT_EQ(TIFFWriteScanline(t, row.data(), y, 0), 1);
  }
  TIFFClose(t);
  std::FILE *file = std::fopen(pngPath.c_str(), "wb");
  ASSERT_TRUE(file);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, file);
  png_set_IHDR(png, info, 256, 256, 16, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // The temporary row lives until the end of the full statement, so its pointer stays valid
  // throughout the call.
  for (uint32_t y = 0; y < 256; ++y) png_write_row(png, EveryGrey16Row(y).data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Has to come before the Read below, or bytes still in stdio's buffer would be missing from the
  // file.
  std::fclose(file);

  const Image fromTiff = Read(tiffPath), fromPng = Read(pngPath);
  ASSERT_EQ(fromTiff.pixels.size(), size_t{65536});
  EXPECT_EQ(fromTiff.pixels, fromPng.pixels);
  // Adding 32767 before dividing rounds to the nearest. 129 gives (32895 + 32767) / 65535 = 1,
  // where taking its high byte would give 0; 128 still gives 0.
  for (uint32_t v = 0; v < 65536; ++v)
    ASSERT_EQ(fromTiff.pixels[v], (v * 255 + 32767) / 65535) << v;
}

// With alpha, libtiff's RGBA reader premultiplies, so the reference is the
// samples libtiff decodes, which for 8 bits are the samples written.
const Layout kWithAlpha[] = {
    {"rgba8", PHOTOMETRIC_RGB, 8, 4, EXTRASAMPLE_UNASSALPHA, COMPRESSION_ADOBE_DEFLATE},
    {"rgba8-tiles", PHOTOMETRIC_RGB, 8, 4, EXTRASAMPLE_UNASSALPHA, COMPRESSION_LZW, true},
    {"grey-alpha8", PHOTOMETRIC_MINISBLACK, 8, 2, EXTRASAMPLE_UNASSALPHA, COMPRESSION_NONE},
    {"rgba16", PHOTOMETRIC_RGB, 16, 4, EXTRASAMPLE_UNASSALPHA, COMPRESSION_NONE},
};

TEST(TiffRead, AlphaStaysStraight) {
  TempDir dir;
  for (const Layout &l : kWithAlpha) {
    SCOPED_TRACE(l.name);
    const std::string path = dir.Path(std::string(l.name) + ".tif");
    WriteFile(path, l);
    const Image image = Read(path);
    const uint16_t colours = Colours(l);
    ASSERT_EQ(image.channels, colours);
    // Alpha is a plane of its own, one byte a pixel, and is not counted in channels.
    ASSERT_EQ(image.alpha.size(), kWidth * kHeight);
    const std::vector<uint32_t> reference = Reference(path);
    for (uint32_t y = 0; y < kHeight; ++y)
      for (uint32_t x = 0; x < kWidth; ++x) {
        const size_t i = y * kWidth + x;
        ASSERT_EQ(image.alpha[i], TIFFGetA(reference[i])) << x << "," << y;
        for (uint32_t c = 0; c < colours; ++c) {
          const uint32_t v = Value(l, x, y, c);
          // 16 bits: where the pixel is opaque, libtiff's own reduction shows.
          if (l.bits == 16 && image.alpha[i] != 255) continue;
          // The reference packs red in the lowest byte, so shifting by 8 * c brings channel c to
          // where TIFFGetR looks: 16 bits for blue.
          const uint32_t expected = l.bits == 8 ? v : TIFFGetR(reference[i] >> (8 * c));
          ASSERT_EQ(image.pixels[i * colours + c], expected) << x << "," << y << " channel " << c;
        }
      }
  }
  // Premultiplied colour comes back straight, to within its rounding.
  const Layout associated{"premultiplied",        PHOTOMETRIC_RGB, 8, 4,
                          EXTRASAMPLE_ASSOCALPHA, COMPRESSION_NONE};
  const std::string path = dir.Path("premultiplied.tif");
  WriteFile(path, associated);
  const Image image = Read(path);
  for (size_t i = 0; i < image.alpha.size(); ++i) {
    const unsigned a = image.alpha[i];
    for (size_t c = 0; c < 3; ++c) {
      const uint32_t stored = Value(associated, static_cast<uint32_t>(i % kWidth),
                                    static_cast<uint32_t>(i / kWidth), static_cast<uint32_t>(c));
      if (a == 0 || stored > a) continue;  // no colour to recover, or not a premultiplied value
      // Multiplying the straight value by alpha again must land within half a step of what was
      // stored. Pixel (1, 0) has alpha 37 and red 8: the straight value is 2040 / 37, rounded to
      // 55, and 55 * 37 / 255 is 7.98. The 1e-9 allows for floating-point error.
      EXPECT_NEAR(image.pixels[3 * i + c] * a / 255.0, stored, 0.5 + 1e-9) << i;
    }
  }
}

// In bands of any height (across strips and rows of tiles) as whole; only
// what libtiff's RGBA reader decodes comes in one band.
TEST(TiffRead, InBandsAsWhole) {
  TempDir dir;
  std::vector<Layout> layouts(std::begin(kOpaque), std::end(kOpaque));
  layouts.insert(layouts.end(), std::begin(kWithAlpha), std::end(kWithAlpha));
  for (const Layout &l : layouts) {
    SCOPED_TRACE(l.name);
    const std::string path = dir.Path(std::string(l.name) + ".tif");
    WriteFile(path, l);
    ExpectSame(ReadInBands(path), Read(path));
    // Of the layouts here, only separate planes are expected to go that way; banded() must then be
    // false and whole() must not be empty.
    const bool rgbaReader = l.separate;
    const Decoder decoder(path);
    EXPECT_EQ(decoder.banded(), !rgbaReader);
    EXPECT_EQ(decoder.whole().empty(), !rgbaReader) << decoder.whole();
  }
  // Damaged in one of its deflated strips: the rows libtiff gives up on are
  // zero in bands as whole where that is let through, and fail the file
  // where not.
  WriteFile(dir.Path("damaged.tif"), kOpaque[3]);
  Bytes damaged = ReadBytes(dir.Path("damaged.tif"));
  // A third of the way in falls among the strips, as libtiff writes the directory after them, so
  // the tags stay readable and only pixel data is hurt.
  for (size_t i = damaged.size() / 3; i < damaged.size() / 3 + 40; ++i)
    damaged[i] = static_cast<uint8_t>(i * 37);
  WriteBytes(dir.Path("damaged.tif"), damaged);
  const ReadLimits tolerant{.failOn = FailOn::None};
  const Image let = Read(dir.Path("damaged.tif"), tolerant);
  // Shows that the overwritten bytes were really met; otherwise the comparison below would prove
  // nothing about damage.
  EXPECT_GT(let.defects, 0u);
  ExpectSame(ReadInBands(dir.Path("damaged.tif"), tolerant), let);
  ExpectImageError([&] { ReadInBands(dir.Path("damaged.tif")); }, dir.Path("damaged.tif"),
                   "Decoding error at scanline");
}

// A file that can be sought is read where libtiff asks, not held; a stream
// is held whole, and decodes the same.
TEST(TiffRead, AFileIsNotHeldAStreamIs) {
  TempDir dir;
  const std::string path = dir.Path("plain.tif");
  // Level 0 leaves the samples uncompressed, so the file exceeds 720,000 bytes, far above the 64
  // KB limit that the working memory is held to below.
  Write(path, Pattern(600, 400, 3, false), Format::Tiff, {.pngCompression = 0});
  const Bytes bytes = ReadBytes(path);
  ASSERT_GT(bytes.size(), size_t{600 * 400 * 3});
  EXPECT_LT(Decoder(path).workingBytes(), size_t{64} << 10);
  // The cast is needed because fmemopen takes a non-const pointer; mode "rb" only reads. The
  // stream uses the vector's memory directly, so bytes has to outlive it.
  std::FILE *stream = fmemopen(const_cast<uint8_t *>(bytes.data()), bytes.size(), "rb");
  ASSERT_TRUE(stream);
  Decoder fromStream(stream, "memory", Format::Tiff, {});
  EXPECT_GE(fromStream.workingBytes(), bytes.size());
  const Image streamed = fromStream.ReadWhole();
  // The caller closes the stream, and only once ReadWhole has taken what it needs.
  std::fclose(stream);
  ExpectSame(streamed, Read(path));
}

TEST(TiffRead, FirstPageWithANoteAndTheMetadata) {
  TempDir dir;
  const std::string path = dir.Path("pages.tif");
  const std::vector<uint8_t> icc = FakeIcc("RGB ", 300);
  const std::string xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>";
  const Layout l = kOpaque[0];
  {
    TIFF *t = TIFFOpen(path.c_str(), "w");
    ASSERT_TRUE(t);
    for (int page = 0; page < 3; ++page) {
      // Pages are 37, 36 and 35 pixels wide, so the width read back tells which page was used.
      TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kWidth - static_cast<uint32_t>(page));
      TIFFSetField(t, TIFFTAG_IMAGELENGTH, kHeight);
      TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
      TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
      TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
      TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
      if (page == 0) {
        TIFFSetField(t, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(icc.size()), icc.data());
        TIFFSetField(t, TIFFTAG_XMLPACKET, static_cast<uint32_t>(xmp.size()), xmp.data());
        TIFFSetField(t, TIFFTAG_IMAGEDESCRIPTION, "scanned page");
        TIFFSetField(t, TIFFTAG_XRESOLUTION, 300.0f);
        TIFFSetField(t, TIFFTAG_YRESOLUTION, 150.0f);
        TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        // Right-top is 6 in the tag's numbering, the value expected below. The width is still
        // expected to be 37, so the orientation is reported and the pixels are not turned.
        TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_RIGHTTOP);
      }
      for (uint32_t y = 0; y < kHeight; ++y) {
        std::vector<uint8_t> row = Row(l, y, kWidth - static_cast<uint32_t>(page), -1);
        TIFFWriteScanline(t, row.data(), y, 0);
      }
      // Ends the page and starts an empty directory, which is why the loop sets every tag again
      // for each page.
      TIFFWriteDirectory(t);
    }
    TIFFClose(t);
  }
  const Image image = Read(path);
  EXPECT_EQ(image.width, static_cast<int32_t>(kWidth));
  EXPECT_EQ(image.notes, std::vector<std::string>{"a TIFF of 3 pages: only the first was used"});
  EXPECT_EQ(image.icc, icc);
  EXPECT_EQ(std::string(image.xmp.begin(), image.xmp.end()), xmp);
  EXPECT_EQ(image.description, "scanned page");
  EXPECT_EQ(image.resolution.unit, Resolution::Inch);
  EXPECT_EQ(image.resolution.x, 300);
  EXPECT_EQ(image.resolution.y, 150);
  EXPECT_EQ(image.orientation, 6);
}

TEST(TiffWrite, EveryLayoutReadsBackThroughLibtiff) {
  TempDir dir;
  const struct {
    int channels;
    bool alpha, oneBit;
    int level;
  } cases[] = {{3, false, false, 1},
               {3, true, false, 6},
               {1, false, false, 0},
               {1, true, false, 9},
               {1, false, true, 1}};
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.channels << " channels, alpha " << c.alpha << ", one bit " << c.oneBit);
    Image original = Pattern(kWidth, kHeight, c.channels, c.alpha);
    // Pixels must be exactly 0 or 255 to survive being stored as one bit; anything between would
    // fail the comparison after reading back.
    if (c.oneBit)
      for (uint8_t &v : original.pixels) v = v < 128 ? 0 : 255;
    original.oneBit = c.oneBit;
    // The profile's colour space has to agree with the channel count.
    original.icc = FakeIcc(c.channels == 1 ? "GRAY" : "RGB ", 200);
    original.xmp = {'<', 'x', '/', '>'};
    original.resolution = {Resolution::Centimetre, 118.0, 59.0};
    original.description = "made by a test";
    const std::string path = dir.Path("out.tif");
    EXPECT_TRUE(Write(path, original, Format::Tiff, {.pngCompression = c.level}).empty());
    TIFF *t = TIFFOpen(path.c_str(), "r");
    ASSERT_TRUE(t);
    uint16_t bits = 0, compression = 0;
    TIFFGetField(t, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetField(t, TIFFTAG_COMPRESSION, &compression);
    TIFFClose(t);
    EXPECT_EQ(bits, c.oneBit ? 1 : 8);
    // One-bit images take the fax coding whatever the level: their case asks for level 1 and still
    // expects Group 4.
    EXPECT_EQ(compression, c.oneBit  ? COMPRESSION_CCITTFAX4
                           : c.level ? COMPRESSION_ADOBE_DEFLATE
                                     : COMPRESSION_NONE);
    const std::vector<uint32_t> reference = Reference(path);
    for (size_t i = 0; i < reference.size(); ++i) {
      const uint8_t *p = &original.pixels[i * static_cast<size_t>(c.channels)];
      const uint32_t a = c.alpha ? original.alpha[i] : 255;
      ASSERT_EQ(TIFFGetA(reference[i]), a) << i;
      // libtiff premultiplies straight RGB alpha in its RGBA reader, not grey.
      if (a != 255 && c.channels == 3) continue;
      ASSERT_EQ(TIFFGetR(reference[i]), p[0]) << i;
      // Red and blue are enough to show swapped channels here; the comparison with Read below
      // covers every sample.
      ASSERT_EQ(TIFFGetB(reference[i]), p[c.channels == 1 ? 0 : 2]) << i;
    }
    const Image back = Read(path);
    EXPECT_EQ(back.pixels, original.pixels);
    EXPECT_EQ(back.alpha, original.alpha);
    EXPECT_EQ(back.oneBit, c.oneBit);
    EXPECT_EQ(back.icc, original.icc);
    EXPECT_EQ(back.xmp, original.xmp);
    EXPECT_EQ(back.description, original.description);
    EXPECT_EQ(back.resolution.unit, Resolution::Centimetre);
    // Compared as floats because libtiff hands resolutions over in single precision.
    EXPECT_FLOAT_EQ(static_cast<float>(back.resolution.x), 118.0f);
  }
}

// libtiff seeks back to link its directories: a pipe gets the file
// assembled in memory, byte for byte the file written in place.
TEST(TiffWrite, IntoAPipeAsIntoAFile) {
  TempDir dir;
  const Image image = Pattern(300, 200, 3, true);
  Write(dir.Path("file.tif"), image, Format::Tiff);
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  Bytes piped;
  // The reader must already be running while the file is written: a pipe holds only a limited
  // amount, and with nobody emptying it the write would block.
  std::thread reader([&] {
    uint8_t buffer[4096];
    for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) > 0;)
      piped.insert(piped.end(), buffer, buffer + n);
  });
  Write("/dev/fd/" + std::to_string(ends[1]), image, Format::Tiff);
  // The reader sees the end of the data only when no write end is open, so this one must be closed
  // before the join, or the join would wait for ever.
  close(ends[1]);
  reader.join();
  close(ends[0]);
  EXPECT_TRUE(piped == ReadBytes(dir.Path("file.tif")));
}

}  // namespace
}  // namespace tinct::image::test
