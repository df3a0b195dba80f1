// Every kernel's vector rows against its plain rows, byte for byte, on every
// compiled target that this processor supports, over seeded random pictures.
//
// Each kernel of the table runs once per case: odd widths around every vector
// length, rows longer than needed, both depths, each mask kind it takes, and
// random parameters from its range. A failure names its case; setting
// TINCT_KERNEL_CASE to that number reruns that case alone.
#include <gtest/gtest.h>
#include <hwy/highway.h>
#include <hwy/tests/hwy_gtest.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "host.h"
#include "kernel_table.h"

namespace tinct::test {
namespace {

using host::Host;
using host::Picture;
using host::PictureOptions;

using namespace kernels;

// Widths from none to past two 32-byte vectors of pixels, then a few hundred
// around the longest vectors and their multiples. Under a one-bit mask also
// rows past the 32768 columns that one bit test reaches.
std::vector<int32_t> Widths(MaskKind mask) {
  std::vector<int32_t> widths;
  for (int32_t w = 0; w <= 70; ++w) widths.push_back(w);
  for (int32_t w : {127, 128, 129, 255, 256, 257, 300, 341, 509}) widths.push_back(w);
  if (mask == MaskKind::OneBit)
    for (int32_t w : {32767, 32768, 32769, 32807, 40001}) widths.push_back(w);
  return widths;
}

int64_t MinimalRowBytes(int32_t width, int32_t depth) {
  if (depth == 1) return (int64_t{width} + 7) / 8;
  return depth == 24 ? int64_t{3} * width + 1 : int64_t{4} * width;
}

struct Case {
  int index;
  uint32_t seed;
  int32_t width, height, depth;
  int32_t srcExtra, dstExtra;
  TinctPlacement srcPlacement, dstPlacement, maskPlacement;
  bool stream;
  int32_t maskDepth, maskExtraWidth, maskExtraHeight, maskExtra;
  std::vector<int32_t> params;

  std::string Describe() const {
    std::ostringstream out;
    out << "case " << index << " (TINCT_KERNEL_CASE=" << index << " reruns it alone): width "
        << width << ", height " << height << ", depth " << depth << ", extra row bytes " << srcExtra
        << "/" << dstExtra << ", guards " << srcPlacement << dstPlacement << maskPlacement
        << (stream ? ", streamed" : "");
    if (maskDepth)
      out << ", mask depth " << maskDepth << " +" << maskExtraWidth << "x+" << maskExtraHeight
          << " extra " << maskExtra;
    out << ", params";
    for (int32_t p : params) out << " " << p;
    return out.str();
  }
};

Case MakeCase(const Kernel &kernel, int index, int32_t width, int32_t depth, int32_t maskDepth) {
  Case c{};
  c.index = index;
  c.seed = 0x5EED0000u + static_cast<uint32_t>(index);
  std::mt19937 rng(c.seed);
  auto pick = [&](int32_t lo, int32_t hi) {
    return std::uniform_int_distribution<int32_t>(lo, hi)(rng);
  };
  c.width = width;
  c.depth = depth;
  c.height = pick(0, 9) == 0 ? 0 : pick(1, 3);
  c.srcExtra = pick(0, 2) == 0 ? 0 : pick(1, 9);
  c.dstExtra = pick(0, 2) == 0 ? 0 : pick(1, 9);
  // Guard pages right after or right before each buffer, so that a read or
  // write past either end of a picture faults.
  auto guard = [&] { return pick(0, 1) ? kTinctPlaceGuardAfter : kTinctPlaceGuardBefore; };
  c.srcPlacement = guard();
  c.dstPlacement = guard();
  c.maskPlacement = guard();
  if (pick(0, 3) == 0) {
    // One row ending at a guard page whose first colour byte is aligned for
    // any vector: the vectors then start right at the row's colour bytes.
    c.height = 1;
    c.dstPlacement = kTinctPlaceGuardAfter;
    c.maskPlacement = kTinctPlaceGuardBefore;
    const int64_t used = MinimalRowBytes(width, depth) - (depth == 24 ? 1 : 0);
    c.dstExtra = static_cast<int32_t>((64 - used % 64) % 64);
  }
  c.stream = pick(0, 1) == 1;
  c.maskDepth = maskDepth;
  if (maskDepth) {
    c.maskExtraWidth = pick(0, 1) ? 0 : pick(1, 5);
    c.maskExtraHeight = pick(0, 1);
    c.maskExtra = pick(0, 1) ? 0 : pick(1, 9);
  }
  for (const ParamRange &r : kernel.params) {
    // A quarter of the values from the range's ends and middle.
    const int32_t edges[] = {r.lo, r.lo + 1, (r.lo + r.hi) / 2, r.hi - 1, r.hi};
    c.params.push_back(pick(0, 3) == 0 ? edges[pick(0, 4)] : pick(r.lo, r.hi));
  }
  return c;
}

// Random bytes everywhere, padding and byte 0 included, from `rng`.
void FillRandom(const Picture &p, std::mt19937 &rng) {
  for (int32_t y = 0; y < p.height(); ++y) {
    uint8_t *row = p.row(y);
    for (int32_t i = 0; i < p.rowBytes(); ++i) row[i] = static_cast<uint8_t>(rng());
  }
}

// One-bit mask bytes all set, all clear, alternating, with one bit set or
// clear, or random, so that runs and single columns both show.
void FillOneBitMask(const Picture &p, std::mt19937 &rng) {
  for (int32_t y = 0; y < p.height(); ++y) {
    uint8_t *row = p.row(y);
    for (int32_t i = 0; i < p.rowBytes(); ++i) {
      const auto bit = static_cast<uint8_t>(0x80u >> (rng() % 8));
      const uint8_t patterns[] = {0x00, 0xFF, 0xAA, 0x55, bit, static_cast<uint8_t>(~bit)};
      const uint32_t pick = rng() % 8;
      row[i] = pick < 6 ? patterns[pick] : static_cast<uint8_t>(rng());
    }
  }
}

// Mask pixels black, white, with single channels off, or random, so that
// every branch of the weighting shows.
void FillMask(const Picture &p, std::mt19937 &rng) {
  if (p.depth() == 1) return FillOneBitMask(p, rng);
  const int32_t bpp = p.depth() / 8;
  FillRandom(p, rng);
  for (int32_t y = 0; y < p.height(); ++y) {
    uint8_t *row = p.row(y);
    for (int32_t x = 0; x < p.width(); ++x) {
      uint8_t *px = row + ptrdiff_t{x} * bpp;
      switch (rng() % 6) {
        case 0:
        case 1: px[1] = px[2] = px[3] = 0; break;
        case 2: px[1] = px[2] = px[3] = 255; break;
        case 3: px[1 + rng() % 3] = 0; break;
        default: break;
      }
    }
  }
}

std::string FirstDifference(const Picture &a, const Picture &b) {
  for (int32_t y = 0; y < a.height(); ++y)
    for (int32_t i = 0; i < a.rowBytes(); ++i)
      if (a.row(y)[i] != b.row(y)[i]) {
        std::ostringstream out;
        out << "row " << y << ", byte " << i << ": plain " << int{a.row(y)[i]} << ", vector "
            << int{b.row(y)[i]};
        return out.str();
      }
  return "";
}

class VectorKernels : public hwy::TestWithParamTargetAndT<int> {
 protected:
  void SetUp() override {
    TestWithParamTargetAndT::SetUp();
    host = std::make_unique<Host>();
    ConnectHost(Host::resolver());
  }
  void TearDown() override {
    UsePlainRows(false);
    StreamEveryOutput(false);
    EXPECT_EQ(host->heldLocks(), "");
    EXPECT_EQ(host->misuse(), "");
    host.reset();
    TestWithParamTargetAndT::TearDown();
  }

  Picture NewPicture(int32_t width, int32_t height, int32_t depth, int32_t extra,
                     TinctPlacement placement) {
    const auto rowBytes = static_cast<int32_t>(MinimalRowBytes(width, depth) + extra);
    Picture p = host->newPicture(width, height, depth, PictureOptions{rowBytes, placement});
    EXPECT_TRUE(p) << width << "x" << height << "x" << depth;
    return p;
  }

  // Runs the kernel on one case, plain and then vector, and compares.
  void RunCase(const Kernel &kernel, const Case &c) {
    SCOPED_TRACE(c.Describe());
    std::mt19937 rng(c.seed ^ 0xC0FFEEu);
    // The host makes no empty pictures; a kernel told width or height 0
    // gets pictures of one pixel and must leave them alone.
    const int32_t w = c.width > 0 ? c.width : 1, h = c.height > 0 ? c.height : 1;
    Picture src = NewPicture(w, h, c.depth, c.srcExtra, c.srcPlacement);
    Picture plain = NewPicture(w, h, c.depth, c.dstExtra, c.dstPlacement);
    Picture vector = NewPicture(w, h, c.depth, c.dstExtra, c.dstPlacement);
    Picture mask;
    if (c.maskDepth) {
      mask = NewPicture(w + c.maskExtraWidth, h + c.maskExtraHeight, c.maskDepth, c.maskExtra,
                        c.maskPlacement);
      FillMask(mask, rng);
    }
    FillRandom(src, rng);
    FillRandom(plain, rng);
    for (int32_t y = 0; y < h; ++y)
      std::copy(plain.row(y), plain.row(y) + plain.rowBytes(), vector.row(y));

    StreamEveryOutput(c.stream);
    for (Picture *dst : {&plain, &vector}) {
      UsePlainRows(dst == &plain);
      REALpictureDescription maskDesc{};
      const bool locked = mask && kernel.mask == MaskKind::Colour;
      if (locked) LockDescription(mask.picture(), &maskDesc);
      const int32_t bpp = c.depth / 8;
      kernel.run(KernelFrame{src.row(0), Skip(src.rowBytes(), c.width, c.depth),
                             dst->row(0), Skip(dst->rowBytes(), c.width, c.depth), c.width,
                             c.height, bpp, mask.picture(), locked ? &maskDesc : nullptr,
                             c.params, src.rowBytes(), dst->rowBytes()});
    }
    UsePlainRows(false);
    EXPECT_EQ(FirstDifference(plain, vector), "");
  }

  std::unique_ptr<Host> host;
};

TEST_P(VectorKernels, MatchPlainRows) {
  const Kernel &kernel = Kernels()[static_cast<size_t>(GetParam())];
  const char *only = std::getenv("TINCT_KERNEL_CASE");
  const int onlyCase = only ? std::atoi(only) : -1;
  int index = 0;
  const std::vector<int32_t> maskDepths = kernel.mask == MaskKind::Colour   ? std::vector{24, 32}
                                          : kernel.mask == MaskKind::OneBit ? std::vector{1}
                                                                            : std::vector{0};
  for (int32_t width : Widths(kernel.mask))
    for (int32_t depth : kernel.depths)
      for (int32_t maskDepth : maskDepths) {
        if (onlyCase < 0 || onlyCase == index)
          RunCase(kernel, MakeCase(kernel, index, width, depth, maskDepth));
        ++index;
      }
}

std::string KernelTestName(const testing::TestParamInfo<std::tuple<int64_t, int>> &info) {
  return std::string(hwy::TargetName(std::get<0>(info.param))) + "_" +
         Kernels()[static_cast<size_t>(std::get<1>(info.param))].name;
}

INSTANTIATE_TEST_SUITE_P(Targets, VectorKernels,
                         testing::Combine(testing::ValuesIn(hwy::SupportedAndGeneratedTargets()),
                                          testing::Range(0, static_cast<int>(Kernels().size()))),
                         KernelTestName);

}  // namespace
}  // namespace tinct::test
