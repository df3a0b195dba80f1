// Blend's copy of the source and its blend, made in one pass: every byte of
// the result, and the progress reports, against the reference model's copy
// followed by the blend, for fills inside the source, across each edge,
// wholly outside and cropped to nothing, under every kind of fill mask
// (applied or not), at both depths and at widths around the vector sizes,
// with every picture's rows tight (24-bit rows of 3 x width bytes, the last
// one's missing byte right before a guard page) or padded by 0 to 63 bytes,
// and output rows of the host's usual, minimal and tight lengths.
#include <algorithm>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "blend_fixture.h"
#include "method_calls.h"
#include "tests/fuzz/reference.h"
#include "tests/support/row_bytes.h"

namespace tinct::test {
namespace {

// The rows of the output the host makes for the plug-in, in the host's terms
// and the model's.
struct OutputRows {
  const char *name;
  host::RowLength length;
  model::NewRows::Base base;
  int32_t extra;
};
constexpr OutputRows kOutputRows[] = {
    {"rounded to words, 3 bytes more", host::RowLength::Words, model::NewRows::Words, 3},
    {"minimal", host::RowLength::Minimal, model::NewRows::Minimal, 0},
    {"tight", host::RowLength::Tight, model::NewRows::Tight, 0},
};

std::string RowsName(int32_t padding) {
  return padding == kTight ? "tight" : "+" + std::to_string(padding);
}

// Where two buffers of rows first differ, and how many bytes do; empty when
// they are the same.
std::string FirstDifference(const std::vector<uint8_t> &want, const std::vector<uint8_t> &got,
                            int32_t rowBytes) {
  if (want.size() != got.size()) return "sizes differ";
  std::ostringstream out;
  size_t differing = 0;
  for (size_t i = 0; i < want.size(); ++i)
    if (want[i] != got[i] && differing++ == 0)
      out << "row " << i / static_cast<size_t>(rowBytes) << " byte "
          << i % static_cast<size_t>(rowBytes) << ": expected " << int{want[i]} << ", got "
          << int{got[i]};
  if (differing) out << " (" << differing << " bytes differ)";
  return out.str();
}

enum class MaskKind { None, Red, OneBit, RedNarrow, OneBitShort, TwentyFour, Unlockable };

struct Placement {
  const char *name;
  int32_t x, y;  // the location, from the source's right or bottom edge where marked
  bool fromRight, fromBottom;
  int32_t sizeX, sizeY;  // -1: the fill's own
  int32_t fillW, fillH;  // beyond the source's width and height (may be negative)
};

// One call: its number (which picks the pictures' rows and guards), the
// source's depth and width, where the fill lies and what masks it.
struct CopyCase {
  int index;
  int32_t depth, width;
  const Placement &placement;
  MaskKind mask;
};

class BlendCopyTest : public BlendTest {
 protected:
  // A fresh host whose new pictures have `rows`, with a guard page right
  // after each unless the suite's run puts it before, so that the last byte
  // of a tight output is the last one before a guard page.
  void UseHost(const OutputRows &rows) {
    host.reset();
    host::Options options = TestOptions({.extraRowBytes = rows.extra, .rowLength = rows.length});
    if (options.placement == kTinctPlaceDefault) options.placement = kTinctPlaceGuardAfter;
    host = std::make_unique<Host>(options);
    host->load(TINCT_PLUGIN_PATH);
  }

  // A picture of random bytes throughout its rows (the padding included),
  // with rows of `padding` (kTight: tight, and then right before a guard
  // page).
  Picture Noise(int32_t width, int32_t height, int32_t depth, int32_t padding, bool guardBefore) {
    const bool before = guardBefore && padding != kTight;
    const PictureOptions options{PaddedRowBytes(width, depth, padding),
                                 before ? kTinctPlaceGuardBefore : kTinctPlaceGuardAfter};
    Picture p = host->newPicture(width, height, depth, options);
    EXPECT_TRUE(p) << width << "x" << height << "x" << depth;
    if (p)
      for (int32_t y = 0; y < height; ++y)
        for (int32_t i = 0; i < p.rowBytes(); ++i) p.row(y)[i] = static_cast<uint8_t>(rng());
    return p;
  }

  // A mask of runs: 32-bit red bytes of 0, 1, 128, 254 or 255 (all three
  // special to the rule), one-bit bytes all set, all clear or mixed.
  Picture MaskOfRuns(int32_t width, int32_t height, int32_t depth, int32_t padding) {
    width = std::max(width, 1), height = std::max(height, 1);
    Picture m = Noise(width, height, depth, padding, rng() % 2 == 0);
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

  // The fill mask of `kind` for a clipped size of sizeX x sizeY.
  Picture FillMask(MaskKind kind, int32_t sizeX, int32_t sizeY, int index, int32_t padding) {
    switch (kind) {
      case MaskKind::None: return {};
      case MaskKind::Red: return MaskOfRuns(sizeX + index % 3, sizeY, 32, padding);
      case MaskKind::OneBit: return MaskOfRuns(sizeX + index % 9, sizeY + 1, 1, padding);
      case MaskKind::RedNarrow: return MaskOfRuns(std::max(sizeX - 1, 1), sizeY, 32, padding);
      case MaskKind::OneBitShort: return MaskOfRuns(sizeX, std::max(sizeY - 1, 1), 1, padding);
      case MaskKind::TwentyFour: return MaskOfRuns(sizeX, sizeY, 24, padding);
      case MaskKind::Unlockable: {
        Picture mask = MaskOfRuns(sizeX, sizeY, 32, padding);
        host->failLockPixels(mask);
        return mask;
      }
    }
    return {};
  }

  // Every byte of the call's result and its progress reports against the
  // model's, on a host whose new pictures have `rows`.
  void Check(const CopyCase &c, model::NewRows rows) {
    const Placement &p = c.placement;
    const int32_t height = 3 + c.index % 3;
    const bool guardBefore = c.index % 2 == 1;
    const int32_t srcRows = CasePadding(c.index, 0), fillRows = CasePadding(c.index, 1);
    const int32_t maskRows = CasePadding(c.index, 2);
    const Picture src = Noise(c.width, height, c.depth, srcRows, guardBefore);
    const int32_t fillW = std::max(1, c.width + p.fillW), fillH = std::max(1, height + p.fillH);
    const Picture fill = Noise(fillW, fillH, c.depth, fillRows, !guardBefore);
    const int32_t x = p.fromRight ? c.width + p.x : p.x;
    const int32_t y = p.fromBottom ? height + p.y : p.y;
    const int32_t sizeX = p.sizeX < 0 ? fillW : p.sizeX, sizeY = p.sizeY < 0 ? fillH : p.sizeY;
    const Picture mask = FillMask(c.mask, sizeX, sizeY, c.index, maskRows);
    const double opacity = c.index % 2 ? 0.4 : 0.73;
    SCOPED_TRACE(::testing::Message()
                 << "case " << c.index << ": " << c.depth << "-bit, " << c.width << "x" << height
                 << ", fill " << fillW << "x" << fillH << " " << p.name << " at (" << x << ", " << y
                 << ") size " << sizeX << "x" << sizeY << ", mask kind " << static_cast<int>(c.mask)
                 << ", rows " << RowsName(srcRows) << "/" << RowsName(fillRows) << "/"
                 << RowsName(maskRows));
    model::Args args;
    args.src = Snapshot(src), args.fill = Snapshot(fill), args.opacity = opacity;
    args.location = {true, x, y};
    args.size = {true, p.sizeX < 0 ? -1 : p.sizeX, p.sizeY < 0 ? -1 : p.sizeY};
    args.progress = true;
    if (mask) {
      args.mask = Snapshot(mask);
      // The model reads a mask that does not lock as no pixel map.
      args.mask.pixMap = c.mask != MaskKind::Unlockable;
    }
    const model::Result want = model::Expect("Blend", args, rows);
    ProgressLog log;
    const Picture out = Blend(src, fill, opacity, mask, host->newPoint(x, y),
                              host->newPoint(args.size.x, args.size.y), Progress(log));
    if (c.mask == MaskKind::Unlockable) host->failLockPixels(mask, false);
    ASSERT_TRUE(out);
    ASSERT_EQ(out.rowBytes(), model::HostRowBytes(c.width, c.depth, rows));
    EXPECT_EQ(FirstDifference(want.bytes, Bytes(out), out.rowBytes()), "");
    EXPECT_EQ(log.calls, want.progress);
  }

  std::mt19937 rng{0xB1E4D};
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
  for (const OutputRows &rows : kOutputRows) {
    SCOPED_TRACE(std::string("output rows ") + rows.name);
    UseHost(rows);
    for (const int32_t depth : {32, 24})
      for (const int32_t width : widths)
        for (const Placement &p : placements)
          for (const MaskKind kind : masks) {
            Check({index++, depth, width, p, kind}, {rows.base, rows.extra});
            if (HasFatalFailure()) return;
          }
    ExpectBalanced(0);
  }
}

// The two calls in which an independent host found the one-pass copy losing
// bytes, on tight source, fill and output rows: row 0's last blue byte is
// row 1's lead byte, and row 1's copy must not overwrite its blend.
TEST_F(BlendCopyTest, KeepsTheBlendOfEachTightRowsLastByte) {
  UseHost(kOutputRows[2]);  // tight
  const int32_t w = 21, h = 56, fillSide = 65, x = -28, y = -3;
  const Picture src = Noise(w, h, 24, kTight, false);
  const Picture fill = Noise(fillSide, fillSide, 24, kTight, false);
  ASSERT_EQ(src.rowBytes(), 63);
  ASSERT_EQ(fill.rowBytes(), 195);
  const Picture mask = MaskOfRuns(fillSide, fillSide, 32, 0);
  for (const bool masked : {false, true}) {
    SCOPED_TRACE(masked ? "a 32-bit fill mask" : "no fill mask");
    const double opacity = masked ? 0.0208 : 0.43344710585830182;
    model::Args args;
    args.src = Snapshot(src), args.fill = Snapshot(fill), args.opacity = opacity;
    args.location = {true, x, y};
    if (masked) args.mask = Snapshot(mask);
    const model::Result want = model::Expect("Blend", args, {model::NewRows::Tight, 0});
    // Row 0's last pixel lies on fill pixel (48, 3); unmasked, its blue byte
    // is the mix of the source's and the fill's.
    const uint8_t fillBlue = fill.row(3)[3 * (w - 1 - x) + 3];
    if (!masked) {
      ASSERT_EQ(want.bytes[63], model::BlendMix(src.row(1)[0], fillBlue, opacity));
    }
    const Picture out =
        Blend(src, fill, opacity, masked ? Value(mask) : nullptr, host->newPoint(x, y));
    ASSERT_TRUE(out);
    ASSERT_EQ(out.rowBytes(), 63);
    EXPECT_EQ(FirstDifference(want.bytes, Bytes(out), 63), "");
  }
}

}  // namespace
}  // namespace tinct::test
