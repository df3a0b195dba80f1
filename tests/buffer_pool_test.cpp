// The pixel-map stand-in's reuse of large buffers: a new world is zero-filled
// whether its buffer is fresh or was another world's, a kept buffer goes
// only to a world that it fits without much waste, and a full pool keeps the
// buffer freed last.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstring>

#include "platform/pixmap/pixmap.h"

namespace {

constexpr int32_t kWidth = 1024, kRowBytes = 4 * kWidth;

GWorldPtr Dirty(int32_t height) {
  GWorldPtr w = TinctNewGWorld(kWidth, height, 32, kRowBytes, kTinctPlaceDefault);
  if (w) std::memset(TinctGWorldBytes(w), 0xA5, size_t{kRowBytes} * static_cast<size_t>(height));
  return w;
}

bool AllZero(GWorldPtr w, int32_t height) {
  const uint8_t *bytes = TinctGWorldBytes(w);
  const size_t n = size_t{kRowBytes} * static_cast<size_t>(height);
  return std::all_of(bytes, bytes + n, [](uint8_t b) { return b == 0; });
}

TEST(BufferPool, AFreedBufferComesBackClearedToTheNextWorldOfItsSize) {
  const int32_t height = 3000;  // 12 MiB, a size no other test uses
  GWorldPtr first = Dirty(height);
  ASSERT_TRUE(first);
  const uint8_t *buffer = TinctGWorldBytes(first);
  TinctDisposeGWorld(first);
  TinctSettleBufferPool();

  GWorldPtr second = TinctNewGWorld(kWidth, height, 32, kRowBytes, kTinctPlaceDefault);
  ASSERT_TRUE(second);
  EXPECT_EQ(TinctGWorldBytes(second), buffer);
  EXPECT_TRUE(AllZero(second, height));
  TinctDisposeGWorld(second);
}

TEST(BufferPool, WorldsMadeRightAfterOthersAreFreedAreZeroFilled) {
  const int32_t height = 1500;
  for (int round = 0; round < 6; ++round) {
    GWorldPtr w = TinctNewGWorld(kWidth, height, 32, kRowBytes, kTinctPlaceDefault);
    ASSERT_TRUE(w);
    EXPECT_TRUE(AllZero(w, height)) << "round " << round;
    std::memset(TinctGWorldBytes(w), 0x5A, size_t{kRowBytes} * height);
    TinctDisposeGWorld(w);
  }
}

// Buffers of one size kept up to the pool's limit do not shut out another
// size: the buffer freed last is kept, the oldest kept one given up for it.
TEST(BufferPool, AFullPoolMakesRoomForTheBufferFreedLast) {
  constexpr int32_t kSmall = 1800, kLarge = 3800;  // 7 and 15 MiB, sizes no other test uses
  TinctSetBufferPoolLimit(size_t{40} << 20);
  GWorldPtr small[4];
  for (GWorldPtr &w : small) ASSERT_TRUE(w = Dirty(kSmall));
  for (GWorldPtr w : small) TinctDisposeGWorld(w);  // four of 8 MiB fill most of the 40
  TinctSettleBufferPool();

  GWorldPtr large = Dirty(kLarge);
  ASSERT_TRUE(large);
  const uint8_t *buffer = TinctGWorldBytes(large);
  TinctDisposeGWorld(large);
  TinctSettleBufferPool();
  // Had the buffer been unmapped, this mapping of its size would most likely
  // take its place, and the next world could not have it.
  const size_t probeSize = size_t{20} << 20;
  void *probe =
      mmap(nullptr, probeSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(probe, MAP_FAILED);
  GWorldPtr again = TinctNewGWorld(kWidth, kLarge, 32, kRowBytes, kTinctPlaceDefault);
  ASSERT_TRUE(again);
  EXPECT_EQ(TinctGWorldBytes(again), buffer);
  EXPECT_TRUE(AllZero(again, kLarge));
  TinctDisposeGWorld(again);
  munmap(probe, probeSize);
  TinctSettleBufferPool();
  TinctSetBufferPoolLimit(size_t{512} << 20);
}

TEST(BufferPool, AKeptBufferIsNotWastedOnAMuchSmallerWorld) {
  GWorldPtr large = Dirty(2048);  // 8 MiB
  ASSERT_TRUE(large);
  const uint8_t *buffer = TinctGWorldBytes(large);
  TinctDisposeGWorld(large);
  TinctSettleBufferPool();

  GWorldPtr small = TinctNewGWorld(kWidth, 600, 32, kRowBytes, kTinctPlaceDefault);  // 2.3 MiB
  ASSERT_TRUE(small);
  EXPECT_NE(TinctGWorldBytes(small), buffer);
  EXPECT_TRUE(AllZero(small, 600));
  TinctDisposeGWorld(small);
}

}  // namespace
