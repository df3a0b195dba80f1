#include "colour.h"

#include <lcms2.h>

#include <memory>

namespace tinct::image::detail {
namespace {

struct ProfileCloser {
  void operator()(void *p) const { cmsCloseProfile(p); }
};
using Profile = std::unique_ptr<void, ProfileCloser>;

struct TransformDeleter {
  void operator()(void *t) const { cmsDeleteTransform(t); }
};
using Transform = std::unique_ptr<void, TransformDeleter>;

Profile Open(const std::vector<uint8_t> &icc) {
  return Profile(cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size())));
}

// Grey on sRGB's tone curve, which is what grey without a profile means.
Profile SrgbGrey() {
  const cmsFloat64Number params[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
  cmsToneCurve *curve = cmsBuildParametricToneCurve(nullptr, 4, params);
  if (!curve) return {};
  Profile grey(cmsCreateGrayProfile(cmsD50_xyY(), curve));
  cmsFreeToneCurve(curve);
  return grey;
}

// Perceptual, as viewers and the lcms tools use by default; profiles without
// perceptual tables fall back to colorimetric.
Transform Make(const Profile &from, cmsUInt32Number in, const Profile &to, cmsUInt32Number out) {
  if (!from || !to) return {};
  return Transform(cmsCreateTransform(from.get(), in, to.get(), out, INTENT_PERCEPTUAL, 0));
}

}  // namespace

std::string IccSpace(const std::vector<uint8_t> &icc) {
  // The data colour space signature sits at bytes 16..19 of the header.
  if (icc.size() < 128) return {};
  return std::string(reinterpret_cast<const char *>(icc.data()) + 16, 4);
}

CmykToSrgb::CmykToSrgb(const std::vector<uint8_t> &icc, bool inverted) {
  if (IccSpace(icc) != "CMYK") return;
  const Profile from = Open(icc);
  if (!from || cmsGetColorSpace(from.get()) != cmsSigCmykData) return;
  const Profile srgb(cmsCreate_sRGBProfile());
  transform_ = Make(from, inverted ? TYPE_CMYK_8_REV : TYPE_CMYK_8, srgb, TYPE_RGB_8).release();
}

CmykToSrgb::~CmykToSrgb() {
  if (transform_) cmsDeleteTransform(transform_);
}

void CmykToSrgb::Convert(const uint8_t *cmyk, uint8_t *rgb, size_t width) const {
  cmsDoTransform(transform_, cmyk, rgb, static_cast<cmsUInt32Number>(width));
}

bool ConvertToSrgb(Image &image) {
  const std::string space = IccSpace(image.icc);
  const bool grey = image.channels == 1;
  if (space != (grey ? "GRAY" : "RGB ")) return false;
  const Profile from = Open(image.icc);
  if (!from) return false;
  // Outer rows keep byte 0 of each pixel: a format with one extra channel
  // in front, left alone in place.
  const cmsUInt32Number format = grey ? TYPE_GRAY_8 : image.outer ? TYPE_ARGB_8 : TYPE_RGB_8;
  const Transform transform = grey ? Make(from, format, SrgbGrey(), format)
                                   : Make(from, format, Profile(cmsCreate_sRGBProfile()), format);
  if (!transform) return false;
  const auto width = static_cast<cmsUInt32Number>(image.width);
  for (int32_t y = 0; y < image.height; ++y) {
    uint8_t *row = image.outer ? image.outer.first + static_cast<size_t>(y) * image.outer.stride
                               : image.pixels.data() + static_cast<size_t>(y) * width *
                                                           static_cast<size_t>(image.channels);
    cmsDoTransform(transform.get(), row, row, width);
  }
  image.icc.clear();
  return true;
}

}  // namespace tinct::image::detail
