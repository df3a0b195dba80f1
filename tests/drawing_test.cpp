// The host's drawing between depths: the conversion rules, exact round trips,
// every pair of depths against the rules, and scaled or clipped drawing.
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "harness.h"
#include "platform/host/testing.h"

namespace tinct::test {
namespace {

constexpr int32_t kDepths[] = {1, 8, 16, 24, 32};

// The colour a pixel of `depth` holds after `c` has been drawn into it,
// written out from the rules rather than from the host's code.
Rgb Drawn(Rgb c, int32_t depth) {
  const int32_t l = 299 * c.r + 587 * c.g + 114 * c.b;
  auto widen = [](int v) { return static_cast<uint8_t>((v << 3) | (v >> 2)); };
  switch (depth) {
    case 16: return {widen(c.r >> 3), widen(c.g >> 3), widen(c.b >> 3)};
    case 8: {
      const auto g = static_cast<uint8_t>((l + 500) / 1000);
      return {g, g, g};
    }
    case 1: {
      const uint8_t v = l / 1000 < 128 ? 0 : 255;
      return {v, v, v};
    }
    default: return c;
  }
}

using DrawingTest = PluginTest;

TEST_F(DrawingTest, ConvertsOneColourByTheRules) {
  struct Case {
    Rgb colour;
    uint8_t grey;
    bool black;
    uint16_t word;
  };
  const Case cases[] = {
      {{0, 0, 0}, 0, true, 0x0000},         {{255, 255, 255}, 255, false, 0x7FFF},
      {{0, 0, 4}, 0, true, 0x0000},  // luma 456 rounds down
      {{0, 0, 5}, 1, true, 0x0000},  // luma 570 rounds up
      {{127, 127, 127}, 127, true, 0x3DEF}, {{128, 128, 128}, 128, false, 0x4210},
      {{128, 128, 126}, 128, true, 0x420F},  // luma 127772: rounded to 8 bits, truncated to 1
      {{255, 128, 7}, 152, false, 0x7E00},  {{8, 7, 248}, 35, true, 0x041F},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message()
                 << int{c.colour.r} << "," << int{c.colour.g} << "," << int{c.colour.b});
    Picture src = Solid(1, 1, 32, c.colour);
    Picture grey = host->convert(src, 8), bit = host->convert(src, 1),
            word = host->convert(src, 16);
    ASSERT_TRUE(grey && bit && word);
    EXPECT_EQ(grey.row(0)[0], c.grey);
    EXPECT_EQ(bit.row(0)[0], c.black ? 0x80 : 0x00);
    EXPECT_EQ(word.row(0)[0] << 8 | word.row(0)[1], c.word);
  }
}

TEST_F(DrawingTest, WidensFiveBitChannelsByRepeatingTheirTopBits) {
  const std::pair<unsigned, uint8_t> widened[] = {{0, 0}, {1, 8}, {15, 123}, {16, 132}, {31, 255}};
  for (auto [v, expected] : widened) {
    Picture src = host->newPicture(1, 1, 16);
    const unsigned word = v << 10 | v << 5 | v;
    src.row(0)[0] = static_cast<uint8_t>(word >> 8);
    src.row(0)[1] = static_cast<uint8_t>(word);
    Picture out = host->convert(src, 32);
    ASSERT_TRUE(out);
    EXPECT_TRUE(out.rgb(0, 0) == (Rgb{expected, expected, expected})) << v;
  }
}

// Pictures that hold every value their depth can: all 15-bit colours, all
// greys, both bits; the other depths a pattern.
Picture FullRange(Host &host, int32_t depth) {
  Picture p = host.newPicture(256, 128, depth);
  p.fill([depth](int32_t x, int32_t y) {
    if (depth == 16) {
      const int word = y * 256 + x;
      return Rgb{static_cast<uint8_t>((word >> 10) << 3),
                 static_cast<uint8_t>(((word >> 5) & 31) << 3),
                 static_cast<uint8_t>((word & 31) << 3)};
    }
    if (depth == 8 || depth == 1) {
      const auto g = static_cast<uint8_t>(x);
      return Rgb{g, g, g};
    }
    return Pattern(x, y);
  });
  return p;
}

TEST_F(DrawingTest, RoundTripsAreExact) {
  const std::pair<int32_t, int32_t> trips[] = {{24, 32}, {32, 24}, {8, 32}, {8, 24},  {1, 32},
                                               {1, 24},  {1, 8},   {1, 16}, {16, 32}, {16, 24}};
  for (auto [depth, via] : trips) {
    SCOPED_TRACE(testing::Message() << depth << " -> " << via << " -> " << depth);
    Picture src = FullRange(*host, depth);
    Picture there = host->convert(src, via);
    ASSERT_TRUE(there);
    Picture back = host->convert(there, depth);
    ASSERT_TRUE(back);
    EXPECT_TRUE(SameColours(src, back));
    for (int32_t y = 0; y < src.height(); ++y)
      ASSERT_EQ(std::memcmp(src.row(y), back.row(y), static_cast<size_t>(src.rowBytes())), 0)
          << "row " << y;
  }
}

// Pictures whose last row ends right at an inaccessible page, so that a row
// loop reading or writing past a picture faults.
class GuardedDrawingTest : public PluginTest {
 protected:
  host::Options HostOptions() override {
    host::Options o;
    o.placement = kTinctPlaceGuardAfter;
    return o;
  }

  // Random pictures of every depth, and one that is not a pixel map, drawn
  // into every depth and compared with the rules pixel by pixel.
  void DrawEveryPair(bool tight) {
    const int32_t w = 67, h = 16;  // odd, and not a whole number of bytes at one bit
    std::mt19937 random(6);
    auto colours = [&] {
      std::vector<Rgb> c(w * h);
      for (Rgb &p : c)
        p = {static_cast<uint8_t>(random()), static_cast<uint8_t>(random()),
             static_cast<uint8_t>(random())};
      return c;
    };
    std::vector<std::pair<std::string, Picture>> sources;
    for (int32_t depth : kDepths) {
      const auto rowBytes = static_cast<int32_t>(tight ? host::TightRowBytes(w, depth)
                                                       : host::MinimalRowBytes(w, depth));
      Picture p = host->newPicture(w, h, depth, PictureOptions{rowBytes, kTinctPlaceGuardAfter});
      const auto c = colours();
      p.fill([&](int32_t x, int32_t y) { return c[static_cast<size_t>(y * w + x)]; });
      sources.emplace_back(std::to_string(depth) + "-bit", p);
    }
    const auto foreignColours = colours();
    sources.emplace_back(
        "not a pixel map",
        host->newForeignPicture(w, h, 32, 1, [foreignColours](int32_t x, int32_t y) {
          return foreignColours[static_cast<size_t>(y * w + x)];
        }));

    for (auto &[name, src] : sources)
      for (int32_t depth : kDepths) {
        SCOPED_TRACE(testing::Message() << name << " drawn at " << depth);
        Picture out = host->convert(src, depth);
        ASSERT_TRUE(out);
        ASSERT_EQ(out.depth(), depth);
        const bool noLastBlue = tight && depth == 24;
        for (int32_t y = 0; y < h; ++y) {
          for (int32_t x = 0; x < w; ++x) {
            Rgb want = Drawn(src.rgb(x, y), depth);
            if (noLastBlue && x == w - 1 && y == h - 1) want.b = 0;
            ASSERT_TRUE(want == out.rgb(x, y)) << "pixel (" << x << ", " << y << ")";
          }
          // Bytes that carry no pixel's colour stay as the host made them; a
          // tight 24-bit row's lead byte is the row above's last blue.
          if (depth == 32) {
            for (int32_t x = 0; x < w; ++x) ASSERT_EQ(out.row(y)[4 * x], 0) << x;
          } else if (depth == 24 && (!tight || y == 0)) {
            ASSERT_EQ(out.row(y)[0], 0);
          } else if (depth == 1) {
            ASSERT_EQ(out.row(y)[w / 8] & 0x1F, 0);
          }
        }
      }
  }
};

// Once with sources of minimal rows drawn into targets of the host's padded
// ones, once with tight rows throughout: a 24-bit picture's last pixel then
// has no blue byte, which reads as 0 and is never written.
TEST_F(GuardedDrawingTest, EveryPairOfDepthsFollowsTheRules) {
  for (const bool tight : {false, true}) {
    SCOPED_TRACE(tight ? "tight rows" : "minimal and padded rows");
    if (tight) {
      host.reset();
      host = std::make_unique<Host>(
          TestOptions({.placement = kTinctPlaceGuardAfter, .rowLength = host::RowLength::Tight}));
    }
    DrawEveryPair(tight);
  }
}

TEST_F(DrawingTest, ScalesToTheRectangleByTheNearestPixelAndClipsToTheTarget) {
  const Rgb a{10, 0, 0}, b{20, 0, 0}, c{30, 0, 0}, d{40, 0, 0}, none{0, 0, 0};
  Picture src = host->newPicture(2, 2, 32);
  src.setRgb(0, 0, a), src.setRgb(1, 0, b), src.setRgb(0, 1, c), src.setRgb(1, 1, d);
  struct Case {
    int32_t left, top, right, bottom;
    std::vector<Rgb> rows;  // the 3x3 target, row by row
  };
  const Case cases[] = {
      {1,
       1,
       5,
       5,
       {none, none, none, none, a, a, none, a, a}},  // doubled, cut at the target's edge
      {-2, -2, 2, 2, {d, d, none, d, d, none, none, none, none}},  // only the last quarter lands
      {0, 0, 3, 3, {a, a, b, a, a, b, c, c, d}},
      {0, 0, 1, 1, {a, none, none, none, none, none, none, none, none}},  // shrunk to one pixel
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(testing::Message() << k.left << "," << k.top << "," << k.right << "," << k.bottom);
    Picture target = host->newPicture(3, 3, 32);
    host::DrawPicture(src, target, k.left, k.top, k.right, k.bottom);
    for (int32_t y = 0; y < 3; ++y)
      for (int32_t x = 0; x < 3; ++x)
        EXPECT_TRUE(target.rgb(x, y) == k.rows[static_cast<size_t>(3 * y + x)]) << x << "," << y;
  }
}

// Pictures over one buffer, as a caller's memory may be lent to more than
// one: a draw between them reads each source pixel after the target pixels
// before it are written, as the per-pixel rules go. Here the grey of each
// pixel lands on the red of a pixel still to be read.
TEST_F(DrawingTest, PicturesSharingMemoryDrawPixelByPixel) {
  constexpr int32_t w = 64;
  constexpr size_t offset = 5;  // the grey target's first byte: the second pixel's red
  std::vector<uint8_t> memory(4 * w + offset);
  for (size_t i = 0; i < memory.size(); ++i) memory[i] = static_cast<uint8_t>(i * 37 + 11);
  std::vector<uint8_t> expected = memory;
  for (int32_t x = 0; x < w; ++x) {
    const uint8_t *p = expected.data() + 4 * x;
    const int32_t luma = 299 * p[1] + 587 * p[2] + 114 * p[3];
    expected[offset + static_cast<size_t>(x)] = static_cast<uint8_t>((luma + 500) / 1000);
  }
  Picture source = host->newPicture(w, 1, 32, {.rowBytes = 4 * w, .pixels = memory.data()});
  Picture target = host->newPicture(w, 1, 8, {.rowBytes = w, .pixels = memory.data() + offset});
  ASSERT_TRUE(source && target);
  host::DrawPicture(source, target, 0, 0, w, 1);
  EXPECT_EQ(memory, expected);
}

}  // namespace
}  // namespace tinct::test
