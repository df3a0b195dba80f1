// Files that other readers show though their metadata is damaged, or that
// are of rarer kinds: each decodes as libvips or Pillow shows it (where
// they differ, the rule followed is named), with the decoder's report kept
// as a warning at the default level and refused by --fail-on warning.
#include <zlib.h>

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

struct Case {
  const char *name;
  std::function<Bytes(const TempDir &)> make;
  int32_t width, height, channels;
  // The pixels as a peer shows them, or a file whose pixels they are.
  Bytes pixels;
  std::function<Bytes(const TempDir &)> same;
  const char *words;  // the decoder's report, or null for none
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
    EXPECT_EQ(image.pixels, c.same ? PixelsOf(dir, c.same(dir)) : c.pixels);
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
