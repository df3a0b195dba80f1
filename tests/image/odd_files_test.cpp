// Files that other readers show though their metadata is damaged, or that
// are of rarer kinds: each decodes as libvips or Pillow shows it (where
// they differ, the rule followed is named), with the decoder's report kept
// as a warning at the default level and refused by --fail-on warning.
#include <tiffio.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "fixtures.h"

namespace tinct::image::test {
namespace {

void Put32(Bytes &b, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<uint8_t>(v >> shift));
}

// A PNG chunk; `badCrc` flips the CRC's last bit.
Bytes Chunk(const char *type, const Bytes &data, bool badCrc = false) {
  Bytes chunk;
  Put32(chunk, static_cast<uint32_t>(data.size()));
  chunk.insert(chunk.end(), type, type + 4);
  chunk.insert(chunk.end(), data.begin(), data.end());
  const auto crc = crc32(0, chunk.data() + 4, static_cast<uInt>(data.size() + 4));
  Put32(chunk, static_cast<uint32_t>(crc) ^ (badCrc ? 1u : 0u));
  return chunk;
}

Bytes Deflated(const Bytes &data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  Bytes out(size);
  EXPECT_EQ(compress(out.data(), &size, data.data(), static_cast<uLong>(data.size())), Z_OK);
  out.resize(size);
  return out;
}

// A grey PNG of `rows` (each with its filter byte 0 added) at `bitDepth`,
// `before` the pixels; `idat`, when given, the compressed data as it is.
Bytes GreyPng(uint32_t width, const std::vector<Bytes> &rows, int bitDepth,
              const std::vector<Bytes> &before, const Bytes &idat = {}) {
  Bytes file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes header;
  Put32(header, width);
  Put32(header, static_cast<uint32_t>(rows.size()));
  header.insert(header.end(), {static_cast<uint8_t>(bitDepth), 0, 0, 0, 0});
  Bytes raw;
  for (const Bytes &row : rows) {
    raw.push_back(0);
    raw.insert(raw.end(), row.begin(), row.end());
  }
  std::vector<Bytes> chunks = {Chunk("IHDR", header)};
  chunks.insert(chunks.end(), before.begin(), before.end());
  chunks.push_back(Chunk("IDAT", idat.empty() ? Deflated(raw) : idat));
  chunks.push_back(Chunk("IEND", {}));
  for (const Bytes &c : chunks) file.insert(file.end(), c.begin(), c.end());
  return file;
}

const std::vector<Bytes> kRows = {{10, 44, 200, 44}, {44, 0, 255, 7}};
const Bytes kGrey = {10, 44, 200, 44, 44, 0, 255, 7};

// An iCCP of a grey profile; `zlibHeader`, when not 0, replaces the first
// two bytes of its compressed data.
Bytes Iccp(uint32_t claimed, uint16_t zlibHeader, bool badCrc) {
  Bytes profile = FakeIcc("GRAY", 300);
  for (int i = 0; i < 4; ++i)
    profile[static_cast<size_t>(i)] = static_cast<uint8_t>(claimed >> (24 - 8 * i));
  Bytes data = {'x', 0, 0};
  const Bytes deflated = Deflated(profile);
  data.insert(data.end(), deflated.begin(), deflated.end());
  if (zlibHeader) {
    data[3] = static_cast<uint8_t>(zlibHeader >> 8);
    data[4] = static_cast<uint8_t>(zlibHeader);
  }
  return Chunk("iCCP", data, badCrc);
}

// A GIF of one row of `indices`, with a global table of `colours` (RGB
// triples, a power of two of them) or none; `tail` after the frame. The
// codes are written 9 bits each, a clear code before each pixel, so that
// the code size never grows.
Bytes Gif(const std::vector<uint8_t> &indices, const Bytes &colours, const Bytes &tail) {
  const auto width = static_cast<uint8_t>(indices.size());
  Bytes gif = {'G', 'I', 'F', '8', '9', 'a', width, 0, 1, 0, 0, 0, 0};
  if (!colours.empty()) {
    int bits = 0;
    while ((3u << (bits + 1)) < colours.size()) ++bits;
    gif[10] = static_cast<uint8_t>(0x80 | bits);
    gif.insert(gif.end(), colours.begin(), colours.end());
  }
  gif.insert(gif.end(), {',', 0, 0, 0, 0, width, 0, 1, 0, 0, 8});
  Bytes codes;
  uint32_t acc = 0;
  int held = 0;
  const auto code = [&](uint32_t c) {
    acc |= c << held;
    for (held += 9; held >= 8; held -= 8, acc >>= 8) codes.push_back(static_cast<uint8_t>(acc));
  };
  for (uint8_t i : indices) code(256), code(i);
  code(257);
  if (held) codes.push_back(static_cast<uint8_t>(acc));
  gif.push_back(static_cast<uint8_t>(codes.size()));
  gif.insert(gif.end(), codes.begin(), codes.end());
  gif.push_back(0);
  gif.insert(gif.end(), tail.begin(), tail.end());
  return gif;
}

// A JPEG with an ICC profile in an APP2 marker before its frame header,
// and, when `again`, the same marker once more after it.
Bytes JpegWithIcc(const TempDir &dir, bool again) {
  Image picture = Pattern(16, 8, 3, false);
  picture.icc = FakeIcc("RGB ", 300);
  WriteJpeg(dir.Path("icc.jpg"), picture);
  Bytes jpeg = ReadBytes(dir.Path("icc.jpg"));
  if (!again) return jpeg;
  size_t app2 = 2, sof = 2;
  while (jpeg[app2 + 1] != 0xE2) app2 += 2 + (jpeg[app2 + 2] << 8 | jpeg[app2 + 3]);
  while (jpeg[sof + 1] != 0xC0) sof += 2 + (jpeg[sof + 2] << 8 | jpeg[sof + 3]);
  const auto marker = jpeg.begin() + static_cast<std::ptrdiff_t>(app2);
  const Bytes copy(marker, marker + 2 + (jpeg[app2 + 2] << 8 | jpeg[app2 + 3]));
  const size_t after = sof + 2 + (jpeg[sof + 2] << 8 | jpeg[sof + 3]);
  jpeg.insert(jpeg.begin() + static_cast<std::ptrdiff_t>(after), copy.begin(), copy.end());
  return jpeg;
}

// A one-strip TIFF of `pages` equal pages, its samples as given (in the
// machine's order, as libtiff writes them).
struct TiffLayout {
  uint32_t width, height;
  uint16_t bits, samples, format, photometric;
  Bytes data;
  int pages = 1;
};

Bytes MadeTiff(const TempDir &dir, const TiffLayout &l,
               const std::function<void(TIFF *)> &more = {}) {
  const std::string path = dir.Path("made.tif");
  TIFF *t = TIFFOpen(path.c_str(), "w");
  EXPECT_TRUE(t);
  if (!t) return {};
  for (int page = 0; page < l.pages; ++page) {
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, l.width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, l.height);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, l.bits);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, l.samples);
    TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, l.format);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, l.photometric);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, l.height);
    if (more) more(t);
    EXPECT_EQ(TIFFWriteEncodedStrip(t, 0, const_cast<uint8_t *>(l.data.data()),
                                    static_cast<tmsize_t>(l.data.size())),
              static_cast<tmsize_t>(l.data.size()));
    TIFFWriteDirectory(t);
  }
  TIFFClose(t);
  return ReadBytes(path);
}

template <typename T>
Bytes Samples(std::initializer_list<T> values) {
  Bytes bytes(values.size() * sizeof(T));
  std::memcpy(bytes.data(), values.begin(), bytes.size());
  return bytes;
}

// Samples of `bits` each, a row of `perRow` at a time, the first in the
// high bits and each row starting on a byte.
Bytes Packed(const std::vector<uint32_t> &values, int bits, size_t perRow) {
  Bytes out;
  for (size_t row = 0; row < values.size(); row += perRow) {
    uint64_t held = 0;
    int count = 0;
    for (size_t i = row; i < row + perRow; ++i) {
      held = held << bits | values[i];
      for (count += bits; count >= 8; count -= 8)
        out.push_back(static_cast<uint8_t>(held >> (count - 8)));
    }
    if (count) out.push_back(static_cast<uint8_t>(held << (8 - count)));
  }
  return out;
}

// libtiff writes the machine's order, which here is little-endian.
uint32_t Le(const Bytes &b, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | b[at + static_cast<size_t>(i)];
  return v;
}

void PutLe32(Bytes &b, size_t at, uint32_t v) {
  for (size_t i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

std::vector<size_t> Directories(const Bytes &tiff) {
  std::vector<size_t> found;
  for (size_t at = Le(tiff, 4, 4); at && found.size() < 8;
       at = Le(tiff, at + 2 + 12 * Le(tiff, at, 2), 4))
    found.push_back(at);
  return found;
}

// The directory entry of `tag` in the directory at `ifd`.
size_t EntryOf(const Bytes &tiff, size_t ifd, uint16_t tag) {
  for (size_t e = ifd + 2; e < ifd + 2 + 12 * Le(tiff, ifd, 2); e += 12)
    if (Le(tiff, e, 2) == tag) return e;
  ADD_FAILURE() << "no tag " << tag;
  return 0;
}

const Bytes kTiffGrey = {10, 44, 200, 7};

Bytes CmykTiff(const TempDir &dir, bool sixteen) {
  const std::initializer_list<uint8_t> inks = {0, 0, 0, 0, 255, 128, 0, 51};
  if (!sixteen) return MadeTiff(dir, {2, 1, 8, 4, SAMPLEFORMAT_UINT, PHOTOMETRIC_SEPARATED, inks});
  std::vector<uint16_t> wide;
  for (uint8_t v : inks) wide.push_back(static_cast<uint16_t>(v * 257));
  Bytes data(wide.size() * 2);
  std::memcpy(data.data(), wide.data(), data.size());
  return MadeTiff(dir, {2, 1, 16, 4, SAMPLEFORMAT_UINT, PHOTOMETRIC_SEPARATED, data});
}

struct Case {
  const char *name;
  std::function<Bytes(const TempDir &)> make;
  int32_t width, height, channels;
  // The pixels as a peer shows them, or a file whose pixels they are.
  Bytes pixels;
  std::function<Bytes(const TempDir &)> same;
  const char *words;  // the decoder's report, or null for none
  int within = 0;     // how far a channel may be from the peer's, where a reduction rounds
};

Bytes PixelsOf(const TempDir &dir, const Bytes &file) {
  WriteBytes(dir.Path("same"), file);
  return Read(dir.Path("same")).pixels;
}

TEST(OddFiles, DecodeAsOtherReadersShowThem) {
  const Case cases[] = {
      // libpng would match the colour cut to the bit depth (2 as 0, every
      // black pixel clear); the chunk is left out, and the picture is
      // opaque, as Pillow shows it. (For 8 bits Pillow too cuts 300 to 44.)
      {"trns-out-of-range.png",
       [](const TempDir &) {
         return GreyPng(8, {{0b10110000}}, 1, {Chunk("tRNS", {0, 2})});
       },
       8,
       1,
       1,
       {255, 0, 255, 255, 0, 0, 0, 0},
       nullptr,
       "tRNS chunk has out-of-range samples for bit_depth"},
      // Pillow refuses the file; libvips, through libpng, leaves the profile out.
      {"iccp-crc.png", [](const TempDir &) { return GreyPng(4, kRows, 8, {Iccp(300, 0, true)}); },
       4, 2, 1, kGrey, nullptr, "iCCP: CRC error"},
      // A zlib header asking for a 64 KiB window.
      {"iccp-window.png",
       [](const TempDir &) { return GreyPng(4, kRows, 8, {Iccp(300, 0x881C, false)}); }, 4, 2, 1,
       kGrey, nullptr, "iCCP: invalid window size"},
      // The profile says it is longer than its data; Pillow keeps the data.
      {"iccp-size.png", [](const TempDir &) { return GreyPng(4, kRows, 8, {Iccp(400, 0, false)}); },
       4, 2, 1, kGrey, nullptr, "iCCP"},
      {"extra-idat.png",
       [](const TempDir &) {
         Bytes idat = Deflated({0, 10, 44, 200, 44, 0, 44, 0, 255, 7});
         idat.insert(idat.end(), {1, 2, 3, 4});
         return GreyPng(4, kRows, 8, {}, idat);
       },
       4, 2, 1, kGrey, nullptr, "IDAT: Extra compressed data"},
      // Two first markers of one profile: libjpeg takes neither, and the
      // profile is left out; Pillow keeps the first.
      {"icc-twice.jpg",
       [](const TempDir &dir) { return JpegWithIcc(dir, true); },
       16,
       8,
       3,
       {},
       [](const TempDir &dir) { return JpegWithIcc(dir, false); },
       "Corrupt JPEG data: bad ICC marker"},
      {"record-after-frame.gif",
       [](const TempDir &) {
         return Gif({1, 0}, {10, 20, 30, 200, 100, 50}, {0, 1, ';'});
       },
       2,
       1,
       3,
       {200, 100, 50, 10, 20, 30},
       nullptr,
       "Wrong record type detected"},
      // No colour table anywhere: index i is grey i.
      {"no-colour-table.gif",
       [](const TempDir &) { return Gif({128}, {}, {';'}); },
       1,
       1,
       1,
       {128},
       nullptr,
       "the first frame has no colour table"},
      {"no-colour-table-ramp.gif",
       [](const TempDir &) {
         return Gif({0, 77, 255}, {}, {';'});
       },
       3,
       1,
       1,
       {0, 77, 255},
       nullptr,
       "the first frame has no colour table"},
      // Integer samples of any depth to the nearest 8-bit value,
      // v * 255 / (2^bits - 1) rounded; libvips takes 16-bit grey's high
      // byte (4095 as 15), within 1 of it. Pillow shows every depth above 8
      // bits clipped at 255, libvips refuses 12 bits and clips 32 at 255:
      // neither scales them to their range.
      {"grey-12.tif",
       [](const TempDir &dir) {
         return MadeTiff(dir, {4, 1, 12, 1, SAMPLEFORMAT_UINT, PHOTOMETRIC_MINISBLACK,
                               Packed({0, 1000, 2048, 4095}, 12, 4)});
       },
       4,
       1,
       1,
       {0, 62, 128, 255},
       nullptr,
       nullptr},
      {"grey-16.tif",
       [](const TempDir &dir) {
         return MadeTiff(dir, {4, 1, 16, 1, SAMPLEFORMAT_UINT, PHOTOMETRIC_MINISBLACK,
                               Samples<uint16_t>({0, 4095, 32768, 65535})});
       },
       4,
       1,
       1,
       {0, 15, 128, 255},
       nullptr,
       nullptr,
       1},
      {"grey-32.tif",
       [](const TempDir &dir) {
         return MadeTiff(dir, {4, 1, 32, 1, SAMPLEFORMAT_UINT, PHOTOMETRIC_MINISBLACK,
                               Samples<uint32_t>({0, 2147483648u, 4294967295u, 1000000000u})});
       },
       4,
       1,
       1,
       {0, 128, 255, 59},
       nullptr,
       nullptr},
      {"rgb-10.tif",
       [](const TempDir &dir) {
         return MadeTiff(dir, {2, 1, 10, 3, SAMPLEFORMAT_UINT, PHOTOMETRIC_RGB,
                               Packed({1023, 512, 0, 100, 900, 300}, 10, 6)});
       },
       2,
       1,
       3,
       {255, 128, 0, 25, 224, 75},
       nullptr,
       nullptr},
      // Floating-point samples from 0.0 to 1.0, clamped, times 255 rounded.
      // Pillow and libvips take grey on the 8-bit scale (0.5 as 0), and
      // libvips colour as linear light.
      {"grey-float.tif",
       [](const TempDir &dir) {
         return MadeTiff(dir, {5, 1, 32, 1, SAMPLEFORMAT_IEEEFP, PHOTOMETRIC_MINISBLACK,
                               Samples<float>({0.f, 0.5f, 1.f, 1.5f, -0.25f})});
       },
       5,
       1,
       1,
       {0, 128, 255, 255, 0},
       nullptr,
       nullptr},
      {"rgb-float.tif",
       [](const TempDir &dir) {
         return MadeTiff(dir, {2, 1, 32, 3, SAMPLEFORMAT_IEEEFP, PHOTOMETRIC_RGB,
                               Samples<float>({1.f, 0.25f, 0.f, 0.125f, 0.75f, 0.5f})});
       },
       2,
       1,
       3,
       {255, 64, 0, 32, 191, 128},
       nullptr,
       nullptr},
      // Without a profile CMYK goes by formula, as Pillow's (255 - c) *
      // (255 - k) / 255, within 1; 16 bits are reduced first (see the test
      // below for its 8-bit twin).
      {"cmyk-16.tif",
       [](const TempDir &dir) { return CmykTiff(dir, true); },
       2,
       1,
       3,
       {255, 255, 255, 0, 102, 204},
       nullptr,
       nullptr,
       1},
      // A PageNumber of one value: libtiff ignores the tag.
      {"page-number.tif",
       [](const TempDir &dir) {
         Bytes tiff = MadeTiff(dir,
                               {4, 1, 8, 1, SAMPLEFORMAT_UINT, PHOTOMETRIC_MINISBLACK, kTiffGrey},
                               [](TIFF *t) { TIFFSetField(t, TIFFTAG_PAGENUMBER, 0, 1); });
         PutLe32(tiff, EntryOf(tiff, Directories(tiff)[0], TIFFTAG_PAGENUMBER) + 4, 1);
         return tiff;
       },
       4, 1, 1, kTiffGrey, nullptr, "incorrect count for field \"PageNumber\""},
      // A strip's byte count too small for its rows: libtiff counts them anew.
      {"strip-byte-count.tif",
       [](const TempDir &dir) {
         Bytes tiff =
             MadeTiff(dir, {4, 1, 8, 1, SAMPLEFORMAT_UINT, PHOTOMETRIC_MINISBLACK, kTiffGrey});
         PutLe32(tiff, EntryOf(tiff, Directories(tiff)[0], TIFFTAG_STRIPBYTECOUNTS) + 8, 1);
         return tiff;
       },
       4, 1, 1, kTiffGrey, nullptr, "Bogus \"StripByteCounts\" field"},
      // The second page's next directory is the first again.
      {"loop.tif",
       [](const TempDir &dir) {
         Bytes tiff =
             MadeTiff(dir, {4, 1, 8, 1, SAMPLEFORMAT_UINT, PHOTOMETRIC_MINISBLACK, kTiffGrey, 2});
         const std::vector<size_t> pages = Directories(tiff);
         PutLe32(tiff, pages[1] + 2 + 12 * Le(tiff, pages[1], 2), static_cast<uint32_t>(pages[0]));
         return tiff;
       },
       4, 1, 1, kTiffGrey, nullptr, "IFD looping to directory 0"},
      // Data after the picture's end is not read.
      {"after-iend.png",
       [](const TempDir &) {
         Bytes png = GreyPng(4, kRows, 8, {});
         png.insert(png.end(), {'m', 'o', 'r', 'e', 0});
         return png;
       },
       4, 2, 1, kGrey, nullptr, nullptr},
      {"after-eoi.jpg",
       [](const TempDir &dir) {
         Bytes jpeg = JpegWithIcc(dir, false);
         jpeg.insert(jpeg.end(), 300, 0xFF);
         return jpeg;
       },
       16,
       8,
       3,
       {},
       [](const TempDir &dir) { return JpegWithIcc(dir, false); },
       nullptr},
      {"after-trailer.gif",
       [](const TempDir &) {
         return Gif({1, 0}, {10, 20, 30, 200, 100, 50}, {';', 0, 9});
       },
       2,
       1,
       3,
       {200, 100, 50, 10, 20, 30},
       nullptr,
       nullptr},
  };
  TempDir dir;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.Path(c.name);
    WriteBytes(path, c.make(dir));
    const Image image = Read(path);
    EXPECT_EQ(image.width, c.width);
    EXPECT_EQ(image.height, c.height);
    EXPECT_EQ(image.channels, c.channels);
    const Bytes expected = c.same ? PixelsOf(dir, c.same(dir)) : c.pixels;
    ASSERT_EQ(image.pixels.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
      EXPECT_LE(std::abs(image.pixels[i] - expected[i]), c.within) << "channel " << i;
    EXPECT_TRUE(image.alpha.empty());
    if (!c.words) {
      EXPECT_EQ(image.defects, 0u) << image.defect;
      continue;
    }
    EXPECT_NE(image.defect.find(c.words), std::string::npos) << image.defect;
    // Whatever was damaged is left out; no profile here is whole.
    EXPECT_TRUE(image.icc.empty());
    ExpectImageError([&] { Read(path, {.failOn = FailOn::Warning}); }, c.name,
                     std::string(c.words));
    ExpectImageError([&] { Read(path, {.failOn = FailOn::Warning}); }, c.name,
                     "(--fail-on error tolerates it)");
  }
}

// 16-bit CMYK is reduced, then converted as 8-bit CMYK is.
TEST(OddFiles, SixteenBitCmykAsItsEightBitTwin) {
  TempDir dir;
  WriteBytes(dir.Path("8.tif"), CmykTiff(dir, false));
  WriteBytes(dir.Path("16.tif"), CmykTiff(dir, true));
  const Image eight = Read(dir.Path("8.tif")), sixteen = Read(dir.Path("16.tif"));
  EXPECT_EQ(sixteen.channels, 3);
  EXPECT_EQ(sixteen.pixels, eight.pixels);
  EXPECT_TRUE(sixteen.reducedFrom16Bits);
}

// Packed and floating-point samples come a band at a time from strips and
// tiles alike, reduced by the same rule, with a note of the reduction.
TEST(OddFiles, NewDepthsInBandsFromStripsAndTiles) {
  TempDir dir;
  constexpr uint32_t kW = 37, kH = 23;
  const auto value = [](uint32_t x, uint32_t y) { return (x * 97 + y * 131) % 4096; };
  for (const bool floating : {false, true}) {
    for (const bool tiled : {false, true}) {
      SCOPED_TRACE(std::string(floating ? "float" : "12-bit") +
                   (tiled ? " in tiles" : " in strips"));
      const std::string path = dir.Path("depth.tif");
      TIFF *t = TIFFOpen(path.c_str(), "w");
      ASSERT_TRUE(t);
      TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kW);
      TIFFSetField(t, TIFFTAG_IMAGELENGTH, kH);
      TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, floating ? 32 : 12);
      TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
      TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, floating ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT);
      TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
      TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
      if (floating) TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_FLOATINGPOINT);
      // Pixel (x, y) of a block of `w` x `h` from (left, top), as stored.
      const auto block = [&](uint32_t left, uint32_t top, uint32_t w, uint32_t h) {
        std::vector<uint32_t> v;
        Bytes out;
        for (uint32_t y = top; y < top + h; ++y)
          for (uint32_t x = left; x < left + w; ++x) {
            const uint32_t level = x < kW && y < kH ? value(x, y) : 0;
            if (!floating) {
              v.push_back(level);
              continue;
            }
            const float f = static_cast<float>(level) / 4095.f;
            const auto *bytes = reinterpret_cast<const uint8_t *>(&f);
            out.insert(out.end(), bytes, bytes + 4);
          }
        return floating ? out : Packed(v, 12, w);
      };
      if (tiled) {
        TIFFSetField(t, TIFFTAG_TILEWIDTH, 16);
        TIFFSetField(t, TIFFTAG_TILELENGTH, 16);
        for (uint32_t top = 0; top < kH; top += 16)
          for (uint32_t left = 0; left < kW; left += 16) {
            Bytes tile = block(left, top, 16, 16);
            ASSERT_EQ(TIFFWriteEncodedTile(t, TIFFComputeTile(t, left, top, 0, 0), tile.data(),
                                           static_cast<tmsize_t>(tile.size())),
                      static_cast<tmsize_t>(tile.size()));
          }
      } else {
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 5);
        for (uint32_t y = 0; y < kH; ++y) {
          Bytes row = block(0, y, kW, 1);
          ASSERT_EQ(TIFFWriteScanline(t, row.data(), y, 0), 1);
        }
      }
      TIFFClose(t);
      const Image image = Read(path);
      ASSERT_EQ(image.pixels.size(), size_t{kW} * kH);
      for (uint32_t y = 0; y < kH; ++y)
        for (uint32_t x = 0; x < kW; ++x)
          ASSERT_EQ(image.pixels[y * kW + x], (value(x, y) * 255 + 2047) / 4095) << x << ", " << y;
      ExpectSame(ReadInBands(path), image);
      const std::string note = floating
                                   ? "32-bit floating-point channels (0.0 to 1.0) reduced to 8 bits"
                                   : "12-bit channels reduced to 8 bits";
      EXPECT_NE(std::find(image.notes.begin(), image.notes.end(), note), image.notes.end());
    }
  }
}

// The same files whole but for the damage keep what the damage took: the
// profile, the transparency.
TEST(OddFiles, WhatTheDamageSparesIsKept) {
  TempDir dir;
  WriteBytes(dir.Path("icc.png"), GreyPng(4, kRows, 8, {Iccp(300, 0, false)}));
  EXPECT_EQ(Read(dir.Path("icc.png")).icc, FakeIcc("GRAY", 300));
  WriteBytes(dir.Path("icc.jpg"), JpegWithIcc(dir, false));
  EXPECT_EQ(Read(dir.Path("icc.jpg")).icc, FakeIcc("RGB ", 300));
  WriteBytes(dir.Path("trns.png"), GreyPng(8, {{0b10110000}}, 1, {Chunk("tRNS", {0, 1})}));
  const Image clear = Read(dir.Path("trns.png"));
  EXPECT_EQ(clear.alpha, (Bytes{0, 255, 0, 0, 255, 255, 255, 255}));
  EXPECT_EQ(clear.defects, 0u);
}

}  // namespace
}  // namespace tinct::image::test
