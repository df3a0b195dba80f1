/*
 * Pairs two host locks, the description's and then the pixels', and gives them back in the
 * opposite order. Effects lock through LockKPixels, work on baseAddr and end in
 * FinishPictureManipulation, which releases the output before the last report.
 */
#include "kbitmap.h"

namespace tinct {

bool LockKPixels(REALpictureStruct *picture, KBitmap *out) {
  // A host that cannot lock the description fills nothing and holds nothing
  // to release: the picture is not usable.
  REALpictureDescription desc{};
  if (!REALLockPictureDescription(picture, &desc)) return false;
  return LockKPixels(picture, &desc, out);
}

bool LockKPixels(REALpictureStruct *picture, const REALpictureDescription *desc, KBitmap *out) {
  // These fields are filled even if the pixel lock then fails, so the return value alone tells
  // whether the bitmap may be used or unlocked.
  out->picture = picture;
  out->desc = *desc;
  out->pixMap = GetGWorldPixMap(out->desc.gworld);
  if (!LockPixels(out->pixMap)) {
    REALUnlockPictureDescription(picture);
    return false;
  }
  // Read only once the pixels are locked, since the address is dependable only while the lock
  // holds.
  out->baseAddr = static_cast<uint8_t *>(GetPixBaseAddr(out->pixMap));
  return true;
}

void UnlockKPixels(KBitmap *bitmap) {
  UnlockPixels(bitmap->pixMap);
  REALUnlockPictureDescription(bitmap->picture);
}

PixMapHandle GetXPixels(const REALpictureDescription *desc) {
  PixMapHandle pm = GetGWorldPixMap(desc->gworld);
  // On failure the description lock stays with the caller, unlike in LockKPixels.
  return LockPixels(pm) ? pm : nullptr;
}

REALProgressProc GetProgressProc(REALobjectStruct *progress) {
  if (!progress) return nullptr;
  return reinterpret_cast<REALProgressProc>(
      REALInterfaceRoutine(progress, "IProgressHandler", "OnProgress"));
}

REALpictureStruct *FinishPictureManipulation(KBitmap *output, int32_t height, REALProgressProc proc,
                                             REALobjectStruct *progress) {
  UnlockKPixels(output);
  // Completes the cadence of ReportRow: a height of 41 reports rows 0, 20 and 40, then 41 of 41
  // here.
  if (proc) proc(progress, height, height);
  return output->picture;
}

REALpictureStruct *CleanUp(REALpictureStruct *picture, PixMapHandle pixMap,
                           REALpictureDescription * /*desc*/, int32_t height, REALProgressProc proc,
                           REALobjectStruct *progress) {
  UnlockPixels(pixMap);
  REALUnlockPictureDescription(picture);
  if (proc) proc(progress, height, height);
  return picture;
}

}  // namespace tinct
