/*
 * Sets up the host that plug-in tests run against, makes the pictures they feed it, and compares
 * what comes back. A fixture's SetUp creates the host and loads the plug-in into it, and the
 * picture and progress helpers all work through that one host, so they can only be used while it
 * exists. TearDown then asks the same host for locks still held and for misuse it recorded. The
 * free functions at the end touch no host state: they state the expected progress calls and check
 * pictures pixel by pixel.
 */
#include "harness.h"

#include "platform/host/testing.h"

#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tinct::test {

// The casts keep the low eight bits, so the values wrap: at (40, 10) red is 310, stored as 54,
// green 270, stored as 14, and blue 34 * 5 + 200 = 370, stored as 114.
Rgb Pattern(int32_t x, int32_t y) {
  return {static_cast<uint8_t>(x * 7 + y * 3), static_cast<uint8_t>(x * 3 + y * 11 + 40),
          static_cast<uint8_t>((x ^ y) * 5 + 200)};
}

host::Options TestOptions(host::Options options) {
  const char *env = std::getenv("TINCT_TEST_PLACEMENT");
  // An empty variable counts as unset, and a placement the test chose itself wins. Any other
  // unknown word throws below, so that a misspelt setting cannot pass for a guarded run.
  if (!env || !*env || options.placement != kTinctPlaceDefault) return options;
  const std::string_view place(env);
  if (place == "after")
    options.placement = kTinctPlaceGuardAfter;
  else if (place == "before")
    options.placement = kTinctPlaceGuardBefore;
  else if (place != "default")
    throw std::invalid_argument("TINCT_TEST_PLACEMENT must be after, before or default, not " +
                                std::string(place));
  return options;
}

void PluginTest::SetUp() {
  host = std::make_unique<Host>(TestOptions(HostOptions()));
  host->load(TINCT_PLUGIN_PATH);
}

void PluginTest::TearDown() {
  // A test may have dropped its host, which leaves nothing to ask. Live objects are not counted
  // here; tests that care call ExpectBalanced.
  if (!host) return;
  EXPECT_EQ(host->heldLocks(), "");
  EXPECT_EQ(host->misuse(), "");
}

Picture PluginTest::Make(int32_t width, int32_t height, int32_t depth, PictureOptions options) {
  Picture p = host->newPicture(width, height, depth, options);
  EXPECT_TRUE(p) << width << "x" << height << "x" << depth;
  if (!p) return p;
  p.fill(Pattern);
  if (depth == 32)
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < width; ++x) p.row(y)[4 * x] = 0xA5;
  return p;
}

Picture PluginTest::Solid(int32_t width, int32_t height, int32_t depth, Rgb colour,
                          PictureOptions options) {
  Picture p = host->newPicture(width, height, depth, options);
  EXPECT_TRUE(p);
  if (p) p.fill([&](int32_t, int32_t) { return colour; });
  return p;
}

Object PluginTest::Progress(ProgressLog &log) {
  // The handler keeps a reference to `log`, so the log must outlive every call made to it.
  return host->newProgressHandler([&log](int32_t v, int32_t t) { log.calls.emplace_back(v, t); });
}

void PluginTest::ExpectBalanced(size_t expected) {
  EXPECT_EQ(host->heldLocks(), "");
  EXPECT_EQ(host->misuse(), "");
  EXPECT_EQ(host->liveObjects(), expected);
}

std::vector<std::pair<int32_t, int32_t>> Cadence(int32_t height) {
  std::vector<std::pair<int32_t, int32_t>> calls;
  // Height 45 gives rows 0, 20, 40 and then 45; height 40 gives 0, 20 and 40, the last coming from
  // the line after the loop, so it is not doubled.
  for (int32_t r = 0; r < height; r += 20) calls.emplace_back(r, height);
  calls.emplace_back(height, height);
  return calls;
}

void ExpectPicture(const Picture &out, const std::function<Rgb(int32_t, int32_t)> &expect) {
  const int32_t bpp = out.depth() / 8;
  for (int32_t y = 0; y < out.height(); ++y) {
    const uint8_t *row = out.row(y);
    for (int32_t x = 0; x < out.width(); ++x) {
      // A failed ASSERT returns from this function only: the first wrong pixel is reported and the
      // calling test goes on.
      ASSERT_EQ(out.rgb(x, y), expect(x, y)) << "pixel " << x << "," << y;
      if (bpp == 4) {
        ASSERT_EQ(row[4 * x], 0) << "byte 0 of pixel " << x << "," << y;
      }
    }
    if (bpp == 3) {
      ASSERT_EQ(row[0], 0) << "lead byte of row " << y;
    }
    for (auto i = static_cast<int32_t>(host::MinimalRowBytes(out.width(), out.depth()));
         i < out.rowBytes(); ++i)
      ASSERT_EQ(row[i], 0) << "row " << y << " byte " << i;
  }
}

::testing::AssertionResult SameColours(const Picture &a, const Picture &b) {
  // Depths are not compared, so a 24-bit picture can be held against a 32-bit one.
  if (a.width() != b.width() || a.height() != b.height())
    return ::testing::AssertionFailure() << "sizes differ";
  for (int32_t y = 0; y < a.height(); ++y)
    for (int32_t x = 0; x < a.width(); ++x) {
      Rgb p = a.rgb(x, y), q = b.rgb(x, y);
      if (!(p == q))
        return ::testing::AssertionFailure()
               << "pixel (" << x << ", " << y << "): (" << int{p.r} << ", " << int{p.g} << ", "
               << int{p.b} << ") vs (" << int{q.r} << ", " << int{q.g} << ", " << int{q.b} << ")";
    }
  return ::testing::AssertionSuccess();
}

}  // namespace tinct::test
