// The host's whole-row loops for unscaled draws against its per-pixel
// drawing rules, on every value a source pixel can hold: all 2^24 colours
// of 32- and 24-bit pixels, all 16-bit words, all greys, both bits, a row of
// 4096 pixels at a time. Each pair runs at several column ranges, so that
// one-bit targets start and end within a byte whose other bits are set or
// clear, and source and target columns meet at every alignment. Rows end
// right at an inaccessible page, so that a loop reaching past its last
// pixel faults, and every byte of the target row is compared, so that a
// byte written outside the columns shows. The loops run on every compiled
// vector target that this processor supports.
#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <cstdint>
#include <cstring>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/host/testing.h"
#include "tests/support/guarded_bytes.h"
#include "tests/support/row_bytes.h"

namespace tinct::test {
namespace {

constexpr int32_t kRow = 4096;

// A well-mixed 32-bit value of v, for bytes that carry no colour and for
// target rows' contents before a draw.
uint32_t Mix(uint32_t v) {
  v ^= v >> 16, v *= 0x7FEB352Du, v ^= v >> 15, v *= 0x846CA68Bu, v ^= v >> 16;
  return v;
}

// Puts value v of `depth` into pixel x of a row: the colour v for 32 and 24
// bits, word v, grey v, or a bit of v's mix; bytes and bits that carry no
// colour get junk, which the drawing must not read.
void PutValue(uint8_t *row, int32_t depth, int32_t x, uint32_t v) {
  const uint32_t junk = Mix(v + 0x9E3779B9u);
  switch (depth) {
    case 32:
    case 24: {
      uint8_t *p = row + (depth / 8) * x;
      if (depth == 32) p[0] = static_cast<uint8_t>(junk);
      p[1] = static_cast<uint8_t>(v >> 16), p[2] = static_cast<uint8_t>(v >> 8);
      p[3] = static_cast<uint8_t>(v);
      break;
    }
    case 16:
      row[2 * x] = static_cast<uint8_t>(((v >> 8) & 0x7F) | (junk & 0x80));
      row[2 * x + 1] = static_cast<uint8_t>(v);
      break;
    case 8: row[x] = static_cast<uint8_t>(v); break;
    default: {
      const auto bit = static_cast<uint8_t>(0x80u >> (x & 7));
      row[x / 8] = static_cast<uint8_t>(junk & 1 ? row[x / 8] | bit : row[x / 8] & ~bit);
    }
  }
}

struct Pair {
  int32_t from, to;
  uint32_t values;  // the source values there are to run through
};

// Target columns x0..x1-1 from source columns sx0 on.
struct Columns {
  int32_t x0, x1, sx0;
};

// The first target byte where the pair's loop and the per-pixel rules
// differ at these columns, over all the source's values; empty when none.
std::string RunPair(const Pair &pair, const Columns &cols) {
  const int32_t n = cols.x1 - cols.x0;
  const auto srcBytes = static_cast<size_t>(MinimalRowBytes(cols.sx0 + n, pair.from));
  const auto dstBytes = static_cast<size_t>(MinimalRowBytes(cols.x1, pair.to));
  EndGuarded src(srcBytes), whole(dstBytes);
  std::vector<uint8_t> byPixel(dstBytes);
  for (uint32_t first = 0; first < pair.values; first += static_cast<uint32_t>(n)) {
    const uint32_t step = first / static_cast<uint32_t>(n);
    std::memset(src.data(), 0, srcBytes);
    for (int32_t i = 0; i < n; ++i)
      PutValue(src.data(), pair.from, cols.sx0 + i,
               (first + static_cast<uint32_t>(i)) % pair.values);
    // The target's bytes before the draw: all clear, all set, or mixed.
    for (size_t i = 0; i < dstBytes; ++i)
      byPixel[i] = step % 3 == 0   ? 0x00
                   : step % 3 == 1 ? 0xFF
                                   : static_cast<uint8_t>(Mix(static_cast<uint32_t>(i) + first));
    std::memcpy(whole.data(), byPixel.data(), dstBytes);
    host::DrawRowByPixel(src.data(), pair.from, byPixel.data(), pair.to, cols.x0, cols.x1,
                         cols.sx0);
    if (!host::DrawRowWhole(src.data(), pair.from, whole.data(), pair.to, cols.x0, cols.x1,
                            cols.sx0))
      return "no loop of its own";
    for (size_t i = 0; i < dstBytes; ++i)
      if (whole.data()[i] != byPixel[i]) {
        std::ostringstream out;
        out << "target byte " << i << " is " << int{whole.data()[i]} << ", the rules give "
            << int{byPixel[i]} << ", for source values from " << first;
        return out.str();
      }
  }
  return "";
}

// Each pair on a thread of its own, on every compiled target that this
// processor supports.
TEST(HostRows, EveryPairWithItsOwnLoopGivesTheBytesOfThePerPixelRules) {
  const Pair pairs[] = {{32, 1, 1u << 24},  {32, 8, 1u << 24}, {32, 16, 1u << 24},
                        {32, 24, 1u << 24}, {1, 32, 1u << 16}, {8, 32, 256},
                        {16, 32, 1u << 16}, {24, 32, 1u << 24}};
  const Columns columns[] = {
      {0, kRow, 0},       // whole bytes and words throughout
      {3, kRow - 5, 0},   // a partial first and last one-bit byte
      {8, kRow, 3},       // whole target bytes from a source within a byte
      {13, kRow - 2, 9},  // both ends partial, source and target at other offsets
      {2, 7, 5},          // within one byte
      {0, kRow - 1, 1},   // a 24-bit row's last group short of four pixels
  };
  for (int64_t target : hwy::SupportedAndGeneratedTargets()) {
    hwy::SetSupportedTargetsForTest(target);
    std::vector<std::string> faults(std::size(pairs));
    std::vector<std::thread> running;
    for (size_t p = 0; p < std::size(pairs); ++p)
      running.emplace_back([&, p] {
        for (const Columns &cols : columns)
          if (std::string f = RunPair(pairs[p], cols); !f.empty()) {
            std::ostringstream out;
            out << "columns " << cols.x0 << ".." << cols.x1 << " from " << cols.sx0 << ": " << f;
            faults[p] = out.str();
            return;
          }
      });
    for (std::thread &t : running) t.join();
    for (size_t p = 0; p < std::size(pairs); ++p)
      EXPECT_EQ(faults[p], "") << pairs[p].from << " -> " << pairs[p].to << ", "
                               << hwy::TargetName(target);
  }
  hwy::SetSupportedTargetsForTest(0);
}

}  // namespace
}  // namespace tinct::test
