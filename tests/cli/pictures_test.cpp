// Decoded images into host pictures of every depth and back.
#include "calls/pictures.h"
#include "cli_fixture.h"

namespace tinct::test {
namespace {

using PicturesTest = CliTest;

// The expected pixels come from the host's own fill and convert, not from ToPicture, so an error
// in ToPicture cannot hide by appearing on both sides.
TEST_F(PicturesTest, EveryDepthByTheHostsDrawing) {
  for (int channels : {3, 1})
    for (int depth : {32, 24, 16, 8, 1}) {
      SCOPED_TRACE(testing::Message() << channels << " channels at " << depth << " bits");
      // Thirteen pixels leave the second byte of a one-bit row only partly used (8 + 5).
      const image::Image in = Patterned(13, 5, channels);
      // The host's own drawing of the same colours, pixel by pixel.
      host::Picture reference = host->newPicture(13, 5, 32);
      reference.fill([&](int32_t x, int32_t y) {
        // Image rows are packed without padding: with 3 channels, pixel 2,1 starts at byte (13 +
        // 2) * 3 = 45.
        const uint8_t *p = &in.pixels[static_cast<size_t>((y * 13 + x) * channels)];
        return channels == 3 ? host::Rgb{p[0], p[1], p[2]} : host::Rgb{p[0], p[0], p[0]};
      });
      if (depth != 32) reference = host->convert(reference, depth);

      const host::Picture picture = calls::ToPicture(*host, in, depth);
      ASSERT_TRUE(picture);
      EXPECT_EQ(picture.depth(), depth);
      const image::Image out = calls::FromPicture(picture);
      // The depth alone decides the channels read back: a grey image put through 16, 24 or 32 bits
      // returns with three.
      ASSERT_EQ(out.channels, depth == 1 || depth == 8 ? 1 : 3);
      for (int32_t y = 0; y < 5; ++y)
        for (int32_t x = 0; x < 13; ++x) {
          const host::Rgb want = reference.rgb(x, y);
          const uint8_t *got = &out.pixels[static_cast<size_t>((y * 13 + x) * out.channels)];
          ASSERT_EQ(got[0], want.r) << x << "," << y;
          if (out.channels == 3) {
            ASSERT_EQ(got[1], want.g) << x << "," << y;
            ASSERT_EQ(got[2], want.b) << x << "," << y;
          } else {
            // One channel can stand for the reference only if that is grey too; otherwise
            // comparing red alone would miss a difference.
            ASSERT_TRUE(want.r == want.g && want.g == want.b);
          }
        }
    }
}

// Files decoded straight into the host picture and files decoded through
// an image give the same pictures at every depth.
TEST_F(PicturesTest, LoadedFilesAsThroughAnImage) {
  image::Image transparent = Patterned(21, 6);
  transparent.alpha.assign(21 * 6, 128);
  const std::string files[] = {
      Save("colour.jpg", Patterned(21, 6)), Save("colour.png", Patterned(21, 6)),
      Save("grey.png", Patterned(21, 6, 1)), Save("alpha.png", transparent)};
  for (const std::string &path : files)
    for (int depth : {32, 24, 16, 8, 1}) {
      SCOPED_TRACE(testing::Message() << path << " at " << depth << " bits");
      const image::Image decoded = image::Read(path);
      const host::Picture want = calls::ToPicture(*host, decoded, depth);
      image::Image image;
      const host::Picture got = calls::LoadPicture(*host, path, {}, depth, image);
      ASSERT_TRUE(got);
      ASSERT_EQ(got.depth(), depth);
      EXPECT_EQ(image.width, 21);
      EXPECT_EQ(image.alpha, decoded.alpha);
      // At 32 bits only the opaque colour files are expected to set this; the grey and the
      // transparent one leave it empty, as does every lower depth.
      EXPECT_EQ(static_cast<bool>(image.outer),
                depth == 32 && decoded.alpha.empty() && decoded.channels == 3);
      EXPECT_TRUE(SamePixels(calls::FromPicture(got), calls::FromPicture(want)));
    }
}

TEST_F(PicturesTest, PictureTooLargeForTheHostNamesTheFile) {
  host.reset();  // one host at a time
  // make_unique builds the new host before the assignment could destroy an old one, hence the
  // reset first. At 32 bits 40x40 pixels take 6400 bytes, well over 1000, for the grey file too.
  host = std::make_unique<host::Host>(host::Options{.maxPictureBytes = 1000});
  host->load(TINCT_PLUGIN_PATH);
  host::Host &small = *host;
  for (const std::string &path :
       {Save("big.jpg", Patterned(40, 40)), Save("big.png", Patterned(40, 40, 1))}) {
    image::Image image;
    try {
      calls::LoadPicture(small, path, {}, 32, image);
      // Reached only when nothing was thrown; being non-fatal, it lets the second file still be
      // tried.
      ADD_FAILURE() << "no error for " << path;
    } catch (const image::ImageError &e) {
      EXPECT_NE(std::string(e.what()).find(path + ": the host cannot hold a 40x40 picture"),
                std::string::npos)
          << e.what();
    }
  }
}

TEST_F(PicturesTest, OneBitIsBlackZeroWhite255) {
  host::Picture p = host->newPicture(10, 1, 1);
  // The highest bit is the leftmost pixel and a set bit is black: 0xA5 is 10100101. In the next
  // byte, 0x40, only the top two bits belong to the ten pixels.
  p.row(0)[0] = 0xA5;  // pixels 0, 2, 5, 7 black
  p.row(0)[1] = 0x40;  // pixel 9 black
  const image::Image out = calls::FromPicture(p);
  EXPECT_EQ(out.pixels, (std::vector<uint8_t>{0, 255, 0, 255, 255, 0, 255, 0, 255, 0}));
}

}  // namespace
}  // namespace tinct::test
