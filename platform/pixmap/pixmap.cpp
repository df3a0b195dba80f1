#include "platform/pixmap/pixmap.h"

#include "buffer_pool.h"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// A world's pixel map is reached through a handle: a pointer to the world's
// master pointer, which is the world's first member, so the handle and the
// world share one address.
struct GWorld {
  PixMap *master;
  PixMap pixMap;
  int32_t width;
  int32_t height;
  std::atomic<int32_t> locks{0};
  std::atomic<bool> failLock{false};
  void *mapping;       // what to free: an mmap'ed region, a calloc'ed block, or null
  size_t mappingSize;  // 0 for calloc'ed blocks
  size_t pooledBody;   // for a buffer the pool may keep, its length; else 0
};

std::atomic<int64_t> gMisuse{0};
std::atomic<int64_t> gLockCalls{0};
std::atomic<int32_t> gFailLockIn{0};
std::atomic<GWorldPtr> gLastRefused{nullptr};

// Counts the injected failure down; true for the call that is to fail.
bool RefuseThisLock() {
  int32_t n = gFailLockIn.load(std::memory_order_relaxed);
  while (n > 0 && !gFailLockIn.compare_exchange_weak(n, n - 1, std::memory_order_relaxed)) {
  }
  return n == 1;
}

constexpr size_t kHugePage = size_t{2} << 20;
constexpr size_t kSmallBuffer = kHugePage;

GWorld *FromWorld(GWorldPtr world) { return reinterpret_cast<GWorld *>(world); }
GWorld *FromHandle(PixMapHandle pm) { return reinterpret_cast<GWorld *>(pm); }

size_t PageSize() {
  static const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  return page;
}

size_t RoundUp(size_t n, size_t to) { return (n + to - 1) / to * to; }

// Large buffers are aligned to huge pages but not advised to use them: on a
// virtual machine that hands free memory back to its host, the first touch
// of fresh huge pages took from 13 to 230 ms per 64 MiB between identical
// runs, of 4 KiB pages 35 to 45 ms every time. A fresh mapping is populated
// when it is made: one call that faults every page in costs about two thirds
// of faulting them one by one as the kernel's rows first write them.
// Buffers of a huge page or more come from the pool of cleared ones when it
// has one that fits, which costs no first touch at all.
bool AllocateDefault(GWorld *gw, size_t bytes) {
  if (bytes < kSmallBuffer) {
    void *block = std::calloc(bytes ? bytes : 1, 1);
    if (!block) return false;
    gw->mapping = block;
    gw->mappingSize = 0;
    gw->pixMap.baseAddr = block;
    return true;
  }
  const size_t body = RoundUp(bytes, kHugePage);
  tinct::pixmap::Mapping reused;
  if (body >= tinct::pixmap::kPooledMinimum && tinct::pixmap::TakeCleared(body, &reused)) {
    gw->mapping = reused.region;
    gw->mappingSize = reused.size;
    gw->pooledBody = reused.body;
    gw->pixMap.baseAddr = reused.base;
    return true;
  }
  size_t size = body + kHugePage;
  void *region = mmap(nullptr, size, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  if (region == MAP_FAILED) return false;
  auto addr = reinterpret_cast<uintptr_t>(region);
  uintptr_t aligned = RoundUp(addr, kHugePage);
  gw->mapping = region;
  gw->mappingSize = size;
  gw->pooledBody = body >= tinct::pixmap::kPooledMinimum ? body : 0;
  gw->pixMap.baseAddr = reinterpret_cast<void *>(aligned);
  return true;
}

bool AllocateGuarded(GWorld *gw, size_t bytes, bool guardAfter) {
  const size_t page = PageSize();
  const size_t body = RoundUp(bytes ? bytes : 1, page);
  const size_t size = body + page;
  void *region = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (region == MAP_FAILED) return false;
  auto *base = static_cast<uint8_t *>(region);
  uint8_t *guard = guardAfter ? base + body : base;
  if (mprotect(guard, page, PROT_NONE) != 0) {
    munmap(region, size);
    return false;
  }
  gw->mapping = region;
  gw->mappingSize = size;
  gw->pixMap.baseAddr = guardAfter ? base + body - bytes : base + page;
  return true;
}

}  // namespace

extern "C" {

PixMapHandle GetGWorldPixMap(GWorldPtr world) {
  if (!world) return nullptr;
  return &FromWorld(world)->master;
}

bool LockPixels(PixMapHandle pm) {
  gLockCalls.fetch_add(1, std::memory_order_relaxed);
  if (RefuseThisLock()) {
    gLastRefused.store(reinterpret_cast<GWorldPtr>(pm), std::memory_order_relaxed);
    return false;
  }
  if (!pm) return false;
  GWorld *gw = FromHandle(pm);
  if (gw->failLock.load(std::memory_order_relaxed)) return false;
  gw->locks.fetch_add(1, std::memory_order_relaxed);
  return true;
}

void UnlockPixels(PixMapHandle pm) {
  if (!pm) {
    gMisuse.fetch_add(1);
    return;
  }
  GWorld *gw = FromHandle(pm);
  int32_t before = gw->locks.load(std::memory_order_relaxed);
  do {
    if (before <= 0) {
      gMisuse.fetch_add(1);
      return;
    }
  } while (!gw->locks.compare_exchange_weak(before, before - 1, std::memory_order_relaxed));
}

void *GetPixBaseAddr(PixMapHandle pm) {
  if (!pm) return nullptr;
  GWorld *gw = FromHandle(pm);
  if (gw->locks.load(std::memory_order_relaxed) <= 0) {
    gMisuse.fetch_add(1);
    return nullptr;
  }
  return gw->pixMap.baseAddr;
}

int32_t QTGetPixMapHandleRowBytes(PixMapHandle pm) { return pm ? (*pm)->rowBytes : 0; }

bool BitTst(const void *bytePtr, int32_t bitNum) {
  const auto *bytes = static_cast<const uint8_t *>(bytePtr);
  return (bytes[bitNum >> 3] & (0x80u >> (bitNum & 7))) != 0;
}

void SetRect(Rect *r, int16_t left, int16_t top, int16_t right, int16_t bottom) {
  r->left = left;
  r->top = top;
  r->right = right;
  r->bottom = bottom;
}

void BlockMove(const void *src, void *dst, size_t count) { std::memmove(dst, src, count); }

namespace {
GWorld *NewWorld(int32_t width, int32_t height, int16_t pixelSize, int32_t rowBytes) {
  if (width < 0 || height < 0 || rowBytes < 0) return nullptr;
  auto *gw = new (std::nothrow) GWorld;
  if (!gw) return nullptr;
  gw->master = &gw->pixMap;
  gw->pooledBody = 0;
  gw->mapping = nullptr;
  gw->mappingSize = 0;
  gw->pixMap.rowBytes = rowBytes;
  gw->pixMap.pixelSize = pixelSize;
  gw->width = width;
  gw->height = height;
  return gw;
}
}  // namespace

GWorldPtr TinctNewGWorldOver(int32_t width, int32_t height, int16_t pixelSize, int32_t rowBytes,
                             uint8_t *bytes) {
  if (!bytes) return nullptr;
  GWorld *gw = NewWorld(width, height, pixelSize, rowBytes);
  if (!gw) return nullptr;
  gw->pixMap.baseAddr = bytes;  // nothing to free: the mapping stays null
  return reinterpret_cast<GWorldPtr>(gw);
}

GWorldPtr TinctNewGWorld(int32_t width, int32_t height, int16_t pixelSize, int32_t rowBytes,
                         int placement) {
  GWorld *gw = NewWorld(width, height, pixelSize, rowBytes);
  if (!gw) return nullptr;
  const size_t bytes = static_cast<size_t>(height) * static_cast<size_t>(rowBytes);
  const bool ok = placement == kTinctPlaceDefault
                      ? AllocateDefault(gw, bytes)
                      : AllocateGuarded(gw, bytes, placement == kTinctPlaceGuardAfter);
  if (!ok) {
    delete gw;
    return nullptr;
  }
  return reinterpret_cast<GWorldPtr>(gw);
}

void TinctDisposeGWorld(GWorldPtr world) {
  if (!world) return;
  GWorld *gw = FromWorld(world);
  if (gw->pooledBody)
    tinct::pixmap::GiveBack({gw->mapping, gw->mappingSize,
                             static_cast<uint8_t *>(gw->pixMap.baseAddr), gw->pooledBody});
  else if (gw->mappingSize)
    munmap(gw->mapping, gw->mappingSize);
  else
    std::free(gw->mapping);  // null for a world over the caller's memory
  delete gw;
}

uint8_t *TinctGWorldBytes(GWorldPtr world) {
  return world ? static_cast<uint8_t *>(FromWorld(world)->pixMap.baseAddr) : nullptr;
}
int32_t TinctGWorldWidth(GWorldPtr world) { return world ? FromWorld(world)->width : 0; }
int32_t TinctGWorldHeight(GWorldPtr world) { return world ? FromWorld(world)->height : 0; }

int32_t TinctPixelLockCount(GWorldPtr world) {
  return world ? FromWorld(world)->locks.load(std::memory_order_relaxed) : 0;
}

void TinctSetLockFailure(GWorldPtr world, bool fail) {
  if (world) FromWorld(world)->failLock.store(fail, std::memory_order_relaxed);
}

int64_t TinctPixMapMisuseCount(void) { return gMisuse.load(); }

void TinctSettleBufferPool(void) { tinct::pixmap::Settle(); }
void TinctSetBufferPoolLimit(size_t bytes) { tinct::pixmap::SetLimit(bytes); }
void TinctBypassBufferPool(bool bypass) { tinct::pixmap::Bypass(bypass); }
void TinctFailLockPixelsCall(int32_t nth) {
  gLastRefused.store(nullptr);
  gFailLockIn.store(nth > 0 ? nth : 0);
}
GWorldPtr TinctLastRefusedWorld(void) { return gLastRefused.load(std::memory_order_relaxed); }
int64_t TinctLockPixelsCallCount(void) { return gLockCalls.load(std::memory_order_relaxed); }

}  // extern "C"
