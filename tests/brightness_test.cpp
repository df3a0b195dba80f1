// Brightness through the host: values, clamping, masks, progress and locks.
// Pictures are wide enough that the vector rows and the plain row ends both
// take part.
#include "harness.h"

namespace tinct::test {
namespace {

class BrightnessTest : public PluginTest {};

constexpr int32_t kWide = 75;

struct Sum {
  uint8_t source;
  int32_t value;
  uint8_t expected;
};

TEST_F(BrightnessTest, AddsAndClampsEveryChannelAtBothDepths) {
  const Sum sums[] = {{250, 10, 255}, {100, 10, 110}, {5, -10, 0},  {0, 255, 255},
                      {255, -255, 0}, {77, 0, 77},    {128, -1, 127}, {254, 1, 255}};
  for (int32_t depth : {24, 32})
    for (const Sum &s : sums) {
      SCOPED_TRACE(testing::Message() << "depth " << depth << ", " << int{s.source} << " + "
                                      << s.value);
      Picture src = Solid(kWide, 3, depth, {s.source, s.source, s.source});
      Picture out = host->callPicture("Brightness", {src, s.value, nullptr, nullptr});
      ASSERT_TRUE(out);
      EXPECT_EQ(out.depth(), depth);
      EXPECT_TRUE(SameColours(out, Solid(kWide, 3, depth, {s.expected, s.expected, s.expected})));
    }
}

TEST_F(BrightnessTest, ExtremesAndZeroOnAPattern) {
  for (int32_t depth : {24, 32}) {
    Picture src = Make(kWide, 5, depth);
    EXPECT_TRUE(SameColours(host->callPicture("Brightness", {src, 0, nullptr, nullptr}), src));
    EXPECT_TRUE(SameColours(host->callPicture("Brightness", {src, 255, nullptr, nullptr}),
                            Solid(kWide, 5, depth, {255, 255, 255})));
    EXPECT_TRUE(SameColours(host->callPicture("Brightness", {src, -255, nullptr, nullptr}),
                            Solid(kWide, 5, depth, {0, 0, 0})));
  }
}

TEST_F(BrightnessTest, LeavesByteZeroAsTheHostMadeItAndTheSourceAlone) {
  Picture src = Make(kWide, 4, 32);
  Picture out = host->callPicture("Brightness", {src, 40, nullptr, nullptr});
  ASSERT_TRUE(out);
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < kWide; ++x) {
      EXPECT_EQ(out.row(y)[4 * x], 0) << x << ", " << y;
      EXPECT_EQ(src.row(y)[4 * x], 0xA5);
      EXPECT_EQ(src.rgb(x, y), Pattern(x, y));
    }
}

TEST_F(BrightnessTest, RefusesOutOfRangeValuesNilAndOtherDepths) {
  Picture src = Make(8, 8, 32);
  EXPECT_FALSE(host->callPicture("Brightness", {src, 256, nullptr, nullptr}));
  EXPECT_FALSE(host->callPicture("Brightness", {src, -256, nullptr, nullptr}));
  EXPECT_FALSE(host->callPicture("Brightness", {nullptr, 10, nullptr, nullptr}));
  for (int32_t depth : {1, 8, 16})
    EXPECT_FALSE(host->callPicture("Brightness", {Make(8, 8, depth), 10, nullptr, nullptr}))
        << depth;
  ExpectBalanced(1);
}

TEST_F(BrightnessTest, FailuresReleaseEveryLock) {
  Picture src = Make(8, 8, 32);
  host->failNewPicture();
  EXPECT_FALSE(host->callPicture("Brightness", {src, 10, nullptr, nullptr}));
  host->failLockPixels(src);
  EXPECT_FALSE(host->callPicture("Brightness", {src, 10, nullptr, nullptr}));
  host->failLockPixels(src, false);
  ExpectBalanced(1);
}

TEST_F(BrightnessTest, MaskWeighsEachChannelBackTowardTheSource) {
  for (int32_t depth : {24, 32})
    for (int32_t maskDepth : {24, 32}) {
      SCOPED_TRACE(testing::Message() << "depth " << depth << ", mask " << maskDepth);
      Picture src = Make(kWide, 3, depth);
      Picture black = Solid(kWide, 3, maskDepth, {0, 0, 0});
      EXPECT_TRUE(SameColours(host->callPicture("Brightness", {src, 60, black, nullptr}),
                              host->callPicture("Brightness", {src, 60, nullptr, nullptr})));

      // White gives (255 * source) >> 8 whatever the value.
      Picture white = Solid(kWide, 3, maskDepth, {255, 255, 255});
      Picture out = host->callPicture("Brightness", {src, -200, white, nullptr});
      ASSERT_TRUE(out);
      for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < kWide; ++x) {
          const Rgb s = src.rgb(x, y);
          ASSERT_EQ(out.rgb(x, y), (Rgb{static_cast<uint8_t>(255 * s.r >> 8),
                                        static_cast<uint8_t>(255 * s.g >> 8),
                                        static_cast<uint8_t>(255 * s.b >> 8)}));
        }

      Picture grey = Solid(kWide, 2, depth, {100, 100, 100});
      Picture blue = Solid(kWide, 2, maskDepth, {0, 0, 128});
      EXPECT_TRUE(SameColours(host->callPicture("Brightness", {grey, 100, blue, nullptr}),
                              Solid(kWide, 2, depth, {199, 199, 149})));
    }
}

TEST_F(BrightnessTest, MaskWiderThanTheSourceIsReadRowByRowFromItsStart) {
  Picture src = Solid(40, 3, 32, {10, 20, 30});
  Picture mask = Solid(90, 4, 32, {0, 0, 0});
  for (int32_t x = 0; x < 90; ++x) mask.setRgb(x, 1, {255, 255, 255});
  Picture out = host->callPicture("Brightness", {src, 50, mask, nullptr});
  ASSERT_TRUE(out);
  for (int32_t x = 0; x < 40; ++x) {
    EXPECT_EQ(out.rgb(x, 0), (Rgb{60, 70, 80}));
    EXPECT_EQ(out.rgb(x, 1), (Rgb{9, 19, 29}));
    EXPECT_EQ(out.rgb(x, 2), (Rgb{60, 70, 80}));
  }
}

TEST_F(BrightnessTest, RejectedMaskGivesTheUntouchedOutputAndOnlyTheFinalReport) {
  Picture src = Make(kWide, 30, 32);
  struct Reject {
    int32_t width, height, depth;
  };
  for (const Reject &r : {Reject{kWide - 1, 30, 32}, Reject{kWide, 29, 24}, Reject{kWide, 30, 16}}) {
    SCOPED_TRACE(testing::Message() << r.width << "x" << r.height << "x" << r.depth);
    ProgressLog log;
    Object progress = Progress(log);
    Picture out = host->callPicture(
        "Brightness", {src, 30, Solid(r.width, r.height, r.depth, {0, 0, 0}), progress});
    ASSERT_TRUE(out);
    EXPECT_TRUE(SameColours(out, Solid(kWide, 30, 32, {0, 0, 0})));
    EXPECT_EQ(log.calls, (std::vector<std::pair<int32_t, int32_t>>{{30, 30}}));
  }
  EXPECT_EQ(host->heldLocks(), "");
}

TEST_F(BrightnessTest, MaskWhosePixelsDoNotLockLeavesTheOutputUntouched) {
  Picture src = Make(kWide, 3, 24);
  Picture mask = Solid(kWide, 3, 32, {0, 0, 0});
  host->failLockPixels(mask);
  Picture out = host->callPicture("Brightness", {src, 30, mask, nullptr});
  ASSERT_TRUE(out);
  EXPECT_TRUE(SameColours(out, Solid(kWide, 3, 24, {0, 0, 0})));
  host->failLockPixels(mask, false);
  EXPECT_EQ(host->heldLocks(), "");
}

TEST_F(BrightnessTest, ReportsProgressEveryTwentyRowsPlainAndMasked) {
  for (int32_t height : {1, 20, 45}) {
    ProgressLog plain, masked;
    Picture src = Make(kWide, height, 32);
    EXPECT_TRUE(host->callPicture("Brightness", {src, 5, nullptr, Progress(plain)}));
    EXPECT_TRUE(host->callPicture(
        "Brightness", {src, 5, Solid(kWide, height, 24, {1, 2, 3}), Progress(masked)}));
    EXPECT_EQ(plain.calls, Cadence(height)) << height;
    EXPECT_EQ(masked.calls, Cadence(height)) << height;
  }
}

}  // namespace
}  // namespace tinct::test
