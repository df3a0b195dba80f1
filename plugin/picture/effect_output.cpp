#include "effect_output.h"

namespace tinct {

void ReleaseInputs(EffectPictures *pictures) {
  if (pictures->hasFill) UnlockKPixels(&pictures->fill);
  UnlockKPixels(&pictures->source);
}

bool OpenOutput(REALpictureStruct *src, REALpictureStruct *fill, DepthRule accepts,
                EffectPictures *pictures) {
  pictures->hasFill = fill != nullptr;
  if (!LockKPixels(src, &pictures->source)) return false;
  if (fill && !LockKPixels(fill, &pictures->fill)) {
    UnlockKPixels(&pictures->source);
    return false;
  }
  const int16_t depth = PixelSize(pictures->source.pixMap);
  pictures->depth = depth;
  if (!accepts(depth) || (fill && PixelSize(pictures->fill.pixMap) != depth)) {
    ReleaseInputs(pictures);
    return false;
  }
  const int32_t width = pictures->source.desc.width, height = pictures->source.desc.height;
  REALpictureStruct *out = REALNewPicture(width, height, depth);
  if (!out) {
    ReleaseInputs(pictures);
    return false;
  }
  // A picture the host has just made should lock, as it was asked for; if it
  // does not, the call fails cleanly rather than writing through a null
  // address or past the output's rows.
  KBitmap &output = pictures->output;
  const bool locked = LockKPixels(out, &output);
  if (locked && PixelSize(output.pixMap) == depth && output.desc.width >= width &&
      output.desc.height >= height)
    return true;
  if (locked) UnlockKPixels(&output);
  KUnlockObject(reinterpret_cast<REALobjectStruct *>(out));
  ReleaseInputs(pictures);
  return false;
}

}  // namespace tinct
