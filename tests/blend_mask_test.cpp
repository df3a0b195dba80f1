// Blend under a fill mask: 32-bit weights, one-bit selection, alignment with
// the fill picture, masks that are not applied, and addressing of rows that
// lie far into large pictures.
#include <string>
#include <utility>
#include <vector>

#include "blend_fixture.h"

namespace tinct::test {
namespace {

using Calls = std::vector<std::pair<int32_t, int32_t>>;

const PictureOptions kGuarded{0, kTinctPlaceGuardAfter};

// A mask whose pixels are on (full blend) where `on(u, v)` holds and off
// elsewhere: red 0 or 255 for 32 bits (green and blue the opposite, since only
// red counts), black or white for one bit.
Picture MaskOf(Host &host, int32_t width, int32_t height, int32_t depth,
               const std::function<bool(int32_t, int32_t)> &on, PictureOptions options = kGuarded) {
  Picture m = host.newPicture(width, height, depth, options);
  if (m)
    m.fill([&](int32_t u, int32_t v) {
      if (depth != 32) return on(u, v) ? Rgb{0, 0, 0} : Rgb{255, 255, 255};
      return on(u, v) ? Rgb{0, 255, 255} : Rgb{255, 0, 0};
    });
  return m;
}

TEST_F(BlendTest, ThirtyTwoBitMaskWeightsByItsRedByte) {
  struct Case {
    double opacity;
    uint8_t red;
    Rgb expected;
  };
  // Source (200, 0, 255), fill (100, 100, 100); green and blue of the mask
  // are 255 - red.
  const Case cases[] = {
      {1.0, 0, {100, 100, 100}}, {1.0, 1, {100, 99, 100}},  {1.0, 128, {149, 49, 177}},
      {1.0, 254, {198, 0, 253}}, {1.0, 255, {200, 0, 255}}, {0.5, 128, {174, 24, 215}},
      {0.0, 128, {199, 0, 254}},
  };
  const Picture src = Solid(4, 3, 32, {200, 0, 255});
  const Picture fill = Solid(4, 3, 32, {100, 100, 100});
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "opacity " << c.opacity << ", red " << int{c.red});
    const auto other = static_cast<uint8_t>(255 - c.red);
    const Picture mask = Solid(4, 3, 32, {c.red, other, other});
    EXPECT_TRUE(
        Matches(Blend(src, fill, c.opacity, mask), [&](int32_t, int32_t) { return c.expected; }));
  }
}

// The mask lies on the fill picture: mask pixel (u, v) governs the source
// pixel under fill pixel (u, v), wherever the fill is placed.
TEST_F(BlendTest, MaskFollowsTheFillPicture) {
  struct Case {
    XY location, maskPixel, sourcePixel;
  };
  const Case cases[] = {
      {{10, 10}, {0, 0}, {10, 10}},
      {{-5, 0}, {5, 0}, {0, 0}},
      {{-9, -3}, {12, 4}, {3, 1}},
      {{31, 20}, {8, 9}, {39, 29}},
  };
  const Picture src = Make(40, 30, 32);
  const Picture fill = MakeFill(20, 15, 32);
  for (const int depth : {32, 1}) {
    for (const auto &c : cases) {
      SCOPED_TRACE(testing::Message() << depth << "-bit mask, fill at (" << c.location.x << ", "
                                      << c.location.y << ")");
      const Picture mask = MaskOf(*host, 20, 15, depth, [&](int32_t u, int32_t v) {
        return u == c.maskPixel.x && v == c.maskPixel.y;
      });
      const Picture out = Blend(src, fill, 1.0, mask, host->newPoint(c.location.x, c.location.y));
      EXPECT_TRUE(Matches(out, [&](int32_t x, int32_t y) {
        return x == c.sourcePixel.x && y == c.sourcePixel.y ? fill.rgb(c.maskPixel.x, c.maskPixel.y)
                                                            : src.rgb(x, y);
      }));
    }
  }
}

TEST_F(BlendTest, OneBitMaskSelectsPixelsBitByBit) {
  const auto on = [](int32_t u, int32_t v) { return (u * 3 + v) % 5 == 0 || u == 20; };
  const XY locations[] = {{-3, -2}, {7, 5}, {0, 0}};
  for (const int depth : {32, 24}) {
    const Picture src = Make(27, 19, depth);
    const Picture fill = MakeFill(21, 13, depth);
    const Picture mask = MaskOf(*host, 21, 13, 1, on);
    for (const XY at : locations) {
      SCOPED_TRACE(testing::Message() << depth << "-bit, fill at (" << at.x << ", " << at.y << ")");
      const Picture out = Blend(src, fill, 1.0, mask, host->newPoint(at.x, at.y));
      EXPECT_TRUE(Matches(out, Placed(src, fill, at, {at.x, at.y, at.x + 21, at.y + 13}, on)));
    }
  }
}

// Masks that are on everywhere give the unmasked blend, masks that are off
// everywhere a copy of the source; both walk the rectangle and report alike.
TEST_F(BlendTest, UniformMasksGiveTheUnmaskedBlendOrTheSource) {
  const Picture src = Make(30, 45, 32);
  const Picture fill = MakeFill(24, 41, 32);
  const Object at = host->newPoint(3, 2);
  ProgressLog plainLog;
  const Picture unmasked = Blend(src, fill, 0.6, nullptr, at, nullptr, Progress(plainLog));
  ASSERT_TRUE(unmasked);
  ASSERT_EQ(plainLog.calls, (Calls{{20, 43}, {40, 43}, {45, 45}}));
  const struct {
    const char *name;
    Picture mask;
    bool blends;
  } cases[] = {
      {"32-bit black", Solid(24, 41, 32, {0, 0, 0}), true},
      {"32-bit red 0", MaskOf(*host, 24, 41, 32, [](int32_t, int32_t) { return true; }), true},
      {"32-bit red 255", MaskOf(*host, 24, 41, 32, [](int32_t, int32_t) { return false; }), false},
      {"32-bit white", Solid(24, 41, 32, {255, 255, 255}), false},
      {"one-bit black", Solid(24, 41, 1, {0, 0, 0}), true},
      {"one-bit white", Solid(24, 41, 1, {255, 255, 255}), false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ProgressLog log;
    const Picture out = Blend(src, fill, 0.6, c.mask, at, nullptr, Progress(log));
    EXPECT_TRUE(SameColours(out, c.blends ? unmasked : src));
    EXPECT_EQ(log.calls, plainLog.calls);
  }
}

// A mask is measured against the cropped size of the fill (here 10 x 8, fill
// 30 x 20 at (2, 0)); a mask not applied leaves the copy of the source and
// the kernel reports nothing.
TEST_F(BlendTest, AppliesOnlyThirtyTwoAndOneBitMasksCoveringTheCroppedSize) {
  const auto all = [](int32_t, int32_t) { return true; };
  const Picture src = Make(40, 30, 32);
  const Picture fill = MakeFill(30, 20, 32);
  Picture unlockable32 = MaskOf(*host, 10, 8, 32, all);
  Picture unlockable1 = MaskOf(*host, 10, 8, 1, all);
  host->failLockPixels(unlockable32);
  host->failLockPixels(unlockable1);
  const struct {
    const char *name;
    Picture mask;
    bool applied;
  } cases[] = {
      {"32-bit, exactly the size", MaskOf(*host, 10, 8, 32, all), true},
      {"32-bit, the fill's size", MaskOf(*host, 30, 20, 32, all), true},
      {"one-bit, exactly the size", MaskOf(*host, 10, 8, 1, all), true},
      {"one-bit, wider rows", MaskOf(*host, 10, 8, 1, all, {64, kTinctPlaceGuardAfter}), true},
      {"32-bit, a column short", MaskOf(*host, 9, 8, 32, all), false},
      {"32-bit, a row short", MaskOf(*host, 10, 7, 32, all), false},
      {"one-bit, a column short", MaskOf(*host, 9, 8, 1, all), false},
      {"one-bit, a row short", MaskOf(*host, 10, 7, 1, all), false},
      {"24-bit", Solid(30, 20, 24, {0, 0, 0}), false},
      {"16-bit", Solid(30, 20, 16, {0, 0, 0}), false},
      {"8-bit", Solid(30, 20, 8, {0, 0, 0}), false},
      {"32-bit, pixels do not lock", unlockable32, false},
      {"one-bit, pixels do not lock", unlockable1, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ProgressLog log;
    const Picture out =
        Blend(src, fill, 1.0, c.mask, host->newPoint(2, 0), host->newPoint(10, 8), Progress(log));
    if (c.applied) {
      EXPECT_TRUE(Matches(out, Placed(src, fill, {2, 0}, {2, 0, 12, 8})));
      EXPECT_EQ(log.calls, (Calls{{0, 8}, {30, 30}}));
    } else {
      EXPECT_TRUE(SameColours(out, src));
      EXPECT_EQ(log.calls, (Calls{{30, 30}}));
    }
    const host::PictureStats held = host->stats(c.mask);
    EXPECT_EQ(held.descriptionLocks, 0);
    EXPECT_EQ(held.pixelLocks, 0);
  }
  host->failLockPixels(unlockable32, false);
  host->failLockPixels(unlockable1, false);
}

// Rows that start more than 2 GiB into a picture. Each case makes one of the
// pictures ten rows of 256 MiB; only the pages it touches are ever backed.
// Odd rows blend at opacity 0.5 (under a mask where one is given), even rows
// keep the source, so a row taken from the wrong place shows.
TEST_F(BlendTest, AddressesRowsBeyondTwoGigabytes) {
  constexpr int32_t kHugeRowBytes = 0x0FFFFFF0;
  enum Huge { Source, Fill, Mask32, Mask1 };
  const auto odd = [](int32_t, int32_t v) { return v % 2 == 1; };
  for (const Huge huge : {Source, Fill, Mask32, Mask1}) {
    SCOPED_TRACE(testing::Message() << "huge picture #" << int{huge});
    const auto rows = [&](Huge which) {
      return huge == which ? PictureOptions{kHugeRowBytes, {}} : PictureOptions{};
    };
    const Picture src = host->newPicture(1, 10, 32, rows(Source));
    const Picture fill = host->newPicture(1, 10, 32, rows(Fill));
    if (!src || !fill) GTEST_SKIP() << "no room for a 2.7 GB picture here";
    src.fill([](int32_t, int32_t y) { return Rgb{static_cast<uint8_t>(10 + 20 * y), 0, 200}; });
    fill.fill([](int32_t, int32_t y) { return Rgb{0, static_cast<uint8_t>(10 + 20 * y), 100}; });
    Picture mask;
    if (huge == Mask32 || huge == Mask1) {
      mask = MaskOf(*host, 1, 10, huge == Mask32 ? 32 : 1, odd, rows(huge));
      if (!mask) GTEST_SKIP() << "no room for a 2.7 GB picture here";
    }
    const Picture out = Blend(src, fill, 0.5, mask);
    EXPECT_TRUE(Matches(out, [&](int32_t, int32_t y) {
      const auto half = static_cast<uint8_t>(5 + 10 * y);
      const bool blended = !mask || y % 2 == 1;
      return blended ? Rgb{half, half, 150} : src.rgb(0, y);
    }));
  }
}

}  // namespace
}  // namespace tinct::test
