// Every kernel's vector rows against its plain rows, byte for byte, on every
// compiled target that this processor supports, over seeded random pictures.
//
// Each kernel of the table runs once per case: odd widths around every vector
// length, every row layout (24-bit rows of exactly 3 x width bytes, and rows
// padded by 0 to 63 bytes) for each picture, both depths, each mask kind it
// takes, and random parameters from its range. A failure names its case;
// setting TINCT_KERNEL_CASE to that number reruns that case alone.
#include <gtest/gtest.h>
#include <hwy/highway.h>
#include <hwy/tests/hwy_gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "kernel_table/kernel_table.h"
#include "platform/host/host.h"
#include "tests/support/guarded_bytes.h"
#include "tests/support/row_bytes.h"

namespace tinct::test {
namespace {

using host::Host;
using host::Picture;
using host::PictureOptions;

using namespace kernels;

// Widths from none to past two 32-byte vectors of pixels, then a few hundred
// around the longest vectors and their multiples. Under a one-bit mask also
// rows past the 32768 columns that one bit test reaches.
std::vector<int32_t> Widths(MaskKind mask = MaskKind::None) {
  std::vector<int32_t> widths;
  for (int32_t w = 0; w <= 70; ++w) widths.push_back(w);
  for (int32_t w : {127, 128, 129, 255, 256, 257, 300, 341, 509}) widths.push_back(w);
  if (mask == MaskKind::OneBit)
    for (int32_t w : {32767, 32768, 32769, 32807, 40001}) widths.push_back(w);
  return widths;
}

// A picture's row layout: padding after the minimal row, or kTight.
std::string LayoutName(int32_t padding) {
  return padding == kTight ? "tight" : "+" + std::to_string(padding);
}

struct Case {
  int index;
  uint32_t seed;
  int32_t width, height, depth;
  int32_t srcPadding, dstPadding;
  TinctPlacement srcPlacement, dstPlacement, maskPlacement;
  bool stream;
  int32_t maskDepth, maskExtraWidth, maskExtraHeight, maskPadding;
  std::vector<int32_t> params;
  // A 24-bit source and output whose first lead byte is out of reach.
  bool leadGuarded;

  std::string Describe() const {
    std::ostringstream out;
    out << "case " << index << " (TINCT_KERNEL_CASE=" << index << " reruns it alone): width "
        << width << ", height " << height << ", depth " << depth << ", rows "
        << LayoutName(srcPadding) << "/" << LayoutName(dstPadding) << ", guards " << srcPlacement
        << dstPlacement << maskPlacement << (stream ? ", streamed" : "")
        << (leadGuarded ? ", first lead bytes guarded" : "");
    if (maskDepth)
      out << ", mask depth " << maskDepth << " +" << maskExtraWidth << "x+" << maskExtraHeight
          << " rows " << LayoutName(maskPadding);
    out << ", params";
    for (int32_t p : params) out << " " << p;
    return out.str();
  }
};

// A guard page right after or right before a buffer, so that a read or
// write past either end of a picture faults; right after a tight one, so
// that a touch of its last row's missing byte does. Draws from `rng` only
// for a padded picture.
TinctPlacement GuardPlacement(int32_t padding, std::mt19937 &rng) {
  return padding == kTight || std::uniform_int_distribution<int32_t>(0, 1)(rng)
             ? kTinctPlaceGuardAfter
             : kTinctPlaceGuardBefore;
}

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
  c.srcPadding = CasePadding(index, 0);
  c.dstPadding = CasePadding(index, 1);
  auto guard = [&](int32_t padding) { return GuardPlacement(padding, rng); };
  c.srcPlacement = guard(c.srcPadding);
  c.dstPlacement = guard(c.dstPadding);
  c.maskPadding = CasePadding(index, 2);
  c.maskPlacement = guard(c.maskPadding);
  if (pick(0, 3) == 0) {
    // One row ending at a guard page whose first colour byte is aligned for
    // any vector: the vectors then start right at the row's colour bytes.
    c.height = 1;
    c.dstPlacement = kTinctPlaceGuardAfter;
    const int32_t used = MinimalRowBytes(width, depth) - (depth == 24 ? 1 : 0);
    c.dstPadding = (64 - used % 64) % 64;
    if (c.maskPadding != kTight) c.maskPlacement = kTinctPlaceGuardBefore;
  }
  c.stream = pick(0, 1) == 1;
  c.maskDepth = maskDepth;
  if (maskDepth) {
    c.maskExtraWidth = pick(0, 1) ? 0 : pick(1, 5);
    c.maskExtraHeight = pick(0, 1);
  }
  for (const ParamRange &r : kernel.params) {
    // A quarter of the values from the range's ends and middle.
    const int32_t edges[] = {r.lo, r.lo + 1, (r.lo + r.hi) / 2, r.hi - 1, r.hi};
    c.params.push_back(pick(0, 3) == 0 ? edges[pick(0, 4)] : pick(r.lo, r.hi));
  }
  // As a picture made over an array's pixels from the byte before them has
  // it; one pixel of a tight row is that byte and the last pixel at once.
  c.leadGuarded = depth == 24 && (width <= 1 || pick(0, 2) == 0);
  if (c.leadGuarded && width <= 1) {
    c.height = 1;
    c.srcPadding = c.dstPadding = kTight;
  }
  return c;
}

// The first byte of row y that a test may touch: past the lead byte of a
// lead-guarded picture's first row.
int32_t FirstByte(int32_t y, bool leadGuarded) { return y == 0 && leadGuarded ? 1 : 0; }

// Random bytes everywhere, padding and byte 0 included, from `rng`.
void FillRandom(const Picture &p, std::mt19937 &rng, bool leadGuarded = false) {
  for (int32_t y = 0; y < p.height(); ++y) {
    uint8_t *row = p.row(y);
    for (int32_t i = FirstByte(y, leadGuarded); i < p.rowBytes(); ++i)
      row[i] = static_cast<uint8_t>(rng());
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
// every branch of the weighting shows; every other row in runs of up to 200
// pixels of one kind, so that whole vectors under black pixels show too.
void FillMask(const Picture &p, std::mt19937 &rng) {
  if (p.depth() == 1) return FillOneBitMask(p, rng);
  const int32_t bpp = p.depth() / 8;
  FillRandom(p, rng);
  for (int32_t y = 0; y < p.height(); ++y) {
    uint8_t *row = p.row(y);
    // A tight mask's last pixel has no third byte to set.
    const int64_t room = RoomFrom(y, p.height(), p.rowBytes());
    auto set = [&](int64_t i, uint8_t v) {
      if (i < room) row[i] = v;
    };
    const bool runs = rng() % 2 == 0;
    uint64_t kind = 0, left = 0;
    for (int32_t x = 0; x < p.width(); ++x) {
      const int64_t px = int64_t{x} * bpp;
      if (left == 0) {
        kind = rng() % 6;
        left = runs ? 1 + rng() % 200 : 1;
      }
      --left;
      switch (kind) {
        case 0:
        case 1:
        case 2:
          for (int64_t i = 1; i <= 3; ++i) set(px + i, kind == 2 ? 255 : 0);
          break;
        case 3: set(px + 1 + rng() % 3, 0); break;
        default: break;
      }
    }
  }
}

std::string FirstDifference(const Picture &a, const Picture &b, bool leadGuarded = false) {
  for (int32_t y = 0; y < a.height(); ++y)
    for (int32_t i = FirstByte(y, leadGuarded); i < a.rowBytes(); ++i)
      if (a.row(y)[i] != b.row(y)[i]) {
        std::ostringstream out;
        out << "row " << y << ", byte " << i << ": reference " << int{a.row(y)[i]}
            << ", rows under test " << int{b.row(y)[i]};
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

  Picture NewPicture(int32_t width, int32_t height, int32_t depth, int32_t padding,
                     TinctPlacement placement, bool leadGuarded = false) {
    const int32_t rowBytes = PaddedRowBytes(width, depth, padding);
    PictureOptions options{rowBytes, placement};
    if (leadGuarded) {
      guarded.push_back(std::make_unique<LeadGuarded>(static_cast<size_t>(rowBytes) *
                                                      static_cast<size_t>(height)));
      options.pixels = guarded.back()->data();
    }
    Picture p = host->newPicture(width, height, depth, options);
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
    guarded.clear();  // the last case's pictures are gone
    Picture src = NewPicture(w, h, c.depth, c.srcPadding, c.srcPlacement, c.leadGuarded);
    Picture plain = NewPicture(w, h, c.depth, c.dstPadding, c.dstPlacement, c.leadGuarded);
    Picture vector = NewPicture(w, h, c.depth, c.dstPadding, c.dstPlacement, c.leadGuarded);
    Picture mask;
    if (c.maskDepth) {
      mask = NewPicture(w + c.maskExtraWidth, h + c.maskExtraHeight, c.maskDepth, c.maskPadding,
                        c.maskPlacement);
      FillMask(mask, rng);
    }
    FillRandom(src, rng, c.leadGuarded);
    FillRandom(plain, rng, c.leadGuarded);
    for (int32_t y = 0; y < h; ++y) {
      const int32_t from = FirstByte(y, c.leadGuarded);
      std::copy(plain.row(y) + from, plain.row(y) + plain.rowBytes(), vector.row(y) + from);
    }

    StreamEveryOutput(c.stream);
    for (Picture *dst : {&plain, &vector}) {
      UsePlainRows(dst == &plain);
      REALpictureDescription maskDesc{};
      const bool locked = mask && kernel.mask == MaskKind::Colour;
      if (locked) LockDescription(mask.picture(), &maskDesc);
      const int32_t bpp = c.depth / 8;
      kernel.run(KernelFrame{{src.row(0), Skip(src.rowBytes(), c.width, c.depth), dst->row(0),
                              Skip(dst->rowBytes(), c.width, c.depth), c.width, c.height, bpp,
                              nullptr, nullptr, mask.picture(), locked ? &maskDesc : nullptr},
                             c.params,
                             src.rowBytes(),
                             dst->rowBytes()});
    }
    UsePlainRows(false);
    EXPECT_EQ(FirstDifference(plain, vector, c.leadGuarded), "");
  }

  std::unique_ptr<Host> host;
  std::vector<std::unique_ptr<LeadGuarded>> guarded;  // the memory of lead-guarded pictures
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

// Blend's kernels: a fill picture placed partly outside the source or inside
// it, cropped or not, at opacities from the ends, the middle and at random,
// under 32-bit masks whose red bytes run through 0, 1, 128, 254, 255 and
// random values and one-bit masks of clear, set and random bytes; runs of
// equal mask values reach the vector rows' all-clear and all-set paths. A
// quarter of the fills cover the source with their last pixel on its last,
// so that a tight fill's missing byte is in reach.
struct BlendCase {
  int index;
  uint32_t seed;
  int32_t width, height, depth;
  int32_t fillWidth, fillHeight, x, y, sizeX, sizeY;
  double opacity;
  int32_t maskDepth, maskExtraWidth, maskExtraHeight;
  int32_t srcPadding, dstPadding, fillPadding, maskPadding;
  TinctPlacement srcPlacement, dstPlacement, fillPlacement, maskPlacement;
  bool stream;

  std::string Describe() const {
    std::ostringstream out;
    out << "case " << index << " (TINCT_KERNEL_CASE=" << index << " reruns it alone): source "
        << width << "x" << height << "x" << depth << ", fill " << fillWidth << "x" << fillHeight
        << " at (" << x << ", " << y << ") cropped to " << sizeX << "x" << sizeY << ", opacity "
        << opacity << ", rows " << LayoutName(srcPadding) << "/" << LayoutName(dstPadding) << "/"
        << LayoutName(fillPadding) << ", guards " << srcPlacement << dstPlacement << fillPlacement
        << maskPlacement << (stream ? ", streamed" : "");
    if (maskDepth)
      out << ", mask depth " << maskDepth << " +" << maskExtraWidth << "x+" << maskExtraHeight
          << " rows " << LayoutName(maskPadding);
    return out.str();
  }
};

BlendCase MakeBlendCase(int index, int32_t width, int32_t depth, int32_t maskDepth) {
  BlendCase c{};
  c.index = index;
  c.seed = 0xB1E70000u + static_cast<uint32_t>(index);
  std::mt19937 rng(c.seed);
  auto pick = [&](int32_t lo, int32_t hi) {
    return std::uniform_int_distribution<int32_t>(lo, hi)(rng);
  };
  c.width = width;
  c.depth = depth;
  c.height = pick(0, 9) == 0 ? 0 : pick(1, 3);
  c.fillWidth = std::max(width, 1) + pick(0, 4);
  c.fillHeight = std::max(c.height, 1) + pick(0, 2);
  c.x = std::array<int32_t, 3>{0, -pick(1, 9), pick(1, 9)}[static_cast<size_t>(pick(0, 2))];
  c.y = pick(-1, 1);
  c.sizeX = width == 0        ? 0
            : pick(0, 3) == 0 ? c.fillWidth - pick(0, std::min(3, c.fillWidth))
                              : c.fillWidth;
  c.sizeY = c.height == 0 ? 0 : c.fillHeight;
  if (width > 0 && c.height > 0 && pick(0, 3) == 0) {
    c.x = width - c.fillWidth, c.y = c.height - c.fillHeight;
    c.sizeX = c.fillWidth, c.sizeY = c.fillHeight;
  }
  const double ends[] = {0.0, 1.0, 0.3, 0.5, 0.25};
  c.opacity = pick(0, 1) ? ends[pick(0, 4)] : std::uniform_real_distribution<double>(0, 1)(rng);
  c.maskDepth = maskDepth;
  c.maskExtraWidth = pick(0, 1) ? 0 : pick(1, 5);
  c.maskExtraHeight = pick(0, 1);
  c.srcPadding = CasePadding(index, 0);
  c.dstPadding = CasePadding(index, 1);
  c.fillPadding = CasePadding(index, 2);
  c.maskPadding = CasePadding(index, 3);
  auto guard = [&](int32_t padding) { return GuardPlacement(padding, rng); };
  c.srcPlacement = guard(c.srcPadding);
  c.dstPlacement = guard(c.dstPadding);
  c.fillPlacement = guard(c.fillPadding);
  c.maskPlacement = guard(c.maskPadding);
  c.stream = pick(0, 1) == 1;
  return c;
}

// Runs of one 32-bit mask value (by red byte) or one one-bit mask byte.
void FillBlendMask(const Picture &p, std::mt19937 &rng) {
  FillRandom(p, rng);
  const uint8_t reds[] = {0, 1, 128, 254, 255};
  for (int32_t y = 0; y < p.height(); ++y) {
    uint8_t *row = p.row(y);
    const int32_t step = p.depth() == 32 ? 4 : 1;
    const int32_t end = p.depth() == 32 ? 4 * p.width() : (p.width() + 7) / 8;
    for (int32_t i = 0; i < end;) {
      const auto run = static_cast<int32_t>(rng() % (p.depth() == 32 ? 20 : 4) + 1);
      const auto kind = static_cast<uint32_t>(rng() % 7);
      for (int32_t k = 0; k < run && i < end; ++k, i += step) {
        uint8_t &value = p.depth() == 32 ? row[i + 1] : row[i];
        if (kind < 5)
          value = p.depth() == 32 ? reds[kind] : kind < 2 ? 0x00 : kind < 4 ? 0xFF : value;
      }
    }
  }
}

// The entry's copy of the source into the output: each row's colour bytes
// and the lead byte before them, row after row. A byte past either buffer is
// neither read nor written; the source's missing one is copied as 0.
void CopyRows(const Picture &src, const Picture &dst, int32_t width, int32_t height) {
  const int32_t count = MinimalRowBytes(width, src.depth());
  for (int32_t y = 0; y < height; ++y) {
    const int64_t srcRoom = RoomFrom(y, src.height(), src.rowBytes());
    const int64_t dstRoom = RoomFrom(y, dst.height(), dst.rowBytes());
    for (int32_t i = 0; i < count && i < dstRoom; ++i)
      dst.row(y)[i] = i < srcRoom ? src.row(y)[i] : 0;
  }
}

void CopyPicture(const Picture &from, const Picture &to) {
  for (int32_t y = 0; y < from.height(); ++y)
    std::copy(from.row(y), from.row(y) + from.rowBytes(), to.row(y));
}

class VectorBlendKernels : public VectorKernels {
 protected:
  Picture NewRows(int32_t width, int32_t height, int32_t depth, int32_t padding,
                  TinctPlacement placement) {
    Picture p = host->newPicture(width, height, depth,
                                 PictureOptions{PaddedRowBytes(width, depth, padding), placement});
    EXPECT_TRUE(p) << width << "x" << height << "x" << depth;
    return p;
  }

  // The reference is the plain rows of an in-place kernel; for a copying
  // kernel, the entry's copy of the source followed by the plain rows of the
  // kernel it stands for. A copying kernel's plain rows and its vector rows
  // are each held to it, an in-place kernel's vector rows.
  void RunCase(const BlendKernel &kernel, const BlendCase &c) {
    SCOPED_TRACE(c.Describe());
    std::mt19937 rng(c.seed ^ 0xC0FFEEu);
    const int32_t w = std::max(c.width, 1), h = std::max(c.height, 1);
    Picture src = NewRows(w, h, c.depth, c.srcPadding, c.srcPlacement);
    Picture want = NewRows(w, h, c.depth, c.dstPadding, c.dstPlacement);
    Picture got = NewRows(w, h, c.depth, c.dstPadding, c.dstPlacement);
    Picture before = NewRows(w, h, c.depth, c.dstPadding, kTinctPlaceDefault);
    Picture fill = NewRows(c.fillWidth, c.fillHeight, c.depth, c.fillPadding, c.fillPlacement);
    Picture mask;
    if (c.maskDepth) {
      mask = NewRows(std::max(c.sizeX + c.maskExtraWidth, 1),
                     std::max(c.sizeY + c.maskExtraHeight, 1), c.maskDepth, c.maskPadding,
                     c.maskPlacement);
      FillBlendMask(mask, rng);
    }
    for (const Picture *p : {&src, &before, &fill}) FillRandom(*p, rng);
    CopyPicture(before, want);

    // The placement the entry computes, in 64 bits as it does.
    const int64_t right = std::min<int64_t>(int64_t{c.x} + c.sizeX, c.width);
    const int64_t bottom = std::min<int64_t>(int64_t{c.y} + c.sizeY, c.height);
    const int32_t bpp = c.depth / 8;
    StreamEveryOutput(c.stream);
    const auto run = [&](const BlendKernel &k, const Picture &dst) {
      k.run(BlendFrame{src.row(0),
                       src.rowBytes(),
                       bpp,
                       dst.row(0),
                       dst.rowBytes(),
                       fill.row(0),
                       fill.rowBytes(),
                       bpp,
                       static_cast<int32_t>(right),
                       static_cast<int32_t>(bottom),
                       std::max(c.x, 0),
                       std::max(c.y, 0),
                       std::max(-c.x, 0),
                       std::max(-c.y, 0),
                       c.opacity,
                       mask.picture(),
                       c.sizeX,
                       c.sizeY,
                       w,
                       h,
                       fill.height()});
    };
    const bool copying = kernel.inPlace >= 0;
    UsePlainRows(true);
    if (copying) CopyRows(src, want, w, h);
    run(copying ? BlendKernels()[static_cast<size_t>(kernel.inPlace)] : kernel, want);
    for (const bool plainRows : {true, false}) {
      if (plainRows && !copying) continue;
      SCOPED_TRACE(plainRows ? "plain rows" : "vector rows");
      CopyPicture(before, got);
      UsePlainRows(plainRows);
      run(kernel, got);
      EXPECT_EQ(FirstDifference(want, got), "");
    }
    UsePlainRows(false);
  }
};

TEST_P(VectorBlendKernels, MatchPlainRows) {
  const BlendKernel &kernel = BlendKernels()[static_cast<size_t>(GetParam())];
  const char *only = std::getenv("TINCT_KERNEL_CASE");
  const int onlyCase = only ? std::atoi(only) : -1;
  int index = 0;
  for (int32_t width : Widths())
    for (int32_t depth : {24, 32})
      for (int32_t maskDepth : kernel.maskDepths) {
        if (onlyCase < 0 || onlyCase == index)
          RunCase(kernel, MakeBlendCase(index, width, depth, maskDepth));
        ++index;
      }
}

std::string BlendTestName(const testing::TestParamInfo<std::tuple<int64_t, int>> &info) {
  return std::string(hwy::TargetName(std::get<0>(info.param))) + "_" +
         BlendKernels()[static_cast<size_t>(std::get<1>(info.param))].name;
}

INSTANTIATE_TEST_SUITE_P(Targets, VectorBlendKernels,
                         testing::Combine(testing::ValuesIn(hwy::SupportedAndGeneratedTargets()),
                                          testing::Range(0,
                                                         static_cast<int>(BlendKernels().size()))),
                         BlendTestName);

}  // namespace
}  // namespace tinct::test
