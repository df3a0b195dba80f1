// One-bit masks as InvertPicture uses them: which masks are accepted, how
// their bits and rows are found, and masks wider than a 16-bit column number.
#include <string>
#include <vector>

#include "harness.h"
#include "one_bit.h"

namespace tinct::test {
namespace {

class OneBitMaskTest : public PluginTest {
 protected:
  Picture Invert(const Picture &p, Value mask, Value progress = nullptr) {
    return host->callPicture("InvertPicture", {p, mask, progress});
  }
};

const Selection kPattern = [](int32_t x, int32_t y) { return (x + 2 * y) % 3 == 0; };

::testing::AssertionResult Unwritten(const Picture &out) {
  if (!out) return ::testing::AssertionFailure() << "no picture";
  for (int32_t y = 0; y < out.height(); ++y)
    for (int32_t i = 0; i < out.rowBytes(); ++i)
      if (out.row(y)[i] != 0)
        return ::testing::AssertionFailure() << "row " << y << " byte " << i << " written";
  return ::testing::AssertionSuccess();
}

TEST_F(OneBitMaskTest, MaskMustBeOneBitAndAtLeastTheSourceSize) {
  struct Case {
    const char *name;
    int32_t width, height, depth;
    bool locks;
    bool accepted;
  };
  for (int32_t depth : {32, 24})
    for (const Case &c : {
             Case{"exact size", 9, 4, 1, true, true},
             Case{"larger", 20, 6, 1, true, true},
             Case{"one column less", 8, 4, 1, true, false},
             Case{"one row less", 9, 3, 1, true, false},
             Case{"32-bit", 9, 4, 32, true, false},
             Case{"pixels do not lock", 9, 4, 1, false, false},
         }) {
      SCOPED_TRACE(std::to_string(depth) + "-bit source, mask " + c.name);
      ProgressLog log;
      Object progress = Progress(log);
      Picture src = Make(9, 4, depth);
      Picture mask = c.depth == 1 ? OneBit(*host, c.width, c.height, kPattern)
                                  : Make(c.width, c.height, c.depth);
      host->failLockPixels(mask, !c.locks);
      Picture out = Invert(src, mask, progress);
      if (c.accepted) {
        EXPECT_TRUE(InvertedWhere(src, out, kPattern));
        EXPECT_EQ(log.calls, Cadence(4));
      } else {
        EXPECT_TRUE(Unwritten(out));
        EXPECT_EQ(log.calls, (std::vector<std::pair<int32_t, int32_t>>{{4, 4}}));
      }
      EXPECT_EQ(host->stats(mask), (host::PictureStats{0, 0, 1}));
      host->failLockPixels(mask, false);
    }
}

TEST_F(OneBitMaskTest, ColumnsCountFromTheTopBitOfTheRowsFirstByte) {
  struct Case {
    uint8_t byte0, byte1;
    int32_t selectedColumn;
  };
  for (const Case c :
       {Case{0x80, 0x00, 0}, Case{0x01, 0x00, 7}, Case{0x00, 0x80, 8}, Case{0x00, 0x40, 9}}) {
    SCOPED_TRACE("column " + std::to_string(c.selectedColumn));
    Picture src = Make(10, 1, 32);
    Picture mask = host->newPicture(10, 1, 1);
    mask.row(0)[0] = c.byte0;
    mask.row(0)[1] = c.byte1;
    EXPECT_TRUE(InvertedWhere(src, Invert(src, mask),
                              [&](int32_t x, int32_t) { return x == c.selectedColumn; }));
  }
}

TEST_F(OneBitMaskTest, RowsAreFoundByTheMasksRowBytes) {
  // Rows three times longer than their bits need, the unused bytes all set:
  // a walk that stepped by the bits alone would read them as pixels.
  Picture src = Make(9, 5, 24);
  Picture mask = OneBit(*host, 9, 5, kPattern, {6, {}}, 0xFF);
  ASSERT_EQ(mask.rowBytes(), 6);
  EXPECT_TRUE(InvertedWhere(src, Invert(src, mask), kPattern));
}

TEST_F(OneBitMaskTest, MaskWiderThanSixteenBitColumnNumbers) {
  // Columns past 32767 do not fit the bit test's 16-bit column number; the
  // mask sits right after an inaccessible page, so a read before a row faults.
  const int32_t width = 40000;
  const Selection bits = [](int32_t x, int32_t y) { return ((x >> 4) + y) % 2 == 0 || x == 39999; };
  Picture src = Make(width, 3, 32);
  Picture mask = OneBit(*host, width, 3, bits, {0, kTinctPlaceGuardBefore});
  EXPECT_TRUE(InvertedWhere(src, Invert(src, mask), bits));
}

}  // namespace
}  // namespace tinct::test
