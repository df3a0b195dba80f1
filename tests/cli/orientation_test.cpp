// --auto-orient: pictures stored turned, as cameras write them, come out as
// they are shown; without it the command warns where places matter.
#include "cli_fixture.h"
#include "image/metadata.h"

namespace tinct::test {
namespace {

using OrientationTest = CliTest;

// Pixel (x, y) of the result is pixel at(x, y) of `in`.
template <typename At>
image::Image Remap(const image::Image &in, int32_t w, int32_t h, At at) {
  image::Image out = in;
  out.width = w;
  out.height = h;
  out.pixels.clear();
  out.alpha.clear();
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const auto [sx, sy] = at(x, y);
      const size_t i = static_cast<size_t>(sy * in.width + sx);
      for (size_t c = 0; c < 3; ++c) out.pixels.push_back(in.pixels[3 * i + c]);
      if (!in.alpha.empty()) out.alpha.push_back(in.alpha[i]);
    }
  return out;
}
image::Image Mirror(const image::Image &p) {
  return Remap(p, p.width, p.height, [&](int32_t x, int32_t y) {
    return std::pair{p.width - 1 - x, y};
  });
}
image::Image Flip(const image::Image &p) {
  return Remap(p, p.width, p.height, [&](int32_t x, int32_t y) {
    return std::pair{x, p.height - 1 - y};
  });
}
image::Image Transpose(const image::Image &p) {
  return Remap(p, p.height, p.width, [](int32_t x, int32_t y) { return std::pair{y, x}; });
}

// How a camera stores the picture `shown` under each orientation: the
// inverse of what the orientation does to show it (6 turns the stored
// picture a quarter clockwise, so it is stored a quarter anticlockwise).
image::Image Stored(const image::Image &shown, int orientation) {
  switch (orientation) {
    case 2: return Mirror(shown);
    case 3: return Mirror(Flip(shown));
    case 4: return Flip(shown);
    case 5: return Transpose(shown);
    case 6: return Transpose(Mirror(shown));
    case 7: return Mirror(Flip(Transpose(shown)));
    case 8: return Mirror(Transpose(shown));
    default: return shown;
  }
}

std::vector<uint8_t> Exif(int orientation) { return ExifOrientation(orientation); }

TEST_F(OrientationTest, EveryOrientationComesOutAsShown) {
  image::Image shown = Patterned(9, 5);
  for (size_t i = 0; i < 45; ++i) shown.alpha.push_back(static_cast<uint8_t>(i * 5));
  for (int o = 1; o <= 8; ++o) {
    SCOPED_TRACE(o);
    image::Image stored = Stored(shown, o);
    stored.exif = Exif(o);
    const std::string png = Save("stored.png", stored);
    image::Image opaque = stored;
    opaque.alpha.clear();
    const std::string jpg = dir.string() + "/stored.jpg";
    image::Write(jpg, opaque, image::Format::Jpeg,
                 {.jpegQuality = 100, .subsampling = image::Subsampling::S444});
    for (const std::string &in : {png, jpg}) {
      SCOPED_TRACE(in);
      const Ran ran = Tinct({"InvertPicture", in, "--auto-orient", "-o", Path("out.png")});
      ASSERT_EQ(ran.code, 0) << ran.err;
      const image::Image out = image::Read(Path("out.png"));
      ASSERT_EQ(out.width, shown.width);
      ASSERT_EQ(out.height, shown.height);
      EXPECT_EQ(image::ExifOrientation(out.exif), 1);
      EXPECT_FALSE(out.exif.empty());
      const bool exact = in == png;
      for (size_t i = 0; i < shown.pixels.size(); ++i)
        ASSERT_NEAR(out.pixels[i], 255 - shown.pixels[i], exact ? 0 : 6) << i;
      if (exact) {
        EXPECT_EQ(out.alpha, shown.alpha);
      }
    }
  }
}

// A mask stored turned applies as it is shown; without --auto-orient it is
// taken as stored, too small then, and the file fails naming --auto-orient.
TEST_F(OrientationTest, MasksTurnTooAndAreWarnedAbout) {
  const std::string in = Save("photo.png", Patterned(8, 6));
  image::Image shown = Patterned(8, 6);
  for (int32_t y = 0; y < 6; ++y)
    for (int32_t x = 0; x < 8; ++x)
      for (size_t c = 0; c < 3; ++c)
        shown.pixels[static_cast<size_t>((y * 8 + x) * 3) + c] = x < 4 ? 0 : 255;
  image::Image stored = Stored(shown, 6);
  stored.exif = Exif(6);
  const std::string mask = Save("mask.png", stored);
  const std::vector<std::string> call = {"Brightness", in, "--value", "50", "--mask", mask};
  auto run = [&](bool orient) {
    std::vector<std::string> args = call;
    if (orient) args.push_back("--auto-orient");
    args.insert(args.end(), {"-o", Path("out.png")});
    return Tinct(args);
  };
  const Ran upright = run(true);
  ASSERT_EQ(upright.code, 0) << upright.err;
  EXPECT_EQ(upright.err, "");
  const image::Image out = image::Read(Path("out.png")), photo = Patterned(8, 6);
  for (int32_t x = 0; x < 8; ++x) {
    const size_t i = static_cast<size_t>(3 * x);
    EXPECT_EQ(out.pixels[i] > photo.pixels[i] + 40, x < 4) << x;
  }
  // The same as the mask saved upright.
  const Ran shownMask = Tinct({"Brightness", in, "--value", "50", "--mask",
                               Save("shown.png", shown), "-o", Path("shown-out.png")});
  ASSERT_EQ(shownMask.code, 0) << shownMask.err;
  EXPECT_EQ(Bytes("out.png"), Bytes("shown-out.png"));
  // Stored 6 x 8: smaller than the photograph, so not applied: nothing written.
  std::filesystem::remove(Path("out.png"));
  const Ran stored6 = run(false);
  EXPECT_EQ(stored6.code, 1);
  EXPECT_FALSE(Exists("out.png"));
  EXPECT_NE(stored6.err.find("tinct: warning: " + mask +
                             " is shown rotated 90° clockwise (EXIF orientation 6)"),
            std::string::npos)
      << stored6.err;
  EXPECT_NE(stored6.err.find("--auto-orient"), std::string::npos);
  EXPECT_NE(stored6.err.find("tinct: --mask (6x8) is smaller than the picture (8x6): Brightness "
                             "will not apply it; --mask is stored turned (EXIF orientation 6), "
                             "and --auto-orient turns every picture upright first"),
            std::string::npos)
      << stored6.err;
  // Nothing to say where no place matters.
  const Ran alone = Tinct({"InvertPicture", mask, "-o", Path("inverted.png")});
  EXPECT_EQ(alone.err, "");
}

}  // namespace
}  // namespace tinct::test
