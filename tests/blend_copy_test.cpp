// Blend's copy of the source and its blend, made in one pass: every byte of
// the result, and the progress reports, against the reference model's copy
// followed by the blend, for fills inside the source, across each edge,
// wholly outside and cropped to nothing, under every kind of fill mask
// (applied or not), at both depths and at widths around the vector sizes,
// with every picture's rows longer than its pixels and against guard pages.
#include <algorithm>
#include <random>
#include <vector>

#include "blend_fixture.h"
#include "method_calls.h"
#include "tests/fuzz/reference.h"
#include "tests/support/row_bytes.h"

namespace tinct::test {
namespace {

constexpr int32_t kOutputExtra = 3;  // the host's padding of every new row

class BlendCopyTest : public BlendTest {
 protected:
  host::Options HostOptions() override {
    host::Options o;
    o.extraRowBytes = kOutputExtra;
    return o;
  }

  // A picture of random bytes throughout its rows (the padding included).
  Picture Noise(int32_t width, int32_t height, int32_t depth, int32_t extra, bool guardBefore) {
    const PictureOptions options{MinimalRowBytes(width, depth) + extra,
                                 guardBefore ? kTinctPlaceGuardBefore : kTinctPlaceGuardAfter};
    Picture p = host->newPicture(width, height, depth, options);
    EXPECT_TRUE(p) << width << "x" << height << "x" << depth;
    if (p)
      for (int32_t y = 0; y < height; ++y)
        for (int32_t i = 0; i < p.rowBytes(); ++i) p.row(y)[i] = static_cast<uint8_t>(rng());
    return p;
  }

  // A mask of runs: 32-bit red bytes of 0, 1, 128, 254 or 255 (all three
  // special to the rule), one-bit bytes all set, all clear or mixed.
  Picture MaskOfRuns(int32_t width, int32_t height, int32_t depth) {
    width = std::max(width, 1), height = std::max(height, 1);
    Picture m = Noise(width, height, depth, 2, rng() % 2 == 0);
    if (!m || (depth != 32 && depth != 1)) return m;
    const uint8_t reds[] = {0, 1, 128, 254, 255};
    const int32_t step = depth == 32 ? 4 : 1;
    const int32_t end = depth == 32 ? 4 * width : (width + 7) / 8;
    for (int32_t y = 0; y < height; ++y)
      for (int32_t i = 0; i < end;) {
        const auto kind = static_cast<uint32_t>(rng() % 6);
        const auto run = static_cast<uint32_t>(rng() % (depth == 32 ? 24 : 4) + 1);
        for (uint32_t k = 0; k < run && i < end; ++k, i += step) {
          uint8_t &value = depth == 32 ? m.row(y)[i + 1] : m.row(y)[i];
          if (kind < 5)
            value = depth == 32 ? reds[kind] : kind < 2 ? 0x00 : kind < 4 ? 0xFF : value;
        }
      }
    return m;
  }

  static model::Pic Snapshot(const Picture &p) {
    model::Pic m;
    if (!p) return m;
    m.present = true;
    m.width = p.width(), m.height = p.height(), m.depth = p.depth();
    m.rowBytes = p.rowBytes();
    m.bytes = Bytes(p);
    return m;
  }

  std::mt19937 rng{0xB1E4D};
};

enum class MaskKind { None, Red, OneBit, RedNarrow, OneBitShort, TwentyFour, Unlockable };

struct Placement {
  const char *name;
  int32_t x, y;  // the location, from the source's right or bottom edge where marked
  bool fromRight, fromBottom;
  int32_t sizeX, sizeY;  // -1: the fill's own
  int32_t fillW, fillH;  // beyond the source's width and height (may be negative)
};

TEST_F(BlendCopyTest, GivesTheCopyFollowedByTheBlend) {
  const Placement placements[] = {
      {"inside", 2, 1, false, false, -1, -1, -5, -2},
      {"across the left edge", -3, 0, false, false, -1, -1, -1, 0},
      {"across the right edge", -4, 1, true, false, -1, -1, 0, -1},
      {"across the top edge", 1, -2, false, false, -1, -1, -2, 0},
      {"across the bottom edge", 0, -1, false, true, -1, -1, 0, 0},
      {"over every edge", -1, -1, false, false, -1, -1, 3, 3},
      {"the source's size at its corner", 0, 0, false, false, -1, -1, 0, 0},
      {"wholly right", 0, 0, true, false, -1, -1, 0, 0},
      {"wholly below", 0, 0, false, true, -1, -1, 0, 0},
      {"wholly left", -40, 0, false, false, -1, -1, -1, 0},
      {"cropped to nothing", 1, 1, false, false, 0, 0, 0, 0},
      {"cropped to a column", 1, 0, false, false, 1, -1, 0, 0},
  };
  const MaskKind masks[] = {MaskKind::None,      MaskKind::Red,         MaskKind::OneBit,
                            MaskKind::RedNarrow, MaskKind::OneBitShort, MaskKind::TwentyFour,
                            MaskKind::Unlockable};
  const int32_t widths[] = {1, 5, 15, 16, 17, 21, 22, 43, 63, 64, 65, 100, 129, 200};
  int index = 0;
  for (const int32_t depth : {32, 24})
    for (const int32_t width : widths)
      for (const Placement &p : placements)
        for (const MaskKind kind : masks) {
          const int32_t height = 3 + index % 3;
          const bool guardBefore = index % 2 == 1;
          const Picture src = Noise(width, height, depth, index % 4 * 3, guardBefore);
          const int32_t fillW = std::max(1, width + p.fillW), fillH = std::max(1, height + p.fillH);
          const Picture fill = Noise(fillW, fillH, depth, index % 5, !guardBefore);
          const int32_t x = p.fromRight ? width + p.x : p.x;
          const int32_t y = p.fromBottom ? height + p.y : p.y;
          const int32_t sizeX = p.sizeX < 0 ? fillW : p.sizeX,
                        sizeY = p.sizeY < 0 ? fillH : p.sizeY;
          Picture mask;
          switch (kind) {
            case MaskKind::None: break;
            case MaskKind::Red: mask = MaskOfRuns(sizeX + index % 3, sizeY, 32); break;
            case MaskKind::OneBit: mask = MaskOfRuns(sizeX + index % 9, sizeY + 1, 1); break;
            case MaskKind::RedNarrow: mask = MaskOfRuns(std::max(sizeX - 1, 1), sizeY, 32); break;
            case MaskKind::OneBitShort: mask = MaskOfRuns(sizeX, std::max(sizeY - 1, 1), 1); break;
            case MaskKind::TwentyFour: mask = MaskOfRuns(sizeX, sizeY, 24); break;
            case MaskKind::Unlockable:
              mask = MaskOfRuns(sizeX, sizeY, 32);
              host->failLockPixels(mask);
              break;
          }
          const double opacity = index % 2 ? 0.4 : 0.73;
          SCOPED_TRACE(::testing::Message()
                       << "case " << index << ": " << depth << "-bit, " << width << "x" << height
                       << ", fill " << fillW << "x" << fillH << " " << p.name << " at (" << x
                       << ", " << y << ") size " << sizeX << "x" << sizeY << ", mask kind "
                       << static_cast<int>(kind));
          model::Args args;
          args.src = Snapshot(src), args.fill = Snapshot(fill), args.opacity = opacity;
          args.location = {true, x, y};
          args.size = {true, p.sizeX < 0 ? -1 : p.sizeX, p.sizeY < 0 ? -1 : p.sizeY};
          args.progress = true;
          if (mask) {
            args.mask = Snapshot(mask);
            // The model reads a mask that does not lock as no pixel map.
            args.mask.pixMap = kind != MaskKind::Unlockable;
          }
          const model::Result want = model::Expect("Blend", args, kOutputExtra);
          ProgressLog log;
          const Picture out = Blend(src, fill, opacity, mask, host->newPoint(x, y),
                                    host->newPoint(args.size.x, args.size.y), Progress(log));
          ASSERT_TRUE(out);
          ASSERT_EQ(out.rowBytes(), model::HostRowBytes(width, depth, kOutputExtra));
          EXPECT_EQ(Bytes(out), want.bytes);
          EXPECT_EQ(log.calls, want.progress);
          if (kind == MaskKind::Unlockable) host->failLockPixels(mask, false);
          ++index;
        }
  ExpectBalanced(0);
}

}  // namespace
}  // namespace tinct::test
