// InvertPicture through the host: colour and one-bit negatives, one-bit
// masks, progress, and every way the call can fail.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "harness.h"
#include "one_bit.h"

namespace tinct::test {
namespace {

// Every buffer ends at an inaccessible page, so a write past a picture faults.
class InvertTest : public PluginTest {
 protected:
  host::Options HostOptions() override {
    host::Options o;
    o.placement = kTinctPlaceGuardAfter;
    return o;
  }
  // Arguments go in the order source, mask, progress, and a null mask or handler stands for none.
  // A call that fails gives an empty Picture, so callers test the result before touching its rows.
  Picture Invert(const Picture &p, Value mask = nullptr, Value progress = nullptr) {
    return host->callPicture("InvertPicture", {p, mask, progress});
  }
};

// Bytes of a colour row that carry no colour: byte 0 of each 32-bit pixel, the
// first byte of a 24-bit row, and whatever follows the row's pixels.
bool IsColourByte(int32_t depth, int32_t width, int32_t i) {
  // For 24 bits the colour starts at byte 1: a row of width 4 has colour in bytes 1 to 12, while
  // byte 0 and anything from byte 13 on carry none. For 32 bits and width 4, bytes 0, 4, 8 and 12
  // are skipped, and so is everything from byte 16.
  return depth == 32 ? i < 4 * width && i % 4 != 0 : i >= 1 && i <= 3 * width;
}

::testing::AssertionResult NonColourBytesAsCreated(const Picture &out) {
  // The host creates pictures with every byte zero, so a non-zero byte outside the colours shows
  // that the effect wrote there.
  for (int32_t y = 0; y < out.height(); ++y)
    for (int32_t i = 0; i < out.rowBytes(); ++i)
      if (!IsColourByte(out.depth(), out.width(), i) && out.row(y)[i] != 0)
        return ::testing::AssertionFailure() << "row " << y << " byte " << i << " written";
  return ::testing::AssertionSuccess();
}

// Copies whole rows, padding included, so comparing two copies also catches a write between rows.
// Copies of two pictures can match only if their rows add up to the same number of bytes.
std::vector<uint8_t> Bytes(const Picture &p) {
  std::vector<uint8_t> bytes;
  for (int32_t y = 0; y < p.height(); ++y)
    bytes.insert(bytes.end(), p.row(y), p.row(y) + p.rowBytes());
  return bytes;
}

TEST_F(InvertTest, ColourPicturesBecomeTheirNegativeAndBack) {
  // A rowBytes of 0 leaves the row length to the host. The last case is the tightest 24-bit row
  // possible, 1 + 3 * 4 = 13 bytes, which leaves nothing to skip after the pixels.
  struct Case {
    int32_t depth, width, rowBytes;
  };
  // Default rows, and source rows longer than the output's so the skips differ.
  for (const Case c :
       {Case{32, 7, 0}, Case{32, 5, 64}, Case{24, 7, 0}, Case{24, 5, 40}, Case{24, 4, 13}}) {
    SCOPED_TRACE(std::to_string(c.depth) + "-bit, " + std::to_string(c.width) + " wide, rows of " +
                 std::to_string(c.rowBytes));
    Picture src = Make(c.width, 6, c.depth, {c.rowBytes, {}});
    const std::vector<uint8_t> before = Bytes(src);
    Picture out = Invert(src);
    EXPECT_TRUE(InvertedWhere(src, out, [](int32_t, int32_t) { return true; }));
    // An empty result has no rows to read, so the other checks are passed over and the next layout
    // still runs.
    if (!out) continue;
    EXPECT_TRUE(NonColourBytesAsCreated(out));
    EXPECT_EQ(Bytes(src), before) << "the source was written";
    // Complementing twice restores each value, 255 - (255 - v) = v. Only colours are compared,
    // because the rows of the source and of the second output may differ in length.
    Picture back = Invert(out);
    ASSERT_TRUE(back);
    EXPECT_TRUE(SameColours(back, src));
  }
}

TEST_F(InvertTest, KnownColourGivesItsComplement) {
  Picture src = Solid(3, 2, 32, {10, 200, 255});
  Picture out = Invert(src);
  ASSERT_TRUE(out);
  // Each channel becomes 255 minus itself: 245, 55 and 0. The pixel read is the last of the last
  // row, so a wrong step between rows would show too.
  EXPECT_EQ(out.rgb(2, 1), (Rgb{245, 55, 0}));
}

TEST_F(InvertTest, OneBitMaskLimitsTheColourNegative) {
  // True means a black mask pixel, where the negative applies. The pattern shifts from row to row:
  // x = 0, 3, 6, 9 in row 0, then 1, 4, 7, 10 in row 1, so a mask read from the wrong row gives a
  // visible mismatch.
  const Selection pattern = [](int32_t x, int32_t y) { return (x + 2 * y) % 3 == 0; };
  const Selection none = [](int32_t, int32_t) { return false; };
  const Selection all = [](int32_t, int32_t) { return true; };
  struct Case {
    const char *name;
    Selection bits;
  };
  for (int32_t depth : {32, 24})
    for (const Case &c :
         {Case{"pattern", pattern}, Case{"all white", none}, Case{"all black", all}}) {
      SCOPED_TRACE(std::to_string(depth) + "-bit source, " + c.name + " mask");
      Picture src = Make(11, 5, depth);
      // The same selection draws the mask and tells InvertedWhere which pixels must change. Eleven
      // columns need two mask bytes per row, so reading has to cross a byte boundary.
      Picture mask = OneBit(*host, 11, 5, c.bits);
      Picture out = Invert(src, mask);
      EXPECT_TRUE(InvertedWhere(src, out, c.bits));
      if (out) {
        EXPECT_TRUE(NonColourBytesAsCreated(out));
      }
    }
}

TEST_F(InvertTest, OneBitMaskOnOneBitSourceIsIgnored) {
  Picture src = OneBit(*host, 13, 4, [](int32_t x, int32_t y) { return (x ^ y) & 1; });
  // Each mask would betray its use: the white one would leave the source unchanged, the 1 by 1 one
  // does not cover the picture, and the third is not one-bit at all.
  Picture white = OneBit(*host, 13, 4, [](int32_t, int32_t) { return false; });
  Picture tiny = OneBit(*host, 1, 1, [](int32_t, int32_t) { return true; });
  Picture colour = Make(13, 4, 32);
  Picture plain = Invert(src);
  ASSERT_TRUE(plain);
  for (const Picture *mask : {&white, &tiny, &colour}) {
    Picture out = Invert(src, *mask);
    ASSERT_TRUE(out);
    EXPECT_EQ(Bytes(out), Bytes(plain));
  }
}

// One-bit rows are complemented whole, padding included, as far as both the
// source's and the output's rows reach.
struct RowCase {
  int32_t srcRowBytes;
  // Bytes the host adds to the rows of pictures whose row length it chooses, which here means the
  // output.
  int32_t extraOutputRowBytes;
};

class InvertOneBitRowsTest : public InvertTest, public ::testing::WithParamInterface<RowCase> {
 protected:
  host::Options HostOptions() override {
    host::Options o = InvertTest::HostOptions();
    // The guard page from the base options stays in force, so a row written past the shorter
    // length can still fault.
    o.extraRowBytes = GetParam().extraOutputRowBytes;
    return o;
  }
};

TEST_P(InvertOneBitRowsTest, EveryByteOfARowFlips) {
  Picture src = host->newPicture(13, 5, 1, {GetParam().srcRowBytes, {}});
  ASSERT_TRUE(src);
  // Values vary with both byte and row, starting 5, 42 in row 0 and 16, 53 in row 1, so a shifted
  // or repeated row cannot pass.
  for (int32_t y = 0; y < 5; ++y)
    for (int32_t i = 0; i < src.rowBytes(); ++i)
      src.row(y)[i] = static_cast<uint8_t>(i * 37 + y * 11 + 5);
  Picture out = Invert(src);
  ASSERT_TRUE(out);
  EXPECT_EQ(out.depth(), 1);
  const int32_t flipped = std::min(src.rowBytes(), out.rowBytes());
  for (int32_t y = 0; y < 5; ++y)
    for (int32_t i = 0; i < out.rowBytes(); ++i) {
      // The cast is needed because ~ works on int: ~5 is -6, which becomes 250 as a byte. With
      // 2-byte source rows, output bytes 0 and 1 are flipped and the rest stay zero.
      const uint8_t want = i < flipped ? static_cast<uint8_t>(~src.row(y)[i]) : 0;
      ASSERT_EQ(out.row(y)[i], want) << "row " << y << " byte " << i;
    }
  EXPECT_EQ(out.rgb(0, 0).r, src.rgb(0, 0).r == 0 ? 255 : 0);
}

INSTANTIATE_TEST_SUITE_P(RowLengths, InvertOneBitRowsTest,
                         ::testing::Values(RowCase{4, 0},   // rows alike
                                           RowCase{64, 0},  // output rows shorter
                                           RowCase{2, 8}),  // output rows longer
                         [](const ::testing::TestParamInfo<RowCase> &p) {
                           // Test names may hold only letters, digits and underscores, so the
                           // lengths are joined into names such as Source4Extra0.
                           return "Source" + std::to_string(p.param.srcRowBytes) + "Extra" +
                                  std::to_string(p.param.extraOutputRowBytes);
                         });

TEST_F(InvertTest, ProgressEveryTwentyRowsThenOnceWhenAllIsReleased) {
  struct Case {
    const char *name;
    int32_t depth;
    bool masked;
  };
  for (const Case c : {Case{"32-bit", 32, false}, Case{"24-bit", 24, false},
                       Case{"one-bit", 1, false}, Case{"32-bit masked", 32, true}}) {
    SCOPED_TRACE(c.name);
    ProgressLog log;
    std::vector<bool> lockedWhenCalled;
    // Each call also records whether the host still has a lock outstanding at that moment, which
    // the log of values alone cannot show.
    Object handler = host->newProgressHandler([&](int32_t v, int32_t t) {
      log.calls.emplace_back(v, t);
      lockedWhenCalled.push_back(!host->heldLocks().empty());
    });
    Picture src = Make(3, 21, c.depth);
    Picture mask = c.masked ? OneBit(*host, 3, 21, [](int32_t x, int32_t) { return x == 1; })
                            : Picture{};
    ASSERT_TRUE(Invert(src, mask, handler));
    EXPECT_EQ(log.calls, Cadence(21));
    // The first two calls come from inside the row loop with pixels still locked; the last comes
    // after every lock is gone.
    EXPECT_EQ(lockedWhenCalled, (std::vector<bool>{true, true, false}));
  }
}

TEST_F(InvertTest, EveryFailureReturnsNilWithNothingHeld) {
  struct Case {
    const char *name;
    int32_t depth;
    std::function<void(Host &, const Picture &)> arrange;
  };
  // The 8-bit and 16-bit sources need no arranged failure, since their depth alone makes the call
  // fail.
  const auto nothing = [](Host &, const Picture &) {};
  for (const Case &c : {
           Case{"8-bit source", 8, nothing},
           Case{"16-bit source", 16, nothing},
           Case{"source pixels do not lock", 32,
                [](Host &h, const Picture &p) { h.failLockPixels(p); }},
           Case{"no output picture", 32, [](Host &h, const Picture &) { h.failNewPicture(); }},
           Case{"output pixels do not lock", 24,
                [](Host &h, const Picture &) { h.failNewPictureLock(); }},
       }) {
    SCOPED_TRACE(c.name);
    ProgressLog log;
    Object progress = Progress(log);
    Picture src = Make(4, 3, c.depth);
    Picture mask = OneBit(*host, 4, 3, [](int32_t, int32_t) { return true; });
    // Runs after the source and mask exist, so that a failure set for new pictures meets the
    // output and not the test's own pictures.
    c.arrange(*host, src);
    // Counted with the test's own objects alive, so any surplus after the call is something the
    // effect kept.
    const size_t live = host->liveObjects();
    EXPECT_FALSE(Invert(src, mask, progress));
    ExpectBalanced(live);
    // Lets the source lock again before it goes out of use; in the other cases this changes
    // nothing.
    host->failLockPixels(src, false);
  }
  EXPECT_FALSE(Invert(Picture{}, nullptr, nullptr));
}

}  // namespace
}  // namespace tinct::test
