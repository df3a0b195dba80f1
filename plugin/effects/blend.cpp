// Blend: lays a fill picture over a copy of the source at a location, cropped
// to a size and mixed at an opacity, optionally limited by a fill mask. This
// is the entry, with the placement of the fill picture on the source; the
// kernels and the walks are in blend_walk.cpp, the rows in blend_kernels.cpp.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "effects.h"
#include "kernels.h"
#include "plugin/frame/host_calls.h"
#include "plugin/picture/effect_frame.h"
#include "plugin/picture/effect_output.h"
#include "plugin/picture/kbitmap.h"
#include "plugin/picture/rectangle_walk.h"

namespace tinct {
namespace {

// NaN passes both comparisons of the clamp, and its conversion to a weight
// would be undefined, so it counts as no fill at all.
double ClampOpacity(double opacity) {
  if (std::isnan(opacity)) return 0.0;
  if (opacity > 1.0) opacity = 1.0;
  if (opacity < 0.0) opacity = 0.0;
  return opacity;
}

// The size crops the fill picture from its top-left corner; a value out of
// range takes the fill picture's own.
XPOINT CropSize(const REALobjectStruct *size, const REALpictureDescription &fill) {
  if (!size) return {fill.width, fill.height};
  XPOINT s = ReadPoint(size);
  if (s.x > fill.width || s.x < 0) s.x = fill.width;
  if (s.y > fill.height || s.y < 0) s.y = fill.height;
  return s;
}

// The area of the cropped fill picture at `location`, clipped to the source,
// with the pictures' pixels. The sums are taken in 64 bits so that a location
// near either end of the 32-bit range cannot wrap into a rectangle that is
// not empty.
BlendArea Place(const EffectPictures &p, XPOINT location, XPOINT size, double opacity,
                REALProgressProc proc, REALobjectStruct *progress) {
  const auto narrow = [](int64_t v) {
    // Only an offset of -INT32_MIN exceeds 32 bits, and then the rectangle is
    // empty in that direction, so saturating it changes nothing.
    return static_cast<int32_t>(std::min<int64_t>(v, std::numeric_limits<int32_t>::max()));
  };
  const int64_t x = location.x, y = location.y;
  return {p.source.baseAddr,
          QTGetPixMapHandleRowBytes(p.source.pixMap),
          p.depth / 8,
          p.output.baseAddr,
          QTGetPixMapHandleRowBytes(p.output.pixMap),
          p.fill.baseAddr,
          QTGetPixMapHandleRowBytes(p.fill.pixMap),
          PixelSize(p.fill.pixMap) / 8,
          narrow(std::min<int64_t>(x + size.x, p.source.desc.width)),
          narrow(std::min<int64_t>(y + size.y, p.source.desc.height)),
          narrow(std::max<int64_t>(x, 0)),
          narrow(std::max<int64_t>(y, 0)),
          narrow(x < 0 ? -x : 0),
          narrow(y < 0 ? -y : 0),
          opacity,
          proc,
          progress,
          p.source.desc.height,
          p.fill.desc.height};
}

}  // namespace

REALpictureStruct *Blend(REALpictureStruct *src, REALpictureStruct *fillPicture, double opacity,
                         REALpictureStruct *fillMask, REALobjectStruct *location,
                         REALobjectStruct *size, REALobjectStruct *progress) {
  if (!src) return nullptr;
  if (!fillPicture) return nullptr;
  const XPOINT at = location ? ReadPoint(location) : XPOINT{0, 0};
  opacity = ClampOpacity(opacity);
  const REALProgressProc proc = GetProgressProc(progress);

  EffectPictures pictures;
  if (!OpenOutput(src, fillPicture, ColourDepth, &pictures)) return nullptr;
  const int32_t width = pictures.source.desc.width, height = pictures.source.desc.height;
  const XPOINT crop = CropSize(size, pictures.fill.desc);
  const BlendArea area = Place(pictures, at, crop, opacity, proc, progress);
  // An unmasked fill covering the whole source from its corner writes every
  // colour byte itself, so only then is the copy left out; otherwise the copy
  // and the blend are made in one pass.
  const bool coversSource = at.x == 0 && at.y == 0 && crop.x == width && crop.y == height &&
                            !fillMask;
  if (coversSource)
    BlendCode(area);
  else
    BlendCopying(area, fillMask, &crop, width);

  ReleaseInputs(&pictures);
  return FinishPictureManipulation(&pictures.output, height, proc, progress);
}

}  // namespace tinct
