// Files that must not decode: cut short, damaged, empty, foreign, or claiming
// more pixels than the limits allow.
#include <sys/resource.h>
#include <zlib.h>

#include <algorithm>

#include "fixtures.h"

namespace tinct::image::test {
namespace {



void PutWord(Bytes &b, size_t at, uint32_t v) {
  for (size_t i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// A PNG chunk: length, type, data, CRC over type and data.
Bytes Chunk(const char *type, const Bytes &data) {
  Bytes chunk(8 + data.size() + 4, 0);
  PutWord(chunk, 0, static_cast<uint32_t>(data.size()));
  std::copy(type, type + 4, chunk.begin() + 4);
  std::copy(data.begin(), data.end(), chunk.begin() + 8);
  const auto crc = crc32(0, chunk.data() + 4, static_cast<uInt>(data.size() + 4));
  PutWord(chunk, chunk.size() - 4, static_cast<uint32_t>(crc));
  return chunk;
}

// Signature, an 8-bit RGB header of the given size, one small IDAT, IEND.
Bytes PngClaiming(uint32_t width, uint32_t height) {
  Bytes file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes header(13, 0);
  PutWord(header, 0, width);
  PutWord(header, 4, height);
  header[8] = 8;
  header[9] = 2;
  for (const Bytes &chunk : {Chunk("IHDR", header), Chunk("IDAT", Bytes(16, 0x78)), Chunk("IEND", {})})
    file.insert(file.end(), chunk.begin(), chunk.end());
  return file;
}

size_t FindChunk(const Bytes &png, const char *type) {
  const auto at = std::search(png.begin(), png.end(), type, type + 4);
  EXPECT_NE(at, png.end()) << type;
  return static_cast<size_t>(at - png.begin()) - 4;  // the length word before the type
}

size_t FindMarker(const Bytes &jpeg, uint8_t marker) {
  for (size_t i = 2; i + 1 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && jpeg[i + 1] == marker) return i;
  ADD_FAILURE() << "no marker " << int(marker);
  return 0;
}

class DamagedFile : public ::testing::Test {
 protected:
  Bytes Encoded(Format format) {
    const std::string path = dir.Path("good");
    Write(path, Pattern(64, 48, 3, false), format);
    return ReadBytes(path);
  }
  // Writes `bytes` as `name` and expects reading it to fail for `reason`.
  void ExpectRefused(const std::string &name, const Bytes &bytes, const std::string &reason,
                     const ReadLimits &limits = {}) {
    SCOPED_TRACE(name);
    WriteBytes(dir.Path(name), bytes);
    ExpectImageError([&] { Read(dir.Path(name), limits); }, name, reason);
  }
  TempDir dir;
};

TEST_F(DamagedFile, TruncatedPngFailsWhereverItEnds) {
  const Bytes png = Encoded(Format::Png);
  const size_t idat = FindChunk(png, "IDAT"), iend = FindChunk(png, "IEND");
  const struct {
    const char *name;
    size_t keep;
  } cuts[] = {{"signature-only.png", 8},       {"in-header.png", 20},
              {"before-pixels.png", idat},      {"mid-pixels.png", idat + 8 + (iend - idat) / 2},
              {"before-end.png", iend},         {"in-end-crc.png", png.size() - 1}};
  for (const auto &cut : cuts)
    ExpectRefused(cut.name, Bytes(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(cut.keep)),
                  "truncated");
}

TEST_F(DamagedFile, CorruptPngFails) {
  const Bytes png = Encoded(Format::Png);
  const size_t idat = FindChunk(png, "IDAT");
  uint32_t length = 0;
  for (size_t i = 0; i < 4; ++i) length = length << 8 | png[idat + i];
  const size_t crc = idat + 8 + length;
  Bytes badCrc = png;
  badCrc[crc + 3] ^= 0x01;
  ExpectRefused("bad-crc.png", badCrc, "CRC error");
  // Damaged compressed data under a matching CRC: zlib's own checks must catch it.
  Bytes badStream = png;
  badStream[idat + 8 + 20] ^= 0x5A;
  PutWord(badStream, crc, static_cast<uint32_t>(crc32(0, badStream.data() + idat + 4, length + 4)));
  ExpectRefused("bad-stream.png", badStream, "cannot decode PNG");
  ExpectRefused("zero-width.png", PngClaiming(0, 16), "IHDR");
}

TEST_F(DamagedFile, TruncatedJpegFailsWhereverItEnds) {
  const Bytes jpeg = Encoded(Format::Jpeg);
  const size_t sof = FindMarker(jpeg, 0xC0), sos = FindMarker(jpeg, 0xDA);
  const struct {
    const char *name;
    size_t keep;
  } cuts[] = {{"after-start.jpg", 4},      {"in-frame-header.jpg", sof + 6},
              {"before-scan.jpg", sos + 4}, {"mid-scan.jpg", (sos + jpeg.size()) / 2},
              {"no-end-marker.jpg", jpeg.size() - 2}};
  for (const auto &cut : cuts)
    ExpectRefused(cut.name, Bytes(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(cut.keep)),
                  "truncated");
}

// libjpeg only warns about damaged scan data and fills in what it lost.
TEST_F(DamagedFile, CorruptJpegFails) {
  const Bytes jpeg = Encoded(Format::Jpeg);
  const size_t sof = FindMarker(jpeg, 0xC0), sos = FindMarker(jpeg, 0xDA);
  const size_t scan = (sos + jpeg.size()) / 2;
  Bytes marker = jpeg;  // an end-of-image marker in the middle of the scan
  marker[scan] = 0xFF;
  marker[scan + 1] = 0xD9;
  ExpectRefused("marker-in-scan.jpg", marker, "Corrupt JPEG data");
  Bytes huffman = jpeg;  // runs of one bits that no Huffman code has
  for (size_t i = 0; i < 16; i += 2) {
    huffman[scan + i] = 0xFF;
    huffman[scan + i + 1] = 0x00;
  }
  ExpectRefused("bad-huffman.jpg", huffman, "Corrupt JPEG data");
  Bytes empty = jpeg;  // a frame header claiming no rows
  empty[sof + 5] = empty[sof + 6] = 0;
  ExpectRefused("no-rows.jpg", empty, "cannot decode JPEG");
}

TEST_F(DamagedFile, EmptyMissingAndForeignFiles) {
  ExpectRefused("empty.png", {}, "empty file");
  ExpectRefused("notes.jpg", {'h', 'e', 'l', 'l', 'o', '\n'}, "not a PNG or JPEG file");
  ExpectImageError([&] { Read(dir.Path("missing.png")); }, "missing.png", "No such file");
  ExpectImageError([&] { Read(dir.Path("")); }, dir.Path(""), "Is a directory");
}

long PeakKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

TEST_F(DamagedFile, HugeHeadersAreRefusedBeforeAnyPixelMemory) {
  const long before = PeakKilobytes();
  ExpectRefused("huge.png", PngClaiming(100000, 100000), "exceeds the limit of 268435456 pixels");
  // 400 million pixels would take 1.2 GB; the file is 80 bytes.
  ExpectRefused("large.png", PngClaiming(20000, 20000), "exceeds the limit");
  Bytes jpeg = Encoded(Format::Jpeg);
  const size_t sof = FindMarker(jpeg, 0xC0);
  jpeg[sof + 5] = jpeg[sof + 7] = 0xFD;  // 65000 x 65000
  jpeg[sof + 6] = jpeg[sof + 8] = 0xE8;
  ExpectRefused("huge.jpg", jpeg, "65000 x 65000 pixels exceeds the limit");
  EXPECT_LT(PeakKilobytes() - before, 100 * 1024);
}

TEST_F(DamagedFile, TheLimitAdmitsExactlyMaxPixels) {
  for (Format format : {Format::Png, Format::Jpeg}) {
    const Bytes bytes = Encoded(format);  // 64 x 48 = 3072 pixels
    ExpectRefused("over", bytes, "64 x 48 pixels exceeds the limit of 3071", {.maxPixels = 3071});
    WriteBytes(dir.Path("at"), bytes);
    EXPECT_EQ(Read(dir.Path("at"), {.maxPixels = 3072}).width, 64);
  }
}

}  // namespace
}  // namespace tinct::image::test
