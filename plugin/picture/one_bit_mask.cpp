/*
 * Vets a mask in stages (description, size, pixel lock, depth), each failing stage releasing what
 * earlier ones locked.
 */
#include "one_bit_mask.h"

namespace tinct {

const uint8_t *PrepareMask(REALpictureStruct *mask, int32_t *rowBytes, int32_t *unused,
                           REALpictureDescription *desc, PixMapHandle *pixMap, int32_t minWidth,
                           int32_t minHeight) {
  *desc = {};
  if (!REALLockPictureDescription(mask, desc)) return nullptr;  // nothing to release
  // Equality passes: with a 100 by 50 minimum, 100 by 50 is accepted and 99 by 80 refused.
  if (desc->width < minWidth || desc->height < minHeight) {
    REALUnlockPictureDescription(mask);
    return nullptr;
  }
  *pixMap = GetGWorldPixMap(desc->gworld);
  if (!LockPixels(*pixMap)) {
    REALUnlockPictureDescription(mask);
    return nullptr;
  }
  if (PixelSize(*pixMap) != 1) {
    UnlockPixels(*pixMap);
    REALUnlockPictureDescription(mask);
    return nullptr;
  }
  *unused = 0;
  *rowBytes = QTGetPixMapHandleRowBytes(*pixMap);
  // Released on success too, so the pixel lock is all the caller has to undo.
  REALUnlockPictureDescription(mask);
  return static_cast<const uint8_t *>(GetPixBaseAddr(*pixMap));
}

}  // namespace tinct
