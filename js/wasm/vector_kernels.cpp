// Every kernel of the kernel table, its vector rows on WebAssembly SIMD
// against its plain rows, byte for byte, over seeded random pictures: odd
// widths around every vector length, both depths, each mask kind, rows
// tight (24-bit) or padded by 0 to 63 bytes, random parameters from the
// kernel's range; and the luma kernels on every colour. Run under Node; prints each failing case
// and a closing "N passed, N failed" line, and exits non-zero on a failure.
#include <hwy/highway.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "kernel_table/kernel_table.h"
#include "platform/host/host.h"
#include "platform/host/testing.h"

namespace tinct::wasm_test {
namespace {

using host::Host;
using host::Picture;
using namespace kernels;

std::vector<int32_t> Widths() {
  std::vector<int32_t> widths;
  for (int32_t w = 1; w <= 70; ++w) widths.push_back(w);
  for (int32_t w : {127, 128, 129, 255, 256, 257, 341, 509}) widths.push_back(w);
  return widths;
}

// A row length: tight (24-bit only) one case in five, else padded.
int32_t RowBytes(int32_t width, int32_t depth, std::mt19937 &rng) {
  if (depth == 24 && rng() % 5 == 0) return static_cast<int32_t>(host::TightRowBytes(width, depth));
  return static_cast<int32_t>(host::MinimalRowBytes(width, depth)) +
         static_cast<int32_t>(rng() % 64);
}

Picture Make(Host &host, int32_t width, int32_t height, int32_t depth, std::mt19937 &rng) {
  return host.newPicture(width, height, depth, host::PictureOptions{RowBytes(width, depth, rng)});
}

// Random bytes everywhere, padding and byte 0 included.
void FillRandom(const Picture &p, std::mt19937 &rng) {
  for (int32_t y = 0; y < p.height(); ++y)
    for (int32_t i = 0; i < p.rowBytes(); ++i) p.row(y)[i] = static_cast<uint8_t>(rng());
}

// Random bytes with a quarter of the pixels neutral (R = G = B), a third of
// those white: the colours whose luma is exact in a different way, mixed in
// vectors with random ones.
void FillSource(const Picture &p, std::mt19937 &rng) {
  FillRandom(p, rng);
  const int32_t bpp = p.depth() / 8;
  if (bpp < 3) return;
  for (int32_t y = 0; y < p.height(); ++y)
    for (int32_t x = 0; x < p.width(); ++x) {
      // A tight 24-bit row's last blue byte lies past the row: left random.
      if (rng() % 4 != 0 || x * bpp + 4 > p.rowBytes()) continue;
      const auto v = static_cast<uint8_t>(rng() % 3 == 0 ? 255 : rng());
      uint8_t *colour = p.row(y) + x * bpp + 1;  // red, green, blue follow a lead byte
      colour[0] = colour[1] = colour[2] = v;
    }
}

// Black, white and random runs, so that the all-set and all-clear paths show.
void FillMask(const Picture &p, std::mt19937 &rng) {
  FillRandom(p, rng);
  const int32_t bpp = std::max(p.depth() / 8, 1);
  for (int32_t y = 0; y < p.height(); y += 2) {
    const int32_t bytes = p.depth() == 1 ? (p.width() + 7) / 8 : p.width() * bpp;
    for (int32_t i = 0; i < bytes;) {
      const int32_t run = static_cast<int32_t>(rng() % 40 + 1);
      const uint32_t kind = rng() % 3;
      for (int32_t k = 0; k < run && i < bytes; ++k, ++i)
        if (kind < 2 && (p.depth() == 1 || i % bpp != 0)) p.row(y)[i] = kind ? 255 : 0;
    }
  }
}

bool Same(const Picture &a, const Picture &b, std::string *where) {
  const int32_t bytes = static_cast<int32_t>(host::MinimalRowBytes(a.width(), a.depth()));
  for (int32_t y = 0; y < a.height(); ++y) {
    const int32_t count = y + 1 < a.height() ? bytes : std::min(bytes, a.rowBytes());
    for (int32_t i = 0; i < count; ++i)
      if (a.row(y)[i] != b.row(y)[i]) {
        *where = "row " + std::to_string(y) + ", byte " + std::to_string(i) + ": plain " +
                 std::to_string(a.row(y)[i]) + ", vector " + std::to_string(b.row(y)[i]);
        return false;
      }
  }
  return true;
}

// Bytes from the start of row y to the end of the picture's buffer.
int64_t Room(const Picture &p, int32_t y) { return int64_t{p.height() - y} * p.rowBytes(); }

// Each row's pixels, as far as both buffers reach: a tight row's last
// colour byte is the next row's lead byte, and the last row's lies past
// the buffer, where it reads as 0.
void CopyPicture(const Picture &from, const Picture &to) {
  const int64_t count = std::max<int64_t>(host::MinimalRowBytes(from.width(), from.depth()),
                                          std::min(from.rowBytes(), to.rowBytes()));
  for (int32_t y = 0; y < from.height(); ++y)
    for (int64_t i = 0; i < count && i < Room(to, y); ++i)
      to.row(y)[i] = i < Room(from, y) ? from.row(y)[i] : 0;
}

struct Tally {
  int passed = 0, failed = 0;
  void Check(bool ok, const std::string &what) {
    ok ? ++passed : ++failed;
    if (!ok) std::printf("FAILED %s\n", what.c_str());
  }
};

void RunKernel(Host &host, const Kernel &kernel, uint32_t seed, int32_t width, int32_t depth,
               int32_t maskDepth, Tally &tally) {
  std::mt19937 rng(seed);
  const int32_t height = static_cast<int32_t>(rng() % 3 + 1);
  std::vector<int32_t> params;
  for (const ParamRange &r : kernel.params)
    params.push_back(std::uniform_int_distribution<int32_t>(r.lo, r.hi)(rng));
  Picture src = Make(host, width, height, depth, rng);
  Picture plain = Make(host, width, height, depth, rng);
  Picture vector = host.newPicture(width, height, depth, host::PictureOptions{plain.rowBytes()});
  Picture mask;
  if (maskDepth) {
    mask = Make(host, width + static_cast<int32_t>(rng() % 3), height, maskDepth, rng);
    FillMask(mask, rng);
  }
  FillSource(src, rng);
  FillRandom(plain, rng);
  CopyPicture(plain, vector);
  for (const Picture *dst : {&plain, &vector}) {
    UsePlainRows(dst == &plain);
    REALpictureDescription maskDesc{};
    const bool locked = mask && kernel.mask == MaskKind::Colour;
    if (locked) LockDescription(mask.picture(), &maskDesc);
    kernel.run(KernelFrame{{src.row(0), Skip(src.rowBytes(), width, depth), dst->row(0),
                            Skip(dst->rowBytes(), width, depth), width, height, depth / 8, nullptr,
                            nullptr, mask.picture(), locked ? &maskDesc : nullptr},
                           params,
                           src.rowBytes(),
                           dst->rowBytes()});
  }
  UsePlainRows(false);
  std::string where;
  tally.Check(Same(plain, vector, &where),
              std::string(kernel.name) + " seed " + std::to_string(seed) + " width " +
                  std::to_string(width) + " depth " + std::to_string(depth) + " mask " +
                  std::to_string(maskDepth) + ": " + where);
}

// The luma rows on every colour: 16 pictures of 16 rows of 65536 pixels,
// red from the picture and row, green and blue from the column, at each
// depth and, for the masked kernels, under a black 32-bit mask (the whole
// effect). Their vector form is exact only as a whole, so a random sample
// would not prove it.
void RunEveryColour(Host &host, const Kernel &kernel, int32_t value, int32_t depth, Tally &tally) {
  constexpr int32_t kWidth = 65536, kRows = 16;
  const int32_t bpp = depth / 8;
  // A row longer than its pixels, so that the last colour byte lies in it.
  const host::PictureOptions options{kWidth * bpp + 4};
  Picture src = host.newPicture(kWidth, kRows, depth, options);
  Picture plain = host.newPicture(kWidth, kRows, depth, options);
  Picture vector = host.newPicture(kWidth, kRows, depth, options);
  Picture mask;
  if (kernel.mask == MaskKind::Colour) {
    mask = host.newPicture(kWidth, kRows, 32);
    mask.fill([](int32_t, int32_t) { return host::Rgb{0, 0, 0}; });
  }
  // Each pixel's colour bytes: a 24-bit row's last one is past its pixels.
  const size_t colourBytes = static_cast<size_t>(kWidth * bpp + (bpp == 3 ? 1 : 0));
  std::string failure;
  for (int32_t band = 0; band < 256 / kRows && failure.empty(); ++band) {
    for (int32_t y = 0; y < kRows; ++y)
      for (int32_t x = 0; x < kWidth; ++x) {
        uint8_t *colour = src.row(y) + x * bpp + 1;
        colour[-1] = static_cast<uint8_t>(x * 7 + y);
        colour[0] = static_cast<uint8_t>(band * kRows + y);
        colour[1] = static_cast<uint8_t>(x >> 8);
        colour[2] = static_cast<uint8_t>(x);
      }
    for (const Picture *dst : {&plain, &vector}) {
      UsePlainRows(dst == &plain);
      REALpictureDescription maskDesc{};
      if (mask) LockDescription(mask.picture(), &maskDesc);
      kernel.run(KernelFrame{{src.row(0), Skip(src.rowBytes(), kWidth, depth), dst->row(0),
                              Skip(dst->rowBytes(), kWidth, depth), kWidth, kRows, bpp, nullptr,
                              nullptr, mask.picture(), mask ? &maskDesc : nullptr},
                             {value},
                             src.rowBytes(),
                             dst->rowBytes()});
    }
    UsePlainRows(false);
    for (int32_t y = 0; y < kRows && failure.empty(); ++y)
      for (size_t i = 1; i < colourBytes; ++i) {
        if ((bpp == 4 && i % 4 == 0) || plain.row(y)[i] == vector.row(y)[i]) continue;
        const size_t x = (i - 1) / static_cast<size_t>(bpp);
        failure = "colour (" + std::to_string(band * kRows + y) + ", " + std::to_string(x >> 8) +
                  ", " + std::to_string(x & 255) + "): plain " + std::to_string(plain.row(y)[i]) +
                  ", vector " + std::to_string(vector.row(y)[i]);
        break;
      }
  }
  tally.Check(failure.empty(), std::string(kernel.name) + " on every colour, value " +
                                   std::to_string(value) + " depth " + std::to_string(depth) +
                                   ": " + failure);
}

void RunBlend(Host &host, const BlendKernel &kernel, uint32_t seed, int32_t width, int32_t depth,
              int32_t maskDepth, Tally &tally) {
  std::mt19937 rng(seed);
  const int32_t height = static_cast<int32_t>(rng() % 3 + 1);
  const int32_t fillWidth = width + static_cast<int32_t>(rng() % 5);
  const int32_t fillHeight = height + static_cast<int32_t>(rng() % 3);
  const int32_t x = static_cast<int32_t>(rng() % 7) - 3, y = static_cast<int32_t>(rng() % 3) - 1;
  const double opacity = std::uniform_real_distribution<double>(0, 1)(rng);
  Picture src = Make(host, width, height, depth, rng);
  Picture before = Make(host, width, height, depth, rng);
  Picture fill = Make(host, fillWidth, fillHeight, depth, rng);
  Picture mask;
  if (maskDepth) {
    mask = host.newPicture(fillWidth, fillHeight, maskDepth);
    FillMask(mask, rng);
  }
  for (const Picture *p : {&src, &before, &fill}) FillRandom(*p, rng);
  const int32_t right = std::min(x + fillWidth, width), bottom = std::min(y + fillHeight, height);
  const auto run = [&](const BlendKernel &k, const Picture &dst) {
    k.run(BlendFrame{src.row(0),      src.rowBytes(),  depth / 8,       dst.row(0),
                     dst.rowBytes(),  fill.row(0),     fill.rowBytes(), depth / 8,
                     right,           bottom,          std::max(x, 0),  std::max(y, 0),
                     std::max(-x, 0), std::max(-y, 0), opacity,         mask.picture(),
                     fillWidth,       fillHeight,      width,           height,
                     fill.height()});
  };
  // A copying kernel's plain rows are its in-place kernel's on a copy.
  const bool copying = kernel.inPlace >= 0;
  Picture want = host.newPicture(width, height, depth, host::PictureOptions{before.rowBytes()});
  Picture got = host.newPicture(width, height, depth, host::PictureOptions{before.rowBytes()});
  CopyPicture(copying ? src : before, want);
  CopyPicture(before, got);
  UsePlainRows(true);
  run(copying ? BlendKernels()[static_cast<size_t>(kernel.inPlace)] : kernel, want);
  UsePlainRows(false);
  run(kernel, got);
  std::string where;
  tally.Check(Same(want, got, &where), std::string(kernel.name) + " seed " + std::to_string(seed) +
                                           " width " + std::to_string(width) + " depth " +
                                           std::to_string(depth) + " mask " +
                                           std::to_string(maskDepth) + ": " + where);
}

int Main() {
  Host host;
  ConnectHost(Host::resolver());
  const hwy::HWY_NAMESPACE::ScalableTag<uint8_t> bytes;
  std::printf("vector rows: %s, %zu byte lanes\n", hwy::TargetName(HWY_TARGET),
              hwy::HWY_NAMESPACE::Lanes(bytes));
  Tally tally;
  uint32_t seed = 0x5EED0000u;
  for (const Kernel &kernel : Kernels()) {
    const std::vector<int32_t> maskDepths = kernel.mask == MaskKind::Colour   ? std::vector{24, 32}
                                            : kernel.mask == MaskKind::OneBit ? std::vector{1}
                                                                              : std::vector{0};
    for (int32_t width : Widths())
      for (int32_t depth : kernel.depths)
        for (int32_t maskDepth : maskDepths)
          RunKernel(host, kernel, ++seed, width, depth, maskDepth, tally);
  }
  for (const Kernel &kernel : Kernels()) {
    const std::string name = kernel.name;
    // GrayScale's type 0 is its luminance; Sepia's luma is the same for
    // every value, which sets only the tint.
    std::vector<int32_t> values;
    if (name == "GrayScale" || name == "GrayScaleMasked") values = {0};
    if (name == "Sepia" || name == "SepiaMasked") values = {10, 55};
    for (int32_t value : values)
      for (int32_t depth : kernel.depths) RunEveryColour(host, kernel, value, depth, tally);
  }
  for (const BlendKernel &kernel : BlendKernels())
    for (int32_t width : Widths())
      for (int32_t depth : {24, 32})
        for (int32_t maskDepth : kernel.maskDepths)
          RunBlend(host, kernel, ++seed, width, depth, maskDepth, tally);
  if (!host.heldLocks().empty() || !host.misuse().empty())
    tally.Check(false, "host: " + host.heldLocks() + host.misuse());
  std::printf("%d passed, %d failed\n", tally.passed, tally.failed);
  return tally.failed == 0 && HWY_TARGET == HWY_WASM ? 0 : 1;
}

}  // namespace
}  // namespace tinct::wasm_test

int main() { return tinct::wasm_test::Main(); }
