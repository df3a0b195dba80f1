// WebP files that libwebp encodes in the test, still and animated, read as
// libwebp decodes them; tinct's own WebPs with their metadata.
#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <cstring>

#include "fixtures.h"

namespace tinct::image::test {
namespace {

// Checks WebP reading against libwebp's own decoding of the same bytes, and WebP writing by
// reading the result back. Encoded and Animation build the input in memory, the read tests put it
// in a temporary directory for Read or ReadInBands, and ExpectPixels compares the outcome with
// interleaved reference pixels. The write tests go the other way, from a generated picture through
// Write to a file that is read again or measured. Nothing is shared between tests but the picture
// size and these helpers.
constexpr int kWidth = 45, kHeight = 29;

// Weaves the separate colour and alpha buffers into the packed RGB or RGBA that libwebp's simple
// encoders take. The image must have three channels, since pixel i is read at 3 * i.
Bytes Interleaved(const Image &image) {
  Bytes out;
  for (size_t i = 0; i < static_cast<size_t>(image.width * image.height); ++i) {
    out.insert(out.end(), &image.pixels[3 * i], &image.pixels[3 * i] + 3);
    if (!image.alpha.empty()) out.push_back(image.alpha[i]);
  }
  return out;
}

Bytes Encoded(bool alpha, bool lossless) {
  const Image image = Pattern(kWidth, kHeight, 3, alpha);
  const Bytes rgb = Interleaved(image);
  uint8_t *out = nullptr;
  const int stride = kWidth * (alpha ? 4 : 3);
  // The 80 is the lossy quality; the lossless calls take none. A failed encode returns size 0, so
  // the result is then empty and the caller's reference decode fails.
  const size_t size = alpha
                          ? lossless
                                ? WebPEncodeLosslessRGBA(rgb.data(), kWidth, kHeight, stride, &out)
                                : WebPEncodeRGBA(rgb.data(), kWidth, kHeight, stride, 80, &out)
                      : lossless ? WebPEncodeLosslessRGB(rgb.data(), kWidth, kHeight, stride, &out)
                                 : WebPEncodeRGB(rgb.data(), kWidth, kHeight, stride, 80, &out);
  Bytes bytes(out, out + size);
  WebPFree(out);
  return bytes;
}

// Two frames, the second smaller and elsewhere, on a canvas the first does
// not fill.
Bytes Animation() {
  WebPAnimEncoderOptions options;
  EXPECT_TRUE(WebPAnimEncoderOptionsInit(&options));
  WebPAnimEncoder *encoder = WebPAnimEncoderNew(kWidth, kHeight, &options);
  WebPConfig config;
  WebPConfigInit(&config);
  config.lossless = 1;
  for (int frame = 0; frame < 2; ++frame) {
    WebPPicture picture;
    WebPPictureInit(&picture);
    // Must be set before WebPPictureAlloc, which allocates either ARGB or YUV planes by this flag;
    // the loop below writes to argb.
    picture.use_argb = 1;
    picture.width = kWidth;
    picture.height = kHeight;
    WebPPictureAlloc(&picture);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        // Frame 0 is opaque in columns 0 to 29 and clear from 30 on; frame 1 is a checkerboard,
        // clear where x + y is even.
        const bool clear = frame == 0 ? x >= 30 : (x + y) % 2 == 0;
        // Rows are argb_stride pixels apart, which need not equal the width. In frame 0, pixel (2,
        // 3) becomes 0xFF0A184D: red 10, green 24, blue 77.
        picture.argb[y * picture.argb_stride + x] =
            clear ? 0u
                  : 0xFF000000u | static_cast<uint32_t>(x * 5) << 16 |
                        static_cast<uint32_t>(y * 8 + frame * 90) << 8 | 77u;
      }
    EXPECT_TRUE(WebPAnimEncoderAdd(encoder, &picture, frame * 100, &config));
    WebPPictureFree(&picture);
  }
  // A null picture ends the sequence; its timestamp gives the last frame, begun at 100 ms, its
  // duration of 100 ms.
  WebPAnimEncoderAdd(encoder, nullptr, 200, nullptr);
  WebPData data;
  WebPDataInit(&data);
  EXPECT_TRUE(WebPAnimEncoderAssemble(encoder, &data));
  // Copied first, because WebPDataClear frees the assembled bytes.
  Bytes bytes(data.bytes, data.bytes + data.size);
  WebPDataClear(&data);
  WebPAnimEncoderDelete(encoder);
  return bytes;
}

// The reference rows must be packed without padding, 4 bytes a pixel with alpha and 3 without. The
// ASSERTs leave only this helper, so a caller carries on after a mismatch.
void ExpectPixels(const Image &image, const uint8_t *rgba, bool alpha) {
  ASSERT_EQ(image.width, kWidth);
  ASSERT_EQ(image.height, kHeight);
  ASSERT_EQ(image.channels, 3);
  // Checked before the loop, which indexes alpha by pixel; a picture without alpha must have an
  // empty buffer, not an opaque one.
  ASSERT_EQ(image.alpha.size(), alpha ? static_cast<size_t>(kWidth * kHeight) : 0u);
  const size_t step = alpha ? 4 : 3;
  for (size_t i = 0; i < static_cast<size_t>(kWidth * kHeight); ++i) {
    ASSERT_EQ(0, std::memcmp(&image.pixels[3 * i], rgba + step * i, 3)) << "pixel " << i;
    if (alpha) {
      ASSERT_EQ(image.alpha[i], rgba[step * i + 3]) << "pixel " << i;
    }
  }
}

TEST(WebpRead, StillPicturesAsLibwebpDecodesThem) {
  TempDir dir;
  for (bool alpha : {false, true})
    for (bool lossless : {false, true}) {
      SCOPED_TRACE(testing::Message() << "alpha " << alpha << ", lossless " << lossless);
      const Bytes bytes = Encoded(alpha, lossless);
      WriteBytes(dir.Path("in.webp"), bytes);
      int w = 0, h = 0;
      uint8_t *reference = alpha ? WebPDecodeRGBA(bytes.data(), bytes.size(), &w, &h)
                                 : WebPDecodeRGB(bytes.data(), bytes.size(), &w, &h);
      ASSERT_TRUE(reference);
      const Image image = Read(dir.Path("in.webp"));
      EXPECT_EQ(image.source, Format::Webp);
      ExpectPixels(image, reference, alpha);
      WebPFree(reference);
      // Decoded into outer rows, the same colours, spaced 4 bytes a pixel.
      if (alpha) continue;
      // 188 bytes a row: 180 of pixels and 8 spare, so a reader that ignored the stride would put
      // the second row in the wrong place.
      const size_t stride = 4 * kWidth + 8;
      std::vector<uint8_t> rows(stride * kHeight, 0xAB);
      const Image outer = Read(dir.Path("in.webp"), {}, [&](int32_t, int32_t) {
        return OuterRows{rows.data(), stride};
      });
      ASSERT_TRUE(outer.outer);
      // The colours sit in bytes 1 to 3 of each 4-byte pixel; byte 0 is not compared. Pixel (2, 1)
      // is at 188 + 8 + 1 = 197 in the rows and at 3 * 47 = 141 in the packed picture.
      for (size_t y = 0; y < kHeight; ++y)
        for (size_t x = 0; x < kWidth; ++x)
          ASSERT_EQ(0, std::memcmp(&rows[y * stride + 4 * x + 1],
                                   &image.pixels[3 * (y * kWidth + x)], 3));
    }
}

// A still picture comes a band of rows at a time as libwebp's incremental
// decoder gives them, the same as whole; a file cut short gives the rows
// before the cut and zeros after, in bands as whole, where that is let
// through. An animation is composed whole.
TEST(WebpRead, InBandsAsWhole) {
  TempDir dir;
  const Image picture = Pattern(211, 157, 3, true);
  const Bytes rgba = Interleaved(picture);
  for (bool lossless : {false, true}) {
    SCOPED_TRACE(testing::Message() << "lossless " << lossless);
    uint8_t *out = nullptr;
    const size_t size = lossless ? WebPEncodeLosslessRGBA(rgba.data(), 211, 157, 211 * 4, &out)
                                 : WebPEncodeRGBA(rgba.data(), 211, 157, 211 * 4, 90, &out);
    const Bytes bytes(out, out + size);
    WebPFree(out);
    WriteBytes(dir.Path("in.webp"), bytes);
    EXPECT_TRUE(Decoder(dir.Path("in.webp")).banded());
    ExpectSame(ReadInBands(dir.Path("in.webp")), Read(dir.Path("in.webp")));
    // Multiplied before dividing, so 1000 bytes would be cut to 666. The header survives and still
    // states the full length.
    WriteBytes(dir.Path("cut.webp"), Bytes(bytes.begin(), bytes.begin() + bytes.size() * 2 / 3));
    const ReadLimits tolerant{.failOn = FailOn::None};
    const Image cut = Read(dir.Path("cut.webp"), tolerant);
    EXPECT_EQ(cut.defect, "file ends early (truncated)");
    ExpectSame(ReadInBands(dir.Path("cut.webp"), tolerant), cut);
    // With the default limits the same cut file is an error instead of a picture with a defect.
    ExpectImageError([&] { ReadInBands(dir.Path("cut.webp")); }, dir.Path("cut.webp"),
                     "file ends early (truncated)");
  }
  WriteBytes(dir.Path("animated.webp"), Animation());
  const Decoder animated(dir.Path("animated.webp"));
  EXPECT_FALSE(animated.banded());
  EXPECT_NE(animated.whole().find("animated"), std::string::npos);
}

TEST(WebpRead, AnimationGivesItsFirstFrameWithANote) {
  TempDir dir;
  const Bytes bytes = Animation();
  WriteBytes(dir.Path("anim.webp"), bytes);
  const WebPData data{bytes.data(), bytes.size()};
  // The data only points into bytes, which must outlive the decoder. Null options mean the default
  // RGBA output, hence the 4-byte step in ExpectPixels.
  WebPAnimDecoder *decoder = WebPAnimDecoderNew(&data, nullptr);
  ASSERT_TRUE(decoder);
  uint8_t *first = nullptr;
  int timestamp = 0;
  // The frame stays in the decoder's own buffer, so it has to be compared before the decoder is
  // deleted.
  ASSERT_TRUE(WebPAnimDecoderGetNext(decoder, &first, &timestamp));
  const Image image = Read(dir.Path("anim.webp"));
  ExpectPixels(image, first, true);
  WebPAnimDecoderDelete(decoder);
  // The last opaque and first clear columns of the top row, known from how Animation draws and not
  // from libwebp.
  EXPECT_EQ(image.alpha[29], 255);
  EXPECT_EQ(image.alpha[30], 0);
  EXPECT_EQ(image.notes,
            std::vector<std::string>{"an animated WebP of 2 frames: only the first was used"});
}

TEST(WebpWrite, LosslessKeepsEveryByteAndTheMetadata) {
  TempDir dir;
  for (int channels : {1, 3}) {
    Image original = Pattern(kWidth, kHeight, channels, true);
    original.icc = FakeIcc(channels == 1 ? "GRAY" : "RGB ", 400);
    original.exif = FakeExif(100);
    original.xmp = {'<', 'x', '/', '>'};
    const std::string path = dir.Path("out.webp");
    EXPECT_TRUE(Write(path, original, Format::Webp, {.lossless = true}).empty());
    const Image back = Read(path);
    ASSERT_EQ(back.channels, 3);
    // A grey original comes back as RGB, so its one value per pixel must appear in all three
    // channels; an RGB one must match channel by channel.
    for (size_t i = 0; i < original.alpha.size(); ++i)
      for (size_t c = 0; c < 3; ++c)
        ASSERT_EQ(back.pixels[3 * i + c],
                  original.pixels[i * static_cast<size_t>(channels) + (channels == 1 ? 0 : c)])
            << i;
    EXPECT_EQ(back.alpha, original.alpha);
    // A grey profile does not describe RGB pixels.
    EXPECT_EQ(back.icc, channels == 3 ? original.icc : Bytes{});
    EXPECT_EQ(back.exif, original.exif);
    EXPECT_EQ(back.xmp, original.xmp);
  }
}

TEST(WebpWrite, QualityTradesSizeForError) {
  TempDir dir;
  const Image original = Pattern(128, 96, 3, false);
  size_t lastSize = 0;
  // Rising order matters, as each file must be larger than the one before; starting from 0, the
  // first need only be non-empty.
  for (int quality : {20, 60, 95}) {
    const std::string path = dir.Path("q.webp");
    Write(path, original, Format::Webp, {.jpegQuality = quality});
    const size_t size = ReadBytes(path).size();
    EXPECT_GT(size, lastSize) << quality;
    lastSize = size;
  }
  // Lossy WebP stores chroma only as 4:2:0, so asking for 4:4:4 still writes the file but returns
  // one note saying so.
  const std::vector<std::string> notes =
      Write(dir.Path("sharp.webp"), original, Format::Webp, {.subsampling = Subsampling::S444});
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find("4:2:0"), std::string::npos);
}

}  // namespace
}  // namespace tinct::image::test
