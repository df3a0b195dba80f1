// Colour through ICC profiles, by Little CMS: CMYK to sRGB for the effects,
// and any profiled picture to sRGB when asked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "image.h"

namespace tinct::image::detail {

// The colour space an ICC profile's header names ("RGB ", "GRAY", "CMYK",
// ...), or empty for a block too short to be a profile.
std::string IccSpace(const std::vector<uint8_t> &icc);

// CMYK rows converted through their ICC profile to sRGB.
class CmykToSrgb {
 public:
  // `inverted`: the ink is stored as 255 - amount, as Adobe's JPEGs do.
  // Unusable when the profile is not a readable CMYK profile.
  CmykToSrgb(const std::vector<uint8_t> &icc, bool inverted);
  ~CmykToSrgb();
  CmykToSrgb(const CmykToSrgb &) = delete;
  CmykToSrgb &operator=(const CmykToSrgb &) = delete;
  explicit operator bool() const { return transform_ != nullptr; }

  // `width` pixels of 4 bytes in, 3 bytes out.
  void Convert(const uint8_t *cmyk, uint8_t *rgb, size_t width) const;

 private:
  void *transform_ = nullptr;
};

// The picture's colours converted from its RGB or grey profile to sRGB (grey
// stays grey, on sRGB's tone curve), and the profile dropped. False, with
// nothing changed, when the profile cannot be used.
bool ConvertToSrgb(Image &image);

}  // namespace tinct::image::detail
