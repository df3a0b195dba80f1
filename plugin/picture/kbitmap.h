// A picture whose description and pixels are locked, and the frame around an
// effect call: progress routine lookup and the final release.
#pragma once

#include <cstdint>

#include "abi/pixmap_abi.h"
#include "abi/plugin_abi.h"
#include "plugin/frame/host_calls.h"

namespace tinct {

struct KBitmap {
  REALpictureStruct *picture;
  REALpictureDescription desc;
  uint8_t *baseAddr;
  PixMapHandle pixMap;
};

inline int16_t PixelSize(PixMapHandle pm) { return (*pm)->pixelSize; }

// Locks the picture's description and pixels. False: nothing stays locked
// (also when the host could not lock the description).
bool LockKPixels(REALpictureStruct *picture, KBitmap *out);
// The same for a description the caller has locked; on failure that
// description lock is released too.
bool LockKPixels(REALpictureStruct *picture, const REALpictureDescription *desc, KBitmap *out);
void UnlockKPixels(KBitmap *bitmap);
// The locked pixel map of a description's world, or null (nothing released).
PixMapHandle GetXPixels(const REALpictureDescription *desc);

REALProgressProc GetProgressProc(REALobjectStruct *progress);

// The progress cadence: a report after every row whose index is a multiple of 20.
inline void ReportRow(REALProgressProc proc, REALobjectStruct *progress, int32_t row,
                      int32_t total) {
  if (proc && row % 20 == 0) proc(progress, row, total);
}

// Releases the output, makes the final report (height, height), returns the picture.
REALpictureStruct *FinishPictureManipulation(KBitmap *output, int32_t height, REALProgressProc proc,
                                             REALobjectStruct *progress);
// The same finish for a picture locked without a KBitmap.
REALpictureStruct *CleanUp(REALpictureStruct *picture, PixMapHandle pixMap,
                           REALpictureDescription *desc, int32_t height, REALProgressProc proc,
                           REALobjectStruct *progress);

// Bytes to add after a row's last pixel to reach the next row's first.
inline int32_t RowSkip(int32_t rowBytes, int32_t width, int32_t pixelSize) {
  return static_cast<int32_t>(rowBytes - (int64_t{width} * pixelSize) / 8);
}

}  // namespace tinct
