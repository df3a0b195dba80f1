// Stand-in for the platform's offscreen graphics worlds: the pixel-map calls
// of abi/pixmap_abi.h, which the plug-in reaches through the dynamic linker,
// and this library's own interface below: how a host creates, inspects and
// disposes of graphics worlds, and the switches that tests use to make a call
// fail.
#pragma once

#include <cstddef>
#include <cstdint>

#include "abi/pixmap_abi.h"

extern "C" {

// Where a pixel buffer sits in memory. The guard placements put an
// inaccessible page right after the buffer's last byte, or right before its
// first, so that any access past either end faults at once.
enum TinctPlacement {
  kTinctPlaceDefault = 0,
  kTinctPlaceGuardAfter = 1,
  kTinctPlaceGuardBefore = 2,
};

// A zero-filled world of `height` rows of `rowBytes` bytes; null if the memory
// cannot be had. The caller has checked the sizes. Buffers of 2 MiB and more
// freed by TinctDisposeGWorld are kept (up to 512 MiB), cleared on a helper
// thread and reused, so that a new large world is not paid for with the first
// touch of every page.
GWorldPtr TinctNewGWorld(int32_t width, int32_t height, int16_t pixelSize, int32_t rowBytes,
                         int placement);
// A world over the caller's memory, `height` rows of `rowBytes` from `bytes`,
// neither cleared nor freed here: the caller keeps it alive while the world
// lives. For a host whose pictures already lie in memory it shares.
GWorldPtr TinctNewGWorldOver(int32_t width, int32_t height, int16_t pixelSize, int32_t rowBytes,
                             uint8_t *bytes);
void TinctDisposeGWorld(GWorldPtr world);

// The buffer, whether or not it is locked (for the host's own drawing).
uint8_t *TinctGWorldBytes(GWorldPtr world);
int32_t TinctGWorldWidth(GWorldPtr world);
int32_t TinctGWorldHeight(GWorldPtr world);

// Number of LockPixels calls on the world not yet matched by UnlockPixels.
int32_t TinctPixelLockCount(GWorldPtr world);
// While set, LockPixels on this world reports failure.
void TinctSetLockFailure(GWorldPtr world, bool fail);
// Unlocks of a pixel map that was not locked, and base-address requests on an
// unlocked one, since the library was loaded. Each is a caller's fault.
int64_t TinctPixMapMisuseCount(void);

// Waits until every freed buffer kept for reuse has been cleared, so that the
// next world that fits one takes it.
void TinctSettleBufferPool(void);
// How many bytes of freed buffers may be kept; 0 keeps none (every large
// world is then a fresh mapping).
void TinctSetBufferPoolLimit(size_t bytes);
// While set, every large world is a fresh mapping and is unmapped when
// disposed; the buffers kept so far stay kept for when it is cleared.
void TinctBypassBufferPool(bool bypass);
// The nth next LockPixels call, on whichever world, reports failure (0: none);
// the world it refused is kept for TinctLastRefusedWorld.
void TinctFailLockPixelsCall(int32_t nth);
GWorldPtr TinctLastRefusedWorld(void);
// LockPixels calls since the library was loaded.
int64_t TinctLockPixelsCallCount(void);

}  // extern "C"
