// One-bit masks: checking a mask against the size a kernel will walk, and
// testing one pixel's bit.
#pragma once

#include <cstdint>

#include "kbitmap.h"

namespace tinct {

// Locks the pixels of a one-bit mask at least minWidth by minHeight and
// returns its first byte, with its row length in *rowBytes and its pixel map in
// *pixMap (to be unlocked by the caller); *unused is set to 0. Null when the
// mask is too small, is not one-bit or does not lock (description or pixels);
// nothing stays locked then.
const uint8_t *PrepareMask(REALpictureStruct *mask, int32_t *rowBytes, int32_t *unused,
                           REALpictureDescription *desc, PixMapHandle *pixMap, int32_t minWidth,
                           int32_t minHeight);

// Whether column x of a mask row is set; column 0 is the top bit of the row's
// first byte. The bit test takes 16-bit column numbers, so wider rows are
// reached by moving the row pointer on by whole 32768-column (4096-byte) steps.
inline bool MaskBit(const uint8_t *row, int32_t x) {
  return BitTst(row + (x >> 15) * 4096, static_cast<int16_t>(x & 0x7FFF));
}

}  // namespace tinct
