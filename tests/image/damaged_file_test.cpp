// Files that must not decode: cut short, damaged, empty, foreign, or claiming
// more pixels than the limits allow.
#include <sys/resource.h>
#include <tiffio.h>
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
  for (const Bytes &chunk :
       {Chunk("IHDR", header), Chunk("IDAT", Bytes(16, 0x78)), Chunk("IEND", {})})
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
  } cuts[] = {{"signature-only.png", 8},   {"in-header.png", 20},
              {"before-pixels.png", idat}, {"mid-pixels.png", idat + 8 + (iend - idat) / 2},
              {"before-end.png", iend},    {"in-end-crc.png", png.size() - 1}};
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
  } cuts[] = {{"after-start.jpg", 4},
              {"in-frame-header.jpg", sof + 6},
              {"before-scan.jpg", sos + 4},
              {"mid-scan.jpg", (sos + jpeg.size()) / 2},
              {"no-end-marker.jpg", jpeg.size() - 2}};
  for (const auto &cut : cuts)
    ExpectRefused(cut.name,
                  Bytes(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(cut.keep)),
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

TEST_F(DamagedFile, TruncatedOrCorruptTiffAndWebpFail) {
  for (Format format : {Format::Tiff, Format::Webp}) {
    const Bytes bytes = Encoded(format);
    const char *reason = format == Format::Tiff ? "cannot decode TIFF" : "cannot decode WebP";
    for (size_t keep : {size_t{12}, size_t{16}, bytes.size() / 2, bytes.size() - 5}) {
      SCOPED_TRACE(keep);
      ExpectRefused("cut", Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(keep)),
                    reason);
    }
  }
  // Deflated strips whose data is noise.
  Bytes tiff = Encoded(Format::Tiff);
  for (size_t i = 16; i < 80; ++i) tiff[i] = static_cast<uint8_t>(i * 37);
  ExpectRefused("noise.tif", tiff, "cannot decode TIFF");
}

// Each kind of damage belongs to one level: it fails the file at that level
// and the stricter ones, naming the level that would let it through, and at
// the laxer ones decodes with the decoder's words kept for a note.
TEST_F(DamagedFile, TheFailLevelDecidesWhichReportsFailAFile) {
  const Bytes jpeg = Encoded(Format::Jpeg), png = Encoded(Format::Png);
  WriteBytes(dir.Path("good.jpg"), jpeg);
  WriteBytes(dir.Path("good.png"), png);
  const Image goodJpeg = Read(dir.Path("good.jpg")), goodPng = Read(dir.Path("good.png"));
  const size_t sos = FindMarker(jpeg, 0xDA), scan = (sos + jpeg.size()) / 2;
  const size_t idat = FindChunk(png, "IDAT"), iend = FindChunk(png, "IEND");

  Bytes jfif = jpeg;  // libjpeg's own APP0 says JFIF 1.01; no decoder knows 2.01
  ASSERT_EQ(std::string(jfif.begin() + 6, jfif.begin() + 11), std::string("JFIF\0", 5));
  jfif[11] = 2;
  Bytes extraneous = jpeg;  // bytes between the scan's end and the end-of-image marker
  extraneous.insert(extraneous.end() - 2, 52, 0x00);
  Bytes marker = jpeg;  // an end-of-image marker in the middle of the scan
  marker[scan] = 0xFF;
  marker[scan + 1] = 0xD9;
  const Bytes cutScan(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(scan));

  Bytes text = Chunk("tEXt", {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 'h', 'i'});
  text.back() ^= 0x01;  // its CRC
  Bytes badText = png;
  badText.insert(badText.begin() + static_cast<std::ptrdiff_t>(idat), text.begin(), text.end());
  Bytes badCrc = png;
  badCrc[iend - 1] ^= 0x01;  // the last byte of IDAT's CRC
  // Noise, so that half the file holds many rows: libpng reads 8 KiB of
  // compressed data at a time and loses what a cut leaves of the last read.
  Image noise = Pattern(300, 200, 3, false);
  uint32_t state = 99;
  for (uint8_t &v : noise.pixels)
    v = static_cast<uint8_t>((state = state * 1103515245u + 12345u) >> 24);
  Write(dir.Path("noise.png"), noise, Format::Png);
  const Bytes noisy = ReadBytes(dir.Path("noise.png"));
  const Bytes cutIdat(noisy.begin(), noisy.begin() + static_cast<std::ptrdiff_t>(noisy.size() / 2));
  const Bytes noEnd(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(iend));

  const struct {
    const char *name;
    const Bytes &bytes;
    FailOn kind;        // the first level that fails it
    const char *words;  // what the decoder says
    bool pixelsIntact;  // decoded where let through: the pixels of the good file
  } cases[] = {
      {"jfif-2.jpg", jfif, FailOn::Warning, "unknown JFIF revision number 2.01", true},
      // libjpeg counts what it has not yet taken into its bit buffer.
      {"extraneous.jpg", extraneous, FailOn::Error, "extraneous bytes before marker 0xd9", true},
      {"marker-in-scan.jpg", marker, FailOn::Error,
       "Corrupt JPEG data: premature end of data segment", false},
      {"cut-scan.jpg", cutScan, FailOn::Truncated, "file ends early (truncated)", false},
      {"bad-text.png", badText, FailOn::Warning, "tEXt: CRC error", true},
      {"bad-idat-crc.png", badCrc, FailOn::Error, "IDAT: CRC error", true},
      {"no-end.png", noEnd, FailOn::Truncated, "file ends early (truncated)", true},
      {"cut-idat.png", cutIdat, FailOn::Truncated, "file ends early (truncated)", false},
  };
  const char *const levelNames[] = {"none", "truncated", "error", "warning"};
  for (const auto &c : cases) {
    WriteBytes(dir.Path(c.name), c.bytes);
    const Image &good = std::string(c.name) == "cut-idat.png"                   ? noise
                        : std::string(c.name).find(".png") != std::string::npos ? goodPng
                                                                                : goodJpeg;
    for (FailOn level : {FailOn::None, FailOn::Truncated, FailOn::Error, FailOn::Warning}) {
      SCOPED_TRACE(std::string(c.name) + " at --fail-on " + levelNames[static_cast<int>(level)]);
      const ReadLimits limits{.failOn = level};
      if (level >= c.kind) {
        const std::string tolerating = levelNames[static_cast<int>(c.kind) - 1];
        ExpectImageError([&] { Read(dir.Path(c.name), limits); }, c.name,
                         std::string(c.words) + " (--fail-on " + tolerating + " tolerates it)");
        continue;
      }
      const Image image = Read(dir.Path(c.name), limits);
      EXPECT_NE(image.defect.find(c.words), std::string::npos) << image.defect;
      EXPECT_GE(image.defects, 1u);
      EXPECT_EQ(image.width, good.width);
      EXPECT_EQ(image.height, good.height);
      if (c.pixelsIntact) {
        EXPECT_EQ(image.pixels, good.pixels);
      }
    }
  }
  // A cut PNG keeps the rows before the cut; the ones after stay black.
  const Image cut = Read(dir.Path("cut-idat.png"), {.failOn = FailOn::None});
  const auto row = static_cast<std::ptrdiff_t>(cut.width) * 3;
  EXPECT_TRUE(std::equal(cut.pixels.begin(), cut.pixels.begin() + 50 * row, noise.pixels.begin()));
  EXPECT_EQ(std::count(cut.pixels.end() - 50 * row, cut.pixels.end(), 0), 50 * row);
  // A clean file has nothing to report.
  EXPECT_EQ(goodJpeg.defects, 0u);
  EXPECT_EQ(goodPng.defects, 0u);
}

// The same levels for the formats read from memory: the damage of each,
// refused at its level, let through below it.
TEST_F(DamagedFile, FailLevelsHoldForTiffAndWebp) {
  // An uncompressed TIFF with its directory before the pixels, as scanners
  // write them, cut in its pixels.
  const std::string path = dir.Path("first.tif");
  {
    TIFF *t = TIFFOpen(path.c_str(), "w");
    ASSERT_TRUE(t);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 64);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, 48);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 8);
    TIFFDeferStrileArrayWriting(t);
    TIFFWriteCheck(t, 0, "test");
    TIFFWriteDirectory(t);
    TIFFSetDirectory(t, 0);
    std::vector<uint8_t> row(64, 0x80);
    for (uint32_t y = 0; y < 48; ++y) TIFFWriteScanline(t, row.data(), y, 0);
    TIFFForceStrileArrayWriting(t);
    TIFFClose(t);
  }
  const Bytes first = ReadBytes(path);
  const Bytes cutTiff(first.begin(),
                      first.begin() + static_cast<std::ptrdiff_t>(first.size() * 2 / 3));
  Bytes noise = Encoded(Format::Tiff);  // deflated strips
  for (size_t i = 16; i < 80; ++i) noise[i] = static_cast<uint8_t>(i * 37);
  const Bytes webp = Encoded(Format::Webp);
  const Bytes cutWebp(webp.begin(),
                      webp.begin() + static_cast<std::ptrdiff_t>(webp.size() * 2 / 3));
  const struct {
    const char *name;
    const Bytes &bytes;
    FailOn kind;
    const char *words;
  } cases[] = {
      {"cut.tif", cutTiff, FailOn::Truncated, "Read error"},
      {"noise.tif", noise, FailOn::Error, "Decoding error"},
      {"cut.webp", cutWebp, FailOn::Truncated, "file ends early (truncated)"},
  };
  for (const auto &c : cases) {
    WriteBytes(dir.Path(c.name), c.bytes);
    for (FailOn level : {FailOn::None, FailOn::Truncated, FailOn::Error, FailOn::Warning}) {
      SCOPED_TRACE(std::string(c.name) + " at level " + std::to_string(static_cast<int>(level)));
      if (level >= c.kind) {
        ExpectImageError([&] { Read(dir.Path(c.name), {.failOn = level}); }, c.name, c.words);
        continue;
      }
      const Image image = Read(dir.Path(c.name), {.failOn = level});
      EXPECT_NE(image.defect.find(c.words), std::string::npos) << image.defect;
      EXPECT_EQ(image.width, 64);
    }
  }
}

TEST_F(DamagedFile, EmptyMissingAndForeignFiles) {
  ExpectRefused("empty.png", {}, "empty file");
  ExpectRefused("notes.jpg", {'h', 'e', 'l', 'l', 'o', '\n'},
                "not a PNG, JPEG, TIFF, WebP or GIF file");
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
  // Chunks that libpng reads whole, claiming 800 MB each in a file of 100 bytes.
  for (const char *type : {"iTXt", "zTXt", "eXIf", "iCCP", "acTL"}) {
    Bytes claim = PngClaiming(16, 16);
    // Sized first and filled in place: GCC 12 warns falsely on inserting
    // the type into a vector of four bytes under ThreadSanitizer.
    Bytes header(48, 'x');
    header[0] = 0x30;
    header[1] = header[2] = header[3] = 0;
    for (int i = 0; i < 4; ++i) header[static_cast<size_t>(4 + i)] = static_cast<uint8_t>(type[i]);
    claim.insert(claim.begin() + 33, header.begin(), header.end());  // after IHDR
    ExpectRefused(std::string("claim-") + type + ".png", claim, "cannot decode PNG");
  }
  // TIFF: the width and height entries of the first directory.
  Bytes tiff = Encoded(Format::Tiff);
  ASSERT_EQ(tiff[0], 'I');  // libtiff writes the machine's order
  const size_t ifd = tiff[4] | tiff[5] << 8 | tiff[6] << 16 | static_cast<size_t>(tiff[7]) << 24;
  for (size_t e = ifd + 2; e < ifd + 2 + 12u * tiff[ifd]; e += 12)
    if ((tiff[e] == 0 || tiff[e] == 1) && tiff[e + 1] == 1) {
      // ImageWidth (256) and ImageLength (257): 60000.
      tiff[e + 8] = 0x60;
      tiff[e + 9] = 0xEA;
      tiff[e + 10] = tiff[e + 11] = 0;
    }
  ExpectRefused("huge.tif", tiff, "60000 x 60000 pixels exceeds the limit");
  // GIF: the logical screen.
  Bytes gif = {'G', 'I', 'F', '8', '9', 'a', 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, ';'};
  ExpectRefused("huge.gif", gif, "65535 x 65535 pixels exceeds the limit");
  // WebP: an animation's canvas, which may be far larger than its frames.
  Bytes webp = {
      'R', 'I', 'F', 'F', 22,   0, 0, 0, 'W',  'E',  'B',  'P',  'V',  'P', '8', 'X',
      10,  0,   0,   0,   0x02, 0, 0, 0, 0x3F, 0x9C, 0x00, 0x3F, 0x9C, 0x00};  // 40000 x 40000
  ExpectRefused("huge.webp", webp, "40000 x 40000 pixels exceeds the limit");
  EXPECT_LT(PeakKilobytes() - before, 100 * 1024);
}

TEST_F(DamagedFile, TheLimitAdmitsExactlyMaxPixels) {
  for (Format format : {Format::Png, Format::Jpeg, Format::Tiff, Format::Webp}) {
    const Bytes bytes = Encoded(format);  // 64 x 48 = 3072 pixels
    ExpectRefused("over", bytes, "64 x 48 pixels exceeds the limit of 3071", {.maxPixels = 3071});
    WriteBytes(dir.Path("at"), bytes);
    EXPECT_EQ(Read(dir.Path("at"), {.maxPixels = 3072}).width, 64);
  }
}

}  // namespace
}  // namespace tinct::image::test
