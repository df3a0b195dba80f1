// Colour through ICC profiles: a CMYK JPEG converts through its profile as
// Little CMS's own tool converts it, and pictures with RGB or grey profiles
// become sRGB when asked.
#include <lcms2.h>
#include <tiffio.h>

#include <array>
#include <cmath>
#include <cstdlib>

#include "fixtures.h"

namespace tinct::image::test {
namespace {

constexpr uint32_t kSide = 48;

Bytes SaveProfile(cmsHPROFILE profile) {
  cmsUInt32Number size = 0;
  EXPECT_TRUE(cmsSaveProfileToMem(profile, nullptr, &size));
  Bytes bytes(size);
  EXPECT_TRUE(cmsSaveProfileToMem(profile, bytes.data(), &size));
  cmsCloseProfile(profile);
  return bytes;
}

// A printer's CMYK: inks that are not the ideal complements of RGB (the
// cyan greenish, the magenta reddish, a black that lifts), so that a plain
// conversion by formula is visibly wrong for it.
int Sample(const cmsUInt16Number in[], cmsUInt16Number out[], void *transform) {
  const double c = in[0] / 65535.0, m = in[1] / 65535.0, y = in[2] / 65535.0, k = in[3] / 65535.0;
  const double rgb[3] = {(1 - c) * (1 - 0.15 * m) * (1 - 0.9 * k) + 0.05 * k,
                         (1 - 0.8 * m) * (1 - 0.25 * c) * (1 - 0.9 * k),
                         (1 - y) * (1 - 0.35 * c) * (1 - 0.85 * k)};
  cmsCIELab lab;
  cmsDoTransform(transform, rgb, &lab, 1);
  cmsFloat2LabEncoded(out, &lab);
  return TRUE;
}

Bytes PrinterProfile() {
  cmsHPROFILE srgb = cmsCreate_sRGBProfile(), lab = cmsCreateLab4Profile(nullptr);
  cmsHTRANSFORM toLab =
      cmsCreateTransform(srgb, TYPE_RGB_DBL, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
  cmsCloseProfile(srgb);
  cmsCloseProfile(lab);
  cmsHPROFILE p = cmsCreateProfilePlaceholder(nullptr);
  cmsSetProfileVersion(p, 4.3);
  cmsSetDeviceClass(p, cmsSigOutputClass);
  cmsSetColorSpace(p, cmsSigCmykData);
  cmsSetPCS(p, cmsSigLabData);
  cmsPipeline *a2b = cmsPipelineAlloc(nullptr, 4, 3);
  cmsStage *clut = cmsStageAllocCLut16bit(nullptr, 9, 4, 3, nullptr);
  cmsStageSampleCLut16bit(clut, Sample, toLab, 0);
  // lutAtoBType wants curves on both sides of the table; identity ones.
  cmsPipelineInsertStage(a2b, cmsAT_END, cmsStageAllocToneCurves(nullptr, 4, nullptr));
  cmsPipelineInsertStage(a2b, cmsAT_END, clut);
  cmsPipelineInsertStage(a2b, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
  cmsWriteTag(p, cmsSigAToB0Tag, a2b);
  cmsWriteTag(p, cmsSigMediaWhitePointTag, cmsD50_XYZ());
  cmsMLU *name = cmsMLUalloc(nullptr, 1);
  cmsMLUsetASCII(name, "en", "US", "test printer");
  cmsWriteTag(p, cmsSigProfileDescriptionTag, name);
  cmsMLUfree(name);
  cmsPipelineFree(a2b);
  cmsDeleteTransform(toLab);
  return SaveProfile(p);
}

// Ink as Adobe's writers store it (255 = none), which libjpeg marks so.
void WriteCmykJpeg(const std::string &path, const Bytes &icc) {
  Image cmyk;
  cmyk.width = cmyk.height = kSide;
  cmyk.channels = 4;
  cmyk.icc = icc;
  for (uint32_t y = 0; y < kSide; ++y)
    for (uint32_t x = 0; x < kSide; ++x)
      for (uint32_t c = 0; c < 4; ++c)
        cmyk.pixels.push_back(
            static_cast<uint8_t>(255 - ((c == 3 ? x * y / 12 : x * 5 + y * 3 + c * 60) & 0xFF)));
  WriteJpeg(path, cmyk, {.quality = 95});
}

double Psnr(const Bytes &a, const Bytes &b) {
  EXPECT_EQ(a.size(), b.size());
  double sum = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) sum += (a[i] - b[i]) * (a[i] - b[i]);
  return sum == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * static_cast<double>(a.size()) / sum);
}

TEST(Colour, ProfiledCmykJpegConvertsAsLittleCmsConvertsIt) {
  if (std::system("command -v jpgicc >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "jpgicc (liblcms2-utils) is not installed";
  TempDir dir;
  const Bytes profile = PrinterProfile();
  WriteCmykJpeg(dir.Path("print.jpg"), profile);
  const std::string command = "jpgicc -q100 " + dir.Path("print.jpg") + " " + dir.Path("srgb.jpg") +
                              " >/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const Image reference = Read(dir.Path("srgb.jpg"));
  const Image image = Read(dir.Path("print.jpg"));
  ASSERT_EQ(image.channels, 3);
  EXPECT_TRUE(image.icc.empty());  // the pixels are sRGB now
  EXPECT_GT(Psnr(image.pixels, reference.pixels), 45) << "dB";
  // Without its profile the same file converts by formula, far from it.
  WriteCmykJpeg(dir.Path("plain.jpg"), {});
  EXPECT_LT(Psnr(Read(dir.Path("plain.jpg")).pixels, reference.pixels), 30) << "dB";
}

// A CMYK TIFF, as prepress software writes them, with the printer's profile.
TEST(Colour, ProfiledCmykTiffConvertsAsLittleCmsConvertsIt) {
  if (std::system("command -v tificc >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "tificc (liblcms2-utils) is not installed";
  TempDir dir;
  const Bytes profile = PrinterProfile();
  const std::string path = dir.Path("print.tif");
  TIFF *t = TIFFOpen(path.c_str(), "w");
  ASSERT_TRUE(t);
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kSide);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, kSide);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 4);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(profile.size()), profile.data());
  std::vector<uint8_t> row(4 * kSide);
  for (uint32_t y = 0; y < kSide; ++y) {
    for (uint32_t x = 0; x < kSide; ++x)
      for (uint32_t c = 0; c < 4; ++c)
        row[4 * x + c] = static_cast<uint8_t>(c == 3 ? x * y / 12 : x * 5 + y * 3 + c * 60);
    TIFFWriteScanline(t, row.data(), y, 0);
  }
  TIFFClose(t);
  const std::string command = "tificc " + path + " " + dir.Path("srgb.tif") + " >/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const Image image = Read(path);
  EXPECT_TRUE(image.icc.empty());
  // lcms's own tool and tinct through lcms: the same transform, the same bytes.
  EXPECT_EQ(image.pixels, Read(dir.Path("srgb.tif")).pixels);
}

// A CMYK TIFF with alpha after its inks keeps the alpha through the
// conversion, and its colour is that of the same inks without alpha.
TEST(Colour, ProfiledCmykTiffKeepsItsAlpha) {
  TempDir dir;
  const Bytes profile = PrinterProfile();
  const auto write = [&](const std::string &path, bool alpha) {
    TIFF *t = TIFFOpen(path.c_str(), "w");
    ASSERT_TRUE(t);
    const uint16_t samples = alpha ? 5 : 4, extra = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kSide);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, kSide);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    if (alpha) TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
    TIFFSetField(t, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(profile.size()), profile.data());
    std::vector<uint8_t> row(samples * kSide);
    for (uint32_t y = 0; y < kSide; ++y) {
      for (uint32_t x = 0; x < kSide; ++x)
        for (uint32_t c = 0; c < samples; ++c)
          row[samples * x + c] = static_cast<uint8_t>(c == 4 ? x * 9 + y : x * 5 + y * 3 + c * 60);
      TIFFWriteScanline(t, row.data(), y, 0);
    }
    TIFFClose(t);
  };
  write(dir.Path("inks.tif"), false);
  write(dir.Path("alpha.tif"), true);
  const Image inks = Read(dir.Path("inks.tif")), withAlpha = Read(dir.Path("alpha.tif"));
  EXPECT_EQ(withAlpha.pixels, inks.pixels);
  ASSERT_EQ(withAlpha.alpha.size(), size_t{kSide} * kSide);
  for (uint32_t y = 0; y < kSide; ++y)
    for (uint32_t x = 0; x < kSide; ++x)
      ASSERT_EQ(withAlpha.alpha[y * kSide + x], static_cast<uint8_t>(x * 9 + y)) << x << "," << y;
}

// What lcms makes of `pixels` from `profile` to sRGB (grey: sRGB's curve).
Bytes ThroughLcms(const Bytes &profile, const Bytes &pixels, bool grey) {
  cmsHPROFILE from =
      cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size()));
  cmsHPROFILE to = cmsCreate_sRGBProfile();
  if (grey) {
    cmsCloseProfile(to);
    cmsToneCurve *curve = cmsBuildParametricToneCurve(
        nullptr, 4,
        std::array<double, 5>{2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045}.data());
    to = cmsCreateGrayProfile(cmsD50_xyY(), curve);
    cmsFreeToneCurve(curve);
  }
  const cmsUInt32Number format = grey ? TYPE_GRAY_8 : TYPE_RGB_8;
  cmsHTRANSFORM t = cmsCreateTransform(from, format, to, format, INTENT_PERCEPTUAL, 0);
  Bytes out(pixels.size());
  cmsDoTransform(t, pixels.data(), out.data(),
                 static_cast<cmsUInt32Number>(pixels.size() / (grey ? 1 : 3)));
  cmsDeleteTransform(t);
  cmsCloseProfile(from);
  cmsCloseProfile(to);
  return out;
}

TEST(Colour, ToSrgbConvertsRgbAndGreyProfilesAndKeepsThemOtherwise) {
  TempDir dir;
  // A wide-gamut RGB space and a linear grey, as a photograph and a scan might carry.
  const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1}, {0.21, 0.71, 1}, {0.15, 0.06, 1}};
  cmsToneCurve *gamma = cmsBuildGamma(nullptr, 2.2), *linear = cmsBuildGamma(nullptr, 1.0);
  cmsToneCurve *curves[3] = {gamma, gamma, gamma};
  const Bytes wide = SaveProfile(cmsCreateRGBProfile(cmsD50_xyY(), &primaries, curves));
  const Bytes grey = SaveProfile(cmsCreateGrayProfile(cmsD50_xyY(), linear));
  cmsFreeToneCurve(gamma);
  cmsFreeToneCurve(linear);
  for (int channels : {3, 1}) {
    SCOPED_TRACE(channels);
    Image original = Pattern(40, 30, channels, false);
    original.icc = channels == 3 ? wide : grey;
    Write(dir.Path("in.png"), original, Format::Png);
    const Image kept = Read(dir.Path("in.png"));
    EXPECT_EQ(kept.icc, original.icc);
    EXPECT_EQ(kept.pixels, original.pixels);
    const Image converted = Read(dir.Path("in.png"), {.toSrgb = true});
    EXPECT_TRUE(converted.icc.empty());
    EXPECT_EQ(converted.channels, channels);
    EXPECT_EQ(converted.pixels, ThroughLcms(original.icc, original.pixels, channels == 1));
    EXPECT_NE(converted.pixels, original.pixels);
  }
}

}  // namespace
}  // namespace tinct::image::test
