// A fill picture with transparency blends as it looks: Blend is handed its
// alpha as the fill mask unless a mask is given or --fill-alpha ignore.
#include <cmath>

#include "cli_fixture.h"

namespace tinct::test {
namespace {

using FillAlphaTest = CliTest;

constexpr int32_t kLogoW = 16, kLogoH = 12, kLeft = 5, kTop = 4;

// A round logo: opaque inside, clear outside, a soft ring between. The
// colour under the clear pixels is black, as many editors store it.
image::Image Logo() {
  image::Image logo = Patterned(kLogoW, kLogoH);
  for (int32_t y = 0; y < kLogoH; ++y)
    for (int32_t x = 0; x < kLogoW; ++x) {
      const double r = std::hypot(x - 7.5, y - 5.5);
      const auto a = static_cast<uint8_t>(r < 4 ? 255 : r > 6 ? 0 : 255 * (6 - r) / 2);
      logo.alpha.push_back(a);
      if (a == 0)
        for (int c = 0; c < 3; ++c) logo.pixels[static_cast<size_t>((y * kLogoW + x) * 3 + c)] = 0;
    }
  return logo;
}

TEST_F(FillAlphaTest, ALogoBlendsAsItLooksWithoutAMask) {
  const image::Image source = Patterned(40, 30);
  const image::Image logo = Logo();
  const std::string in = Save("photo.png", source), fill = Save("logo.png", logo);
  const std::vector<std::string> blend = {
      "Blend",     in,  "--fillpicture", fill,
      "--opacity", "1", "--location",    std::to_string(kLeft) + "," + std::to_string(kTop)};
  auto run = [&](std::vector<std::string> extra) {
    std::vector<std::string> args = blend;
    args.insert(args.end(), extra.begin(), extra.end());
    args.insert(args.end(), {"-o", Path("out.png")});
    const Ran ran = Tinct(args);
    EXPECT_EQ(ran.code, 0) << ran.err;
    EXPECT_EQ(ran.err, "");
    return image::Read(Path("out.png"));
  };
  const image::Image out = run({});
  int soft = 0;
  for (int32_t y = 0; y < source.height; ++y)
    for (int32_t x = 0; x < source.width; ++x) {
      const int32_t u = x - kLeft, v = y - kTop;
      const bool over = u >= 0 && v >= 0 && u < kLogoW && v < kLogoH;
      const int a = over ? logo.alpha[static_cast<size_t>(v * kLogoW + u)] : 0;
      soft += a > 0 && a < 255;
      for (int c = 0; c < 3; ++c) {
        const int s = source.pixels[static_cast<size_t>((y * source.width + x) * 3 + c)];
        const int f = over ? logo.pixels[static_cast<size_t>((v * kLogoW + u) * 3 + c)] : 0;
        const int o = out.pixels[static_cast<size_t>((y * out.width + x) * 3 + c)];
        // Composed over the photograph by the logo's own alpha.
        const double composed = (f * a + s * (255 - a)) / 255.0;
        ASSERT_NEAR(o, composed, a == 0 || a == 255 ? 0 : 2) << x << "," << y << " channel " << c;
      }
    }
  EXPECT_GT(soft, 10);  // the ring is there to be tested

  // As before: the logo's stored colour everywhere it lies, black corners and all.
  const image::Image ignored = run({"--fill-alpha", "ignore"});
  image::Image stored = logo;
  stored.alpha.clear();
  Save("stored.png", stored);
  const image::Image plain = [&] {
    std::vector<std::string> args = blend;
    args[3] = Path("stored.png");
    args.insert(args.end(), {"-o", Path("plain.png")});
    EXPECT_EQ(Tinct(args).code, 0);
    return image::Read(Path("plain.png"));
  }();
  EXPECT_TRUE(SamePixels(ignored, plain));
  EXPECT_FALSE(SamePixels(ignored, out));
  // A mask given is the mask: a white one keeps the photograph whole.
  image::Image white = Patterned(kLogoW, kLogoH);
  std::fill(white.pixels.begin(), white.pixels.end(), 255);
  const image::Image masked = run({"--fillmask", Save("white.png", white)});
  EXPECT_TRUE(SamePixels(masked, source));
}

// An alpha channel that is opaque throughout changes nothing at all.
TEST_F(FillAlphaTest, AnOpaqueAlphaChannelIsNoMask) {
  const std::string in = Save("photo.png", Patterned(20, 10));
  image::Image opaque = Patterned(20, 10);
  opaque.alpha.assign(200, 255);
  Save("fill-alpha.png", opaque);
  opaque.alpha.clear();
  Save("fill.png", opaque);
  for (const char *fill : {"fill-alpha.png", "fill.png"}) {
    const Ran ran = Tinct({"Blend", in, "--fillpicture", Path(fill), "--opacity", "0.5", "-o",
                           Path(std::string("out-") + fill)});
    ASSERT_EQ(ran.code, 0) << ran.err;
  }
  EXPECT_EQ(Bytes("out-fill-alpha.png"), Bytes("out-fill.png"));
}

}  // namespace
}  // namespace tinct::test
