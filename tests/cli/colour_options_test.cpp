// --to-srgb, and what colour profiles do without it: RGB keeps its profile
// to the output, a picture converted to sRGB goes out without one.
#include <lcms2.h>

#include "cli_fixture.h"

namespace tinct::test {
namespace {

using ColourOptionsTest = CliTest;

std::vector<uint8_t> WideGamut() {
  const cmsCIExyYTRIPLE primaries = {{0.68, 0.32, 1}, {0.265, 0.69, 1}, {0.15, 0.06, 1}};
  cmsToneCurve *gamma = cmsBuildGamma(nullptr, 2.4);
  cmsToneCurve *curves[3] = {gamma, gamma, gamma};
  cmsCIExyY d65;
  cmsWhitePointFromTemp(&d65, 6504);
  cmsHPROFILE p = cmsCreateRGBProfile(&d65, &primaries, curves);
  cmsFreeToneCurve(gamma);
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(p, nullptr, &size);
  std::vector<uint8_t> bytes(size);
  cmsSaveProfileToMem(p, bytes.data(), &size);
  cmsCloseProfile(p);
  return bytes;
}

TEST_F(ColourOptionsTest, ToSrgbConvertsAndDropsTheProfile) {
  image::Image photo = Patterned(12, 9);
  photo.icc = WideGamut();
  const std::string in = Save("wide.png", photo);
  // Brightness 0 copies the colours: what is written is what was read.
  const Ran kept = Tinct({"Brightness", in, "--value", "0", "-o", Path("kept.png")});
  ASSERT_EQ(kept.code, 0) << kept.err;
  const image::Image k = image::Read(Path("kept.png"));
  EXPECT_EQ(k.icc, photo.icc);
  EXPECT_EQ(k.pixels, photo.pixels);
  const Ran converted =
      Tinct({"Brightness", in, "--value", "0", "--to-srgb", "-o", Path("srgb.png")});
  ASSERT_EQ(converted.code, 0) << converted.err;
  const image::Image c = image::Read(Path("srgb.png"));
  EXPECT_TRUE(c.icc.empty());
  EXPECT_EQ(c.pixels, image::Read(in, {.toSrgb = true}).pixels);
  EXPECT_NE(c.pixels, photo.pixels);
  // A profile lcms cannot read stays, with a note.
  photo.icc = IccProfile("RGB ");
  const Ran fake = Tinct({"Brightness", Save("fake.png", photo), "--value", "0", "--to-srgb", "-o",
                          Path("fake-out.png")});
  ASSERT_EQ(fake.code, 0) << fake.err;
  EXPECT_NE(fake.err.find("its ICC profile cannot be used"), std::string::npos) << fake.err;
  EXPECT_EQ(image::Read(Path("fake-out.png")).icc, photo.icc);
}

}  // namespace
}  // namespace tinct::test
