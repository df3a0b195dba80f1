// The limits hold for every format from the header, before the memory a
// hostile header asks for is taken: each case is a small file whose fields
// claim a great deal, and the refusal names the file and the limit (a
// decoder that allocated first would have run out of memory or taken it).
#include <gif_lib.h>
#include <webp/encode.h>
#include <webp/mux.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <functional>

#include "fixtures.h"

namespace tinct::image::test {
namespace {

constexpr uint64_t kLimit = uint64_t{64} << 20;

void Put(Bytes &out, uint64_t value, int bytes, bool big = false) {
  for (int i = 0; i < bytes; ++i)
    out.push_back(static_cast<uint8_t>(value >> 8 * (big ? bytes - 1 - i : i)));
}

// A little-endian TIFF of one directory whose entries each hold one value;
// a value of kData is the offset of `data`, which follows the directory.
constexpr uint32_t kData = 0xFFFFFFFF;
struct Entry {
  uint16_t tag, type;  // 3: SHORT, 4: LONG
  uint32_t value;
};
Bytes HandTiff(const std::vector<Entry> &entries, const Bytes &data) {
  Bytes out = {'I', 'I', 42, 0};
  Put(out, 8, 4);
  Put(out, entries.size(), 2);
  const uint32_t at = static_cast<uint32_t>(8 + 2 + 12 * entries.size() + 4);
  for (const Entry &e : entries) {
    Put(out, e.tag, 2);
    Put(out, e.type, 2);
    Put(out, 1, 4);
    Put(out, e.value == kData ? at : e.value, 4);
  }
  Put(out, 0, 4);
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

Bytes Deflated(size_t zeros) {
  const Bytes plain(zeros, 0);
  uLongf size = compressBound(static_cast<uLong>(zeros));
  Bytes out(size);
  EXPECT_EQ(compress2(out.data(), &size, plain.data(), static_cast<uLong>(zeros), 9), Z_OK);
  out.resize(size);
  return out;
}

// A tiled TIFF: `width` x `height` pictures in tiles of `tile` x `tile`.
Bytes TiledTiff(uint32_t width, uint32_t height, uint32_t tile, uint16_t bits, uint16_t samples,
                const Bytes &data) {
  std::vector<Entry> entries = {{256, 4, width},
                                {257, 4, height},
                                {258, 3, bits},
                                {259, 3, 8},  // deflate
                                {262, 3, samples >= 3 ? 2u : 1u},
                                {277, 3, samples}};
  for (const Entry &e : std::vector<Entry>{{322, 4, tile},
                                           {323, 4, tile},
                                           {324, 4, kData},
                                           {325, 4, static_cast<uint32_t>(data.size())}})
    entries.push_back(e);
  if (samples == 4) entries.push_back({338, 3, 2});  // unassociated alpha
  return HandTiff(entries, data);
}

// Striped, of `samples` 8-bit grey samples a pixel, with no data: the
// header is all that is read before the refusal.
Bytes WideSamplesTiff(uint32_t width, uint32_t height, uint16_t samples) {
  return HandTiff({{256, 4, width},
                   {257, 4, height},
                   {258, 3, 8},
                   {259, 3, 1},
                   {262, 3, 1},
                   {273, 4, kData},
                   {277, 3, samples},
                   {278, 4, height},
                   {279, 4, 0}},
                  {});
}

int Collect(GifFileType *gif, const GifByteType *data, int length) {
  auto *out = static_cast<Bytes *>(gif->UserData);
  out->insert(out->end(), data, data + length);
  return length;
}

// A 1 x 1 frame on a screen of `side` x `side`: some hundred bytes.
Bytes ScreenGif(int side) {
  Bytes bytes;
  int error = 0;
  GifFileType *gif = EGifOpen(&bytes, Collect, &error);
  ColorMapObject *map = GifMakeMapObject(2, nullptr);
  EGifPutScreenDesc(gif, side, side, 1, 0, map);
  EGifPutImageDesc(gif, 0, 0, 1, 1, false, nullptr);
  GifPixelType pixel = 1;
  EGifPutLine(gif, &pixel, 1);
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
  return bytes;
}

// One 16 x 16 frame on a canvas of `side` x `side`.
Bytes CanvasWebp(int side) {
  const Bytes rgba(16 * 16 * 4, 200);
  uint8_t *frame = nullptr;
  const size_t size = WebPEncodeLosslessRGBA(rgba.data(), 16, 16, 64, &frame);
  WebPMux *mux = WebPMuxNew();
  WebPMuxFrameInfo info{};
  info.bitstream = {frame, size};
  info.id = WEBP_CHUNK_ANMF;
  info.duration = 100;
  EXPECT_EQ(WebPMuxPushFrame(mux, &info, 1), WEBP_MUX_OK);
  EXPECT_EQ(WebPMuxSetCanvasSize(mux, side, side), WEBP_MUX_OK);
  const WebPMuxAnimParams params{0, 0};
  EXPECT_EQ(WebPMuxSetAnimationParams(mux, &params), WEBP_MUX_OK);
  WebPData out{};
  EXPECT_EQ(WebPMuxAssemble(mux, &out), WEBP_MUX_OK);
  Bytes bytes(out.bytes, out.bytes + out.size);
  WebPDataClear(&out);
  WebPMuxDelete(mux);
  WebPFree(frame);
  return bytes;
}

// A PNG's signature, header and an empty IDAT: what the decoder reads
// before it knows the size.
Bytes PngHeader(uint32_t width, uint32_t height) {
  Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  const auto chunk = [&](const char *type, const Bytes &data) {
    Put(out, data.size(), 4, true);
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    Put(out, crc32(0, out.data() + start, static_cast<uInt>(out.size() - start)), 4, true);
  };
  Bytes ihdr;
  Put(ihdr, width, 4, true);
  Put(ihdr, height, 4, true);
  ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
  chunk("IHDR", ihdr);
  chunk("IDAT", {});
  chunk("IEND", {});
  return out;
}

// A small JPEG whose frame header then claims `side` x `side`.
Bytes JpegClaiming(const std::string &path, uint16_t side) {
  WriteJpeg(path, Pattern(16, 16, 3, false));
  Bytes bytes = ReadBytes(path);
  for (size_t i = 0; i + 8 < bytes.size(); ++i)
    if (bytes[i] == 0xFF && bytes[i + 1] == 0xC0) {
      bytes[i + 5] = bytes[i + 7] = static_cast<uint8_t>(side >> 8);
      bytes[i + 6] = bytes[i + 8] = static_cast<uint8_t>(side);
      break;
    }
  return bytes;
}

struct Case {
  const char *name;
  std::function<Bytes(const std::string &path)> file;
  const char *refusal;  // in the message beside the file's name; null: decodes
};

TEST(Limits, RefusedFromTheHeaderBeforeTheMemoryIsTaken) {
  const Case cases[] = {
      // A tile far larger than the picture: only its rows in the picture are
      // decoded, so the file decodes within the limit.
      {"grey-16-in-65536-tiles.tif",
       [](const std::string &) { return TiledTiff(16, 16, 65536, 8, 1, Deflated(16 * 65536)); },
       nullptr},
      {"rgba16-in-65536-tiles.tif",
       [](const std::string &) { return TiledTiff(1024, 1024, 65536, 16, 4, Deflated(4096)); },
       "in tiles of 65536 x 65536 needs about"},
      {"65535-samples.tif", [](const std::string &) { return WideSamplesTiff(2048, 16, 65535); },
       "of 65535 samples a pixel needs about"},
      {"screen.gif", [](const std::string &) { return ScreenGif(16384); },
       "a GIF's screen of 16384 x 16384 needs about"},
      {"canvas.webp", [](const std::string &) { return CanvasWebp(16384); },
       "a canvas of 16384 x 16384 of an animated WebP needs about"},
      {"8000.png", [](const std::string &) { return PngHeader(8000, 8000); },
       "a 8000 x 8000 picture decoded whole needs about"},
      {"8000.jpg", [](const std::string &path) { return JpegClaiming(path, 8000); },
       "a 8000 x 8000 picture decoded whole needs about"},
  };
  TempDir dir;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.Path(c.name);
    const Bytes bytes = c.file(path);
    WriteBytes(path, bytes);
    // The limit refuses, not the reports about the hostile fields.
    const ReadLimits limits{.maxMemory = kLimit, .failOn = FailOn::None};
    if (c.refusal) {
      ExpectImageError([&] { Read(path, limits); }, path, c.refusal);
      ExpectImageError([&] { Read(path, limits); }, path, "more than the memory limit of 64 MB");
    } else {
      const Image image = Read(path, limits);
      EXPECT_EQ(image.width, 16);
    }
  }
}

// Files held whole know their size before they are decoded, so that a
// front end can weigh them as it weighs a PNG; --max-pixels holds for them.
TEST(Limits, WholeFilesKnowTheirSizeFromTheHeader) {
  TempDir dir;
  const std::string gif = dir.Path("screen.gif"), webp = dir.Path("canvas.webp");
  WriteBytes(gif, ScreenGif(3000));
  WriteBytes(webp, CanvasWebp(2000));
  for (const auto &[path, side] : {std::pair{gif, 3000}, std::pair{webp, 2000}}) {
    Decoder decoder(path, {.maxPixels = 1000000});
    EXPECT_EQ(decoder.header().width, side);
    EXPECT_EQ(decoder.header().height, side);
    EXPECT_GE(decoder.workingBytes(), ReadBytes(path).size());
    ExpectImageError([&] { decoder.CheckPixels(); }, path, "exceeds the limit of 1000000 pixels");
  }
}

// A stream that never ends, counting what it gives: a TIFF's first bytes,
// then zeros.
struct Endless {
  uint64_t given = 0;
};

ssize_t GiveBytes(void *cookie, char *buffer, size_t size) {
  auto *e = static_cast<Endless *>(cookie);
  std::memset(buffer, 0, size);
  static const char kHead[] = {'I', 'I', 42, 0, 8, 0, 0, 0};
  for (size_t i = 0; i < size && e->given + i < sizeof kHead; ++i) buffer[i] = kHead[e->given + i];
  e->given += size;
  return static_cast<ssize_t>(size);
}

TEST(Limits, AStreamIsReadNoFurtherThanTheLimit) {
  Endless endless;
  cookie_io_functions_t io{};
  io.read = GiveBytes;
  std::FILE *stream = fopencookie(&endless, "r", io);
  ASSERT_TRUE(stream);
  const ReadLimits limits{.maxMemory = 1 << 20};
  ExpectImageError([&] { Decoder(stream, "standard input", Format::Tiff, limits); },
                   "standard input", "goes on past the memory limit of 1 MB");
  std::fclose(stream);
  // The limit, the last read's 64 KB and stdio's buffer.
  EXPECT_LT(endless.given, uint64_t{2} << 20);
}

TEST(Limits, OutputSidesAreKnownBeforeDecoding) {
  EXPECT_EQ(MaxSide(Format::Webp), 16383);
  EXPECT_EQ(MaxSide(Format::Jpeg), 65500);
  EXPECT_EQ(MaxSide(Format::Png), INT32_MAX);
  EXPECT_NO_THROW(CheckOutputSize("out.webp", Format::Webp, 16383, 16383));
  ExpectImageError([] { CheckOutputSize("out.webp", Format::Webp, 16384, 10); }, "out.webp",
                   "WebP pictures are at most 16383 pixels wide and high");
  ExpectImageError([] { CheckOutputSize("-", Format::Jpeg, 10, 65501); }, "standard output",
                   "JPEG pictures are at most 65500");
  EXPECT_NO_THROW(CheckOutputSize("out.png", Format::Png, 60000, 60000));
}

}  // namespace
}  // namespace tinct::image::test
