// Brightness through the host: values, clamping, depths, row skips, masks,
// progress and every failure path.
#include <algorithm>
#include <atomic>
#include <thread>

#include "harness.h"

namespace tinct::test {
namespace {

class BrightnessTest : public PluginTest {
 protected:
  Picture Call(const Picture &src, int32_t value, const Picture &mask = {},
               const Object &progress = {}) {
    return host->callPicture("Brightness", {src, value, mask, progress});
  }
};

uint8_t Clamp(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

Rgb Brighten(Rgb c, int v) { return {Clamp(c.r + v), Clamp(c.g + v), Clamp(c.b + v)}; }

TEST_F(BrightnessTest, AddsAndClampsOnBothDepthsWithLongRows) {
  for (int32_t depth : {32, 24})
    for (int32_t extra : {0, 3, 13})
      for (int32_t value : {0, 1, 10, -10, 100, -100, 255, -255}) {
        SCOPED_TRACE(::testing::Message() << depth << "-bit, " << extra << " extra, value " << value);
        const int32_t w = 75, h = 5;  // vector rows and their plain tails
        Picture src = Make(w, h, depth, {.rowBytes = (depth == 32 ? 4 * w : 3 * w + 1) + extra});
        Picture out = Call(src, value);
        ASSERT_TRUE(out);
        EXPECT_EQ(out.width(), w);
        EXPECT_EQ(out.height(), h);
        EXPECT_EQ(out.depth(), depth);
        ExpectPicture(out, [&](int32_t x, int32_t y) { return Brighten(Pattern(x, y), value); });
      }
  ExpectBalanced(0);
}

TEST_F(BrightnessTest, ListedValues) {
  struct {
    uint8_t in;
    int32_t value;
    uint8_t out;
  } cases[] = {{250, 10, 255}, {100, 10, 110}, {5, -10, 0}, {0, 255, 255}, {255, -255, 0}, {77, 0, 77}};
  for (auto &c : cases) {
    Picture src = Solid(3, 2, 32, {c.in, c.in, c.in});
    Picture out = Call(src, c.value);
    ASSERT_TRUE(out);
    EXPECT_EQ(out.rgb(2, 1), (Rgb{c.out, c.out, c.out})) << int{c.in} << " + " << c.value;
  }
}

// An out-of-range value is refused before anything else: the host is not
// even asked for the progress routine.
TEST_F(BrightnessTest, RangeIsCheckedBeforeTheSource) {
  Picture src = Make(4, 4, 32);
  ProgressLog log;
  Object progress = Progress(log);
  const auto keysBefore = host->resolvedKeys().size();
  for (int32_t value : {256, -256, INT32_MAX, INT32_MIN}) {
    EXPECT_FALSE(Call(src, value, {}, progress)) << value;
    EXPECT_FALSE(Call({}, value, {}, progress)) << value;
  }
  EXPECT_FALSE(Call({}, 20, {}, progress));
  EXPECT_EQ(host->resolvedKeys().size(), keysBefore);
  EXPECT_TRUE(log.calls.empty());
  ExpectBalanced(2);
}

TEST_F(BrightnessTest, OtherDepthsAndForeignPicturesGiveNil) {
  for (int32_t depth : {1, 8, 16}) {
    Picture src = Make(4, 4, depth);
    EXPECT_FALSE(Call(src, 20)) << depth;
  }
  Picture foreign = host->newForeignPicture(4, 4, 32, 2, Pattern);
  EXPECT_FALSE(Call(foreign, 20));
  ExpectBalanced(1);
}

TEST_F(BrightnessTest, MaskWeighsEachChannel) {
  Picture src = Solid(2, 1, 32, {100, 100, 100});
  Picture mask = host->newPicture(2, 1, 32);
  mask.setRgb(0, 0, {0, 0, 128});
  mask.setRgb(1, 0, {255, 255, 255});
  Picture out = Call(src, 100, mask);
  ASSERT_TRUE(out);
  EXPECT_EQ(out.rgb(0, 0), (Rgb{199, 199, 149}));
  EXPECT_EQ(out.rgb(1, 0), (Rgb{99, 99, 99}));  // white: (255 * source) >> 8
}

TEST_F(BrightnessTest, WhiteMaskGivesScaledSourceWhateverTheValue) {
  Picture src = host->newPicture(4, 1, 24);
  const uint8_t in[] = {0, 1, 128, 255}, expect[] = {0, 0, 127, 254};
  for (int32_t x = 0; x < 4; ++x) src.setRgb(x, 0, {in[x], in[x], in[x]});
  Picture mask = Solid(4, 1, 24, {255, 255, 255});
  for (int32_t value : {-255, 0, 255}) {
    Picture out = Call(src, value, mask);
    for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(out.rgb(x, 0).g, expect[x]) << value << " at " << x;
  }
}

TEST_F(BrightnessTest, BlackMaskOfEitherDepthEqualsNoMask) {
  for (int32_t srcDepth : {32, 24})
    for (int32_t maskDepth : {32, 24}) {
      Picture src = Make(17, 9, srcDepth);
      Picture mask = host->newPicture(17, 9, maskDepth);
      Picture masked = Call(src, 37, mask), plain = Call(src, 37);
      EXPECT_TRUE(SameColours(masked, plain)) << srcDepth << " under " << maskDepth;
    }
}

// A larger mask serves each source pixel with the mask pixel of the same
// column and row.
TEST_F(BrightnessTest, WiderAndTallerMaskIsAlignedAtTheTopLeft) {
  Picture src = Make(7, 5, 32);
  Picture mask = Make(12, 9, 24);
  Picture out = Call(src, -60, mask);
  ExpectPicture(out, [&](int32_t x, int32_t y) {
    const Rgb s = Pattern(x, y), m = Pattern(x, y), e = Brighten(s, -60);
    auto weigh = [&](uint8_t ec, uint8_t mc, uint8_t sc) {
      return static_cast<uint8_t>((ec * (255 - mc) + mc * sc) >> 8);
    };
    if (!(m.r | m.g | m.b)) return e;
    return Rgb{weigh(e.r, m.r, s.r), weigh(e.g, m.g, s.g), weigh(e.b, m.b, s.b)};
  });
}

TEST_F(BrightnessTest, RejectedMaskLeavesTheOutputAsCreated) {
  Picture src = Make(10, 6, 32);
  struct {
    int32_t w, h, depth;
  } masks[] = {{9, 6, 32}, {10, 5, 32}, {10, 6, 16}, {10, 6, 8}, {10, 6, 1}, {9, 6, 24}};
  for (auto &m : masks) {
    Picture mask = Solid(m.w, m.h, m.depth, {0, 0, 0});
    ProgressLog log;
    Picture out = Call(src, 50, mask, Progress(log));
    ASSERT_TRUE(out);
    ExpectPicture(out, [](int32_t, int32_t) { return Rgb{}; });
    EXPECT_EQ(log.calls, (std::vector<std::pair<int32_t, int32_t>>{{6, 6}}));
    EXPECT_EQ(host->stats(mask), (host::PictureStats{0, 0, 1}));
  }
}

TEST_F(BrightnessTest, MaskWhosePixelsDoNotLockLeavesTheOutputAsCreated) {
  Picture src = Make(5, 5, 32);
  Picture mask = host->newPicture(5, 5, 32);
  host->failLockPixels(mask);
  Picture out = Call(src, 50, mask);
  ASSERT_TRUE(out);
  ExpectPicture(out, [](int32_t, int32_t) { return Rgb{}; });
  ExpectBalanced(3);
}

TEST_F(BrightnessTest, ProgressEveryTwentyRowsThenTheEnd) {
  for (int32_t h : {1, 19, 20, 21, 45}) {
    for (bool masked : {false, true}) {
      Picture src = Make(3, h, 32);
      Picture mask = masked ? host->newPicture(3, h, 32) : Picture();
      ProgressLog log;
      ASSERT_TRUE(Call(src, 5, mask, Progress(log)));
      EXPECT_EQ(log.calls, Cadence(h)) << h << (masked ? " masked" : "");
    }
  }
  std::vector<std::pair<int32_t, int32_t>> listed{{0, 45}, {20, 45}, {40, 45}, {45, 45}};
  EXPECT_EQ(Cadence(45), listed);
}

TEST_F(BrightnessTest, ObjectWithoutProgressRoutineGetsNoCalls) {
  Picture src = Make(6, 30, 24);
  Picture plain = Call(src, 9);
  Picture quiet = Call(src, 9, {}, host->newPlainObject());
  EXPECT_TRUE(SameColours(plain, quiet));
}

class BrightnessFaultTest : public BrightnessTest {};

TEST_F(BrightnessFaultTest, EveryFailureGivesNilWithNothingHeld) {
  Picture src = Make(8, 8, 32);
  Picture mask = host->newPicture(8, 8, 32);
  ProgressLog log;
  Object progress = Progress(log);

  host->failLockPixels(src);
  EXPECT_FALSE(Call(src, 10, mask, progress));
  host->failLockPixels(src, false);
  ExpectBalanced(3);

  host->failNewPicture();
  EXPECT_FALSE(Call(src, 10, mask, progress));
  ExpectBalanced(3);

  host->failNewPictureLock();
  EXPECT_FALSE(Call(src, 10, mask, progress));
  ExpectBalanced(3);  // the output the plug-in could not lock is gone again

  EXPECT_TRUE(log.calls.empty());
  EXPECT_TRUE(Call(src, 10, mask, progress));
}

TEST(BrightnessWithheld, HostWithoutNewPictureGivesNil) {
  Host host(TestOptions());
  host.withholdKey("newPicture");
  host.load(TINCT_PLUGIN_PATH);
  Picture src = host.newPicture(4, 4, 32);
  EXPECT_FALSE(host.callPicture("Brightness", {src, 10, nullptr, nullptr}));
  EXPECT_EQ(host.heldLocks(), "");
  EXPECT_EQ(host.liveObjects(), 1u);
}

}  // namespace
}  // namespace tinct::test

namespace tinct::test {
namespace {

// Calls on several threads at once, each on pictures of its own; the first
// calls also race to fill the plug-in's resolver caches.
TEST_F(BrightnessTest, ConcurrentCallsOnTheirOwnPictures) {
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      Picture src = host->newPicture(31, 21, t % 2 ? 24 : 32);
      src.fill(Pattern);
      ProgressLog log;
      Object progress = host->newProgressHandler(
          [&log](int32_t v, int32_t total) { log.calls.emplace_back(v, total); });
      for (int i = 0; i < 20; ++i) {
        Picture out = host->callPicture("Brightness", {src, t * 10 - 40, nullptr, progress});
        for (int32_t y = 0; y < 21; ++y)
          for (int32_t x = 0; x < 31; ++x)
            if (!(out.rgb(x, y) == Brighten(Pattern(x, y), t * 10 - 40))) ++wrong;
      }
      if (log.calls.size() != 20 * Cadence(21).size()) ++wrong;
    });
  for (auto &th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
  ExpectBalanced(0);
}

}  // namespace
}  // namespace tinct::test
