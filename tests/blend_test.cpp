// Blend without a fill mask: placement and clipping, opacity, the copy of the
// source, both Point layouts, progress, and the calls that return nil.
#include <cmath>
#include <limits>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "blend_fixture.h"

namespace tinct::test {
namespace {

// The ends of a Point's coordinate range, where 32-bit sums and differences stop fitting: kMax +
// 30 is too large for int32_t, and so is 0 - kMin, the fill column that would lie under source
// column 0.
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

using Calls = std::vector<std::pair<int32_t, int32_t>>;

// Every picture sits against a guard page, after or before its buffer, so a
// read or write outside any of them faults.
class BlendPlacementTest : public BlendTest,
                           public ::testing::WithParamInterface<std::tuple<TinctPlacement, int>> {
 protected:
  host::Options HostOptions() override {
    host::Options o;
    // Set for the host as a whole, so that the picture Blend has the host make is guarded as well
    // as the source and the fill.
    o.placement = std::get<0>(GetParam());
    return o;
  }
  int32_t Depth() const { return std::get<1>(GetParam()); }
};

// An empty `location` or `size` is passed as nil. `area` is already clipped to the source, while
// `corner` is not and may lie outside it: the source pixel (x, y) inside `area` must show fill
// pixel (x - corner.x, y - corner.y).
struct PlacementCase {
  const char *name;
  std::optional<XY> location;
  std::optional<XY> size;
  Area area;  // expected blend rectangle
  XY corner;  // where fill pixel (0, 0) lies
};

// For a fill at (-10, -5) the far edges are -10 + 30 = 20 and -5 + 20 = 15, and source pixel (0,
// 0) shows fill pixel (10, 5). A negative crop value means the fill's own extent, so (-7, 3) at
// (5, 5) covers columns 5 to 34 and rows 5 to 7, whereas a zero leaves nothing to blend. In "sums
// past the highest" the right edge would be kMax + 15, which must not wrap round to a negative
// column.
TEST_P(BlendPlacementTest, PlacesAndClipsTheFillOnTheSource) {
  // A 100 x 100 source and a 30 x 20 fill.
  const PlacementCase cases[] = {
      {"negative location", XY{-10, -5}, {}, {0, 0, 20, 15}, {-10, -5}},
      {"past the far corner", XY{90, 95}, {}, {90, 95, 100, 100}, {90, 95}},
      {"wholly right", XY{100, 0}, {}, kNowhere, {100, 0}},
      {"wholly left", XY{-30, 0}, {}, kNowhere, {-30, 0}},
      {"wholly below", XY{0, 100}, {}, kNowhere, {0, 100}},
      {"wholly above", XY{0, -20}, {}, kNowhere, {0, -20}},
      {"nil location", {}, XY{10, 4}, {0, 0, 10, 4}, {0, 0}},
      {"cropped", XY{5, 5}, XY{10, 10}, {5, 5, 15, 15}, {5, 5}},
      {"crop beyond the fill", XY{5, 5}, XY{50, -1}, {5, 5, 35, 25}, {5, 5}},
      {"negative crop width", XY{5, 5}, XY{-7, 3}, {5, 5, 35, 8}, {5, 5}},
      {"cropped and negative", XY{-4, -6}, XY{9, 8}, {0, 0, 5, 2}, {-4, -6}},
      {"zero size", XY{5, 5}, XY{0, 0}, kNowhere, {5, 5}},
      {"zero width", XY{5, 5}, XY{0, 10}, kNowhere, {5, 5}},
      {"zero height", XY{5, 5}, XY{10, 0}, kNowhere, {5, 5}},
      {"x at the lowest", XY{kMin, 0}, {}, kNowhere, {kMin, 0}},
      {"x at the highest", XY{kMax, 0}, {}, kNowhere, {kMax, 0}},
      {"y at the lowest", XY{0, kMin}, {}, kNowhere, {0, kMin}},
      {"y at the highest", XY{0, kMax}, {}, kNowhere, {0, kMax}},
      {"sums past the highest", XY{kMax - 15, kMax - 10}, {}, kNowhere, {kMax - 15, kMax - 10}},
      {"sums still below zero", XY{kMin + 20, kMin + 10}, {}, kNowhere, {kMin + 20, kMin + 10}},
      {"both at the lowest", XY{kMin, kMin}, {}, kNowhere, {kMin, kMin}},
  };
  const Picture src = Make(100, 100, Depth());
  const Picture fill = MakeFill(30, 20, Depth());
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // At opacity 1 a pixel is purely the fill's or purely the source's, so one in the wrong place
    // cannot be hidden by mixing.
    const Picture out = Blend(src, fill, 1.0, nullptr, PointOrNil(c.location), PointOrNil(c.size));
    EXPECT_TRUE(Matches(out, Placed(src, fill, c.corner, c.area)));
  }
  // Two objects remain here, src and fill; each case's output and Points went out of scope with
  // its loop pass.
  ExpectBalanced(2);
}

INSTANTIATE_TEST_SUITE_P(GuardedPictures, BlendPlacementTest,
                         ::testing::Combine(::testing::Values(kTinctPlaceGuardAfter,
                                                              kTinctPlaceGuardBefore),
                                            ::testing::Values(32, 24)),
                         [](const auto &param) {
                           // GoogleTest needs a distinct name for each parameter, made of letters,
                           // digits and underscores, so the two values are run together, as in
                           // "GuardAfter32".
                           return std::string(std::get<0>(param.param) == kTinctPlaceGuardAfter
                                                  ? "GuardAfter"
                                                  : "GuardBefore") +
                                  std::to_string(std::get<1>(param.param));
                         });

// 24-bit colour bytes sit at row offsets 1 to 3 x width, so a row copy of
// 3 x width bytes would lose the last pixel's blue byte. Rows of exactly
// 3 x width + 1 bytes against a guard page show that the copy stops there.
class BlendGuardedTest : public BlendTest {
 protected:
  host::Options HostOptions() override {
    host::Options o;
    o.placement = kTinctPlaceGuardAfter;
    return o;
  }
};

TEST_F(BlendGuardedTest, CopyKeepsEveryColourByteOfA24BitRow) {
  const Picture src = Make(9, 4, 24);
  const Picture fill = MakeFill(2, 2, 24);
  // The test rests on rows without padding: 3 x 9 + 1 = 28. With spare bytes at the end of a row,
  // a copy that ran too far would land in them and not reach the guard page.
  ASSERT_EQ(src.rowBytes(), 28);
  const Picture out = Blend(src, fill, 1.0, nullptr, host->newPoint(3, 1));
  ASSERT_TRUE(out);
  ASSERT_EQ(out.rowBytes(), 28);
  // The last pixel of the last row, whose blue byte is at offset 27, the very end of the buffer.
  // The fill covers only columns 3 and 4 of rows 1 and 2, so this pixel can come from the copy
  // alone.
  EXPECT_EQ(out.rgb(8, 3), src.rgb(8, 3));
  EXPECT_TRUE(Matches(out, Placed(src, fill, {3, 1}, {3, 1, 5, 3})));
}

// Each weight is its share of 256 with the fraction dropped: opacity 0.3 gives 76.8, so 76 for the
// fill, and 179.2, so 179 for the source. The products are added before the division by 256: 255 x
// 179 + 255 x 76 = 65025 gives 254, where dividing each product first would give 178 + 75 = 253.
// The weights may thus add up to 255, and two equal bytes can come out one lower.
TEST_F(BlendTest, MixesByTheTruncatedWeights) {
  struct Case {
    double opacity;
    Rgb source, fill, expected;
  };
  const Case cases[] = {
      {0.5, {100, 0, 255}, {201, 255, 0}, {150, 127, 127}},  // weights 128, 128
      {0.3, {255, 0, 10}, {255, 255, 200}, {254, 75, 66}},   // weights 179, 76
      {0.25, {255, 0, 100}, {255, 100, 0}, {255, 25, 75}},   // weights 192, 64
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.opacity);
    const Picture src = Solid(5, 3, 32, c.source);
    const Picture fill = Solid(5, 3, 32, c.fill);
    EXPECT_TRUE(Matches(Blend(src, fill, c.opacity), [&](int32_t, int32_t) { return c.expected; }));
  }
}

// The fill has the source's size and no location, so a clamped opacity must give one of the two
// pictures whole. NaN compares false with everything, so a clamp built from comparisons alone
// could let it through; the expected result is the source, as for 0.
TEST_F(BlendTest, OpacityIsClampedAndNaNCountsAsNone) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double opacity;
    bool fillOnly;
  } cases[] = {{0.0, false}, {1.0, true},   {1.5, true},          {-0.5, false},
               {inf, true},  {-inf, false}, {std::nan(""), false}};
  for (const int depth : {32, 24}) {
    const Picture src = Make(23, 17, depth);
    const Picture fill = MakeFill(23, 17, depth);
    for (const auto &c : cases) {
      SCOPED_TRACE(testing::Message() << depth << "-bit, opacity " << c.opacity);
      EXPECT_TRUE(SameColours(Blend(src, fill, c.opacity), c.fillOnly ? fill : src));
    }
  }
}

// Byte 0 of a 32-bit output pixel is the source's when the source was copied
// and the host's (zero) when the fill alone wrote the picture.
TEST_F(BlendTest, SkipsTheCopyOnlyWhenAnUnmaskedFillCoversTheSource) {
  struct Case {
    const char *name;
    std::optional<XY> location, size;
    XY fillSize;
    bool masked, copied;
  };
  // Covering the source is not enough to skip the copy: the 12 x 9 fill covers it but is copied
  // under, and only when cropped to exactly 10 x 8 at (0, 0) is the copy left out.
  const Case cases[] = {
      {"nil location and size", {}, {}, {10, 8}, false, false},
      {"location (0, 0)", XY{0, 0}, {}, {10, 8}, false, false},
      {"larger fill cropped to the source", {}, XY{10, 8}, {12, 9}, false, false},
      {"larger fill", {}, {}, {12, 9}, false, true},
      {"cropped one row short", XY{0, 0}, XY{10, 7}, {10, 8}, false, true},
      {"moved one column", XY{1, 0}, {}, {10, 8}, false, true},
      {"masked", {}, {}, {10, 8}, true, true},
  };
  const Picture src = Make(10, 8, 32);
  // Black blends fully, so the masked case shows the same colours as the unmasked one, and byte 0
  // alone tells whether the source was copied. At 12 x 9 the mask is large enough for the largest
  // fill here.
  const Picture blackMask = Solid(12, 9, 32, {0, 0, 0});
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const Picture fill = MakeFill(c.fillSize.x, c.fillSize.y, 32);
    const Picture out = Blend(src, fill, 1.0, c.masked ? Value(blackMask) : Value(nullptr),
                              PointOrNil(c.location), PointOrNil(c.size));
    ASSERT_TRUE(out);
    const XY at = c.location.value_or(XY{0, 0});
    const XY crop = c.size.value_or(c.fillSize);
    // With the larger fill this area reaches past the 10 x 8 source, which does no harm because
    // Matches visits only the pixels of the output.
    EXPECT_TRUE(Matches(out, Placed(src, fill, at, {at.x, at.y, at.x + crop.x, at.y + crop.y})));
    // Counts the pixels whose unused first byte is not the expected one, so that a failure gives
    // one number and not up to 80 messages. 0xA5 is what the source holds there.
    int32_t wrong = 0;
    for (int32_t y = 0; y < 8; ++y)
      for (int32_t x = 0; x < 10; ++x) wrong += out.row(y)[4 * x] != (c.copied ? 0xA5 : 0);
    EXPECT_EQ(wrong, 0);
  }
}

// The host keeps a Point's values 28 bytes into the object for versions
// between 5.0 and 5.5 and 24 bytes in otherwise; reading at the other offset
// gives different numbers.
class BlendPointLayoutTest : public BlendTest, public ::testing::WithParamInterface<double> {
 protected:
  host::Options HostOptions() override {
    host::Options o;
    o.version = GetParam();
    return o;
  }
};

// The four values all differ, so a swapped pair shows as well as a wrong offset. The crop is
// smaller than the 20 x 15 fill and so decides the far corner: 7 + 12 = 19 and 4 + 9 = 13.
TEST_P(BlendPointLayoutTest, ReadsLocationAndSizeAtTheHostsOffset) {
  const Picture src = Make(40, 30, 32);
  const Picture fill = MakeFill(20, 15, 32);
  const Picture out = Blend(src, fill, 1.0, nullptr, host->newPoint(7, 4), host->newPoint(12, 9));
  EXPECT_TRUE(Matches(out, Placed(src, fill, {7, 4}, {7, 4, 19, 13})));
}

// One version from each side of the layout change; the names leave out the dot, which a test name
// may not contain.
INSTANTIATE_TEST_SUITE_P(HostVersions, BlendPointLayoutTest, ::testing::Values(5.2, 6.0),
                         [](const auto &param) { return param.param < 5.5 ? "V5_2" : "V6_0"; });

// A row whose number is a multiple of 20 is reported with the rectangle's bottom as the total, and
// the call ends with the source's height as both numbers. Rows 25 to 54 contain only the multiple
// 40, hence {40, 55} and then {100, 100}. Rows count even when no column of theirs lies on the
// source; a rectangle without rows leaves just the closing report.
TEST_F(BlendTest, ReportsTheSourceRowsOfTheRectangleAgainstItsBottom) {
  struct Case {
    const char *name;
    XY fillSize, location;
    Calls expected;
  };
  const Case cases[] = {
      {"rows 25 to 54", {30, 30}, {0, 25}, {{40, 55}, {100, 100}}},
      {"rows 0 to 44", {30, 45}, {0, 0}, {{0, 45}, {20, 45}, {40, 45}, {100, 100}}},
      {"rows without columns, right", {30, 20}, {100, 0}, {{0, 20}, {100, 100}}},
      {"rows without columns, left", {30, 20}, {-30, 0}, {{0, 20}, {100, 100}}},
      {"rows without columns, x lowest", {30, 20}, {kMin, 0}, {{0, 20}, {100, 100}}},
      {"no rows, below", {30, 20}, {0, 100}, {{100, 100}}},
      {"no rows, y highest", {30, 20}, {0, kMax}, {{100, 100}}},
      {"no rows, y lowest", {30, 20}, {0, kMin}, {{100, 100}}},
  };
  const Picture src = Make(100, 100, 32);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const Picture fill = MakeFill(c.fillSize.x, c.fillSize.y, 32);
    ProgressLog log;
    // A fill that misses the source altogether still gives a picture, not nil.
    EXPECT_TRUE(Blend(src, fill, 0.5, nullptr, host->newPoint(c.location.x, c.location.y), nullptr,
                      Progress(log)));
    EXPECT_EQ(log.calls, c.expected);
  }
}

TEST_F(BlendTest, ProgressIsOptional) {
  const Picture src = Make(30, 25, 32);
  const Picture fill = MakeFill(30, 25, 32);
  // Made with nil for progress; the call below passes an object that is not a progress log, and
  // neither may change the pixels.
  const Picture reference = Blend(src, fill, 0.5);
  ASSERT_TRUE(reference);
  EXPECT_TRUE(SameColours(Blend(src, fill, 0.5, nullptr, nullptr, nullptr, host->newPlainObject()),
                          reference));
}

// Equal depths alone do not suffice: 16-, 8- and 1-bit pairs are refused although they match.
TEST_F(BlendTest, RefusesUnequalOrUnsupportedDepths) {
  const struct {
    int32_t src, fill;
    bool accepted;
  } cases[] = {{32, 24, false}, {24, 32, false}, {32, 16, false}, {16, 16, false},
               {8, 8, false},   {1, 1, false},   {24, 24, true},  {32, 32, true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.src << "-bit source, " << c.fill << "-bit fill");
    const Picture src = Make(6, 5, c.src);
    const Picture fill = MakeFill(6, 5, c.fill);
    ProgressLog log;
    const Picture out = Blend(src, fill, 1.0, nullptr, nullptr, nullptr, Progress(log));
    EXPECT_EQ(bool(out), c.accepted);
    // A refused call must end before its first report. An accepted one has five rows, so row 0 is
    // the only multiple of 20, followed by the closing {5, 5}.
    EXPECT_EQ(log.calls, (c.accepted ? Calls{{0, 5}, {5, 5}} : Calls{}));
  }
  // All pictures, Points and logs were made inside the loop, so nothing may be left.
  ExpectBalanced(0);
}

// Every way to nil releases what was locked and leaves only the caller's
// objects alive, each with its one reference.
TEST_F(BlendTest, FailuresReturnNilWithNothingHeld) {
  const Picture src = Make(10, 10, 32);
  const Picture fill = MakeFill(10, 10, 32);
  const Picture mask = Solid(10, 10, 32, {0, 0, 0});
  ProgressLog log;
  const Object progress = Progress(log);
  // `arrange` sets up the failure just before the call, and `restore` lifts a lock failure that
  // was set on src or fill, which the later cases use again.
  const struct {
    const char *name;
    bool nilSource, nilFill;
    std::function<void()> arrange, restore;
  } cases[] = {
      {"nil source", true, false, [] {}, [] {}},
      {"nil fill", false, true, [] {}, [] {}},
      {"source does not lock", false, false, [&] { host->failLockPixels(src); },
       [&] { host->failLockPixels(src, false); }},
      {"fill does not lock", false, false, [&] { host->failLockPixels(fill); },
       [&] { host->failLockPixels(fill, false); }},
      {"no output picture", false, false, [&] { host->failNewPicture(); }, [] {}},
      {"output does not lock", false, false, [&] { host->failNewPictureLock(); }, [] {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Each failure is tried with and without a mask, since a mask is one more picture that the
    // call may have to release on its way out.
    for (const Value m : {Value(nullptr), Value(mask)}) {
      c.arrange();
      // The 5 x 5 rectangle at (1, 1) leaves part of the source uncovered, so the copy of the
      // source cannot be skipped.
      EXPECT_FALSE(Blend(c.nilSource ? Picture() : src, c.nilFill ? Picture() : fill, 0.5, m,
                         host->newPoint(1, 1), host->newPoint(5, 5), progress));
      c.restore();
    }
    EXPECT_EQ(log.calls, Calls{});
    // The four are src, fill, mask and progress; the two Points were temporaries of the call and
    // are gone.
    ExpectBalanced(4);
    // Checked for each picture as well, so that a lock or reference left on one is traced to it.
    for (const Picture *p : {&src, &fill, &mask})
      EXPECT_EQ(host->stats(*p), (host::PictureStats{0, 0, 1}));
  }
}

}  // namespace
}  // namespace tinct::test
