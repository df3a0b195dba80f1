// Bringing a picture to a wanted depth. A picture that already has it is
// handed back itself; any other is redrawn by the host into a new picture of
// that depth, so the host's drawing does the conversion and no pixel is
// touched here.
#include "plugin/effects/effects.h"
#include "plugin/frame/host_calls.h"
#include "plugin/picture/kbitmap.h"

namespace tinct {
namespace {

// The drawing rectangle holds 16-bit coordinates, and the new picture's size
// is read back from it.
constexpr int32_t kMaxDrawnSide = 32767;

template <class Qualifies>
REALpictureStruct *EnsureDepth(REALpictureStruct *src, Qualifies qualifies, int32_t targetDepth) {
  if (!src) return nullptr;
  REALpictureDescription desc{};
  // A description the host could not lock is unfilled and holds no lock.
  if (!REALLockPictureDescription(src, &desc)) return nullptr;
  // Only a pixel map's own pixel size counts; the description's depth word
  // may say anything for other kinds of picture.
  const bool pixMap = desc.pictureType == kPixMapPictureType;
  if (pixMap && qualifies(int32_t{PixelSize(GetGWorldPixMap(desc.gworld))})) {
    REALUnlockPictureDescription(src);
    KLockObject(reinterpret_cast<REALobjectStruct *>(src));
    return src;
  }
  // A larger side would wrap in the rectangle and come back at a wrong size.
  if (desc.width > kMaxDrawnSide || desc.height > kMaxDrawnSide) {
    REALUnlockPictureDescription(src);
    return nullptr;
  }
  Rect bounds;
  SetRect(&bounds, 0, 0, static_cast<int16_t>(desc.width), static_cast<int16_t>(desc.height));
  REALUnlockPictureDescription(src);

  REALpictureStruct *out = REALNewPicture(bounds.right, bounds.bottom, targetDepth);
  if (!out) return nullptr;
  REALgraphicsStruct *graphics = REALGetPictureGraphics(out);
  if (!graphics) {
    // Without a graphics object nothing can be drawn, and an empty picture
    // must not pass for the converted source.
    KUnlockObject(reinterpret_cast<REALobjectStruct *>(out));
    return nullptr;
  }
  // The selection is left in place: the host offers no way to read an earlier one back.
  REALSelectGraphics(graphics);
  REALDrawPicturePrimitive(src, &bounds, 0);
  KUnlockObject(reinterpret_cast<REALobjectStruct *>(graphics));
  return out;
}

}  // namespace

REALpictureStruct *EnsurePictureBits(REALpictureStruct *src, int32_t depth) {
  // The pixel size is sign-extended, so a depth beyond 16 bits never matches.
  return EnsureDepth(
      src, [depth](int32_t pixelSize) { return pixelSize == depth; }, depth);
}

REALpictureStruct *EnsureCompatible(REALpictureStruct *src) {
  return EnsureDepth(
      src, [](int32_t pixelSize) { return pixelSize == 24 || pixelSize == 32; }, 32);
}

}  // namespace tinct
