// The platform's offscreen graphics worlds and pixel-map calls, under the
// platform's own C names. The plug-in reaches them through the dynamic linker
// and platform/pixmap implements them, so any implementation with these names
// can stand behind them.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

typedef struct OpaqueGWorld *GWorldPtr;

struct Rect {
  int16_t top, left, bottom, right;
};

// Only the leading fields are part of the interface; the platform may keep
// fields of its own after them.
struct PixMap {
  void *baseAddr;
  int32_t rowBytes;
  int16_t pixelSize;
};
typedef PixMap **PixMapHandle;

PixMapHandle GetGWorldPixMap(GWorldPtr world);
bool LockPixels(PixMapHandle pm);
void UnlockPixels(PixMapHandle pm);
void *GetPixBaseAddr(PixMapHandle pm);
int32_t QTGetPixMapHandleRowBytes(PixMapHandle pm);
bool BitTst(const void *bytePtr, int32_t bitNum);
void SetRect(Rect *r, int16_t left, int16_t top, int16_t right, int16_t bottom);
void BlockMove(const void *src, void *dst, size_t count);

}  // extern "C"

static_assert(sizeof(Rect) == 8);
#if UINTPTR_MAX > 0xFFFFFFFFu  // a 32-bit build has no outside party to agree with
static_assert(offsetof(PixMap, rowBytes) == 8);
static_assert(offsetof(PixMap, pixelSize) == 12);
#endif
