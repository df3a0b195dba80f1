// The kernels alone, beside memcpy of the same picture, and the table's lines
// for every method: those whose kernels are not in the kernel table yet keep
// their lines, with the OpenCV peer measured and their own time blank.
#include <cstring>

#include "bench.h"
#include "kernel_table/kernel_table.h"

namespace tinct::bench {
namespace {

const kernels::Kernel *Find(const std::string &name) {
  for (const kernels::Kernel &k : kernels::Kernels())
    if (name == k.name) return &k;
  return nullptr;
}

std::string Depth(int32_t depth) { return std::to_string(depth) + "-bit"; }

const host::Picture *MaskOf(const Set &set, int32_t maskDepth) {
  switch (maskDepth) {
    case 24: return &set.mask24;
    case 32: return &set.mask32;
    case 1: return &set.mask1;
    default: return nullptr;
  }
}

// Registers `kernel` on the shared pictures of `depth` (under the mask of
// `maskDepth`, if any), vector rows and plain rows; returns the names.
std::pair<std::string, std::string> AddKernel(const kernels::Kernel &kernel, int32_t depth,
                                              int32_t maskDepth, std::vector<int32_t> params,
                                              const std::string &label) {
  const Set &set = Pictures(depth);
  const host::Picture *mask = MaskOf(set, maskDepth);
  const bool locked = mask && kernel.mask == kernels::MaskKind::Colour;
  auto call = [&kernel, &set, mask, locked, depth, params] {
    REALpictureDescription desc{};
    if (locked) kernels::LockDescription(mask->picture(), &desc);
    kernel.run(kernels::KernelFrame{
        set.src.row(0), kernels::Skip(set.src.rowBytes(), kSide, depth), set.dst.row(0),
        kernels::Skip(set.dst.rowBytes(), kSide, depth), kSide, kSide, depth / 8,
        mask ? mask->picture() : nullptr, locked ? &desc : nullptr, params, set.src.rowBytes(),
        set.dst.rowBytes()});
  };
  std::string name = std::string(kernel.name) + label + "/" + std::to_string(depth);
  if (mask) name += "/" + std::to_string(maskDepth);
  const size_t bytes = Bytes(set.src) + Bytes(set.dst) + (mask ? Bytes(*mask) : 0);
  Add("tinct/" + name, bytes, call);
  Add("plain/" + name, bytes, [call] {
    kernels::UsePlainRows(true);
    call();
    kernels::UsePlainRows(false);
  });
  return {"tinct/" + name, "plain/" + name};
}

// Lines of one method: its kernels' variants, each beside `peer`. A method
// measured with several parameters names each in `label`.
void MethodLines(const std::string &method, const std::string &peer, const std::string &peerOp,
                 const std::vector<int32_t> &params, const std::string &label = "") {
  const kernels::Kernel *plain = Find(method);
  const kernels::Kernel *masked = Find(method + "Masked");
  for (int32_t depth : {32, 24}) {
    const std::string copy = "memcpy/" + std::to_string(depth);
    const std::string peerBench = "opencv/" + peerOp + "/" + std::to_string(depth);
    const std::string variant = Depth(depth) + (label.empty() ? "" : ", " + label);
    Line line{method, variant, "", copy, peer, peerBench, ""};
    if (plain) {
      auto [vector, reference] = AddKernel(*plain, depth, 0, params, label);
      line.bench = vector;
      AddLine(line);
      AddLine({method, variant + ", plain rows", reference, copy, peer, peerBench, ""});
    } else {
      AddLine(line);
    }
    if (!masked) continue;
    const std::vector<int32_t> maskDepths =
        masked->mask == kernels::MaskKind::OneBit ? std::vector{1} : std::vector{32, 24};
    for (int32_t maskDepth : maskDepths) {
      auto [vector, reference] = AddKernel(*masked, depth, maskDepth, params, label);
      const std::string maskVariant = variant + ", " + Depth(maskDepth) + " mask";
      const std::string maskedPeer = "opencv/" + peerOp + "-mask/" + std::to_string(depth);
      AddLine({method, maskVariant, vector, copy, peer + ", 8-bit mask", maskedPeer, ""});
      if (maskDepth == depth || maskDepth == 1)
        AddLine({method, maskVariant + ", plain rows", reference, copy, peer + ", 8-bit mask",
                 maskedPeer, ""});
    }
  }
  // One-bit pictures, where a method takes them.
  if (const kernels::Kernel *oneBit = Find(method + "1Bit")) {
    auto [vector, reference] = AddKernel(*oneBit, 1, 0, params, label);
    const std::string copy = "memcpy/1", peerBench = "opencv/" + peerOp + "/1";
    const std::string variant = Depth(1) + (label.empty() ? "" : ", " + label);
    AddLine({method, variant, vector, copy, peer, peerBench, ""});
    AddLine({method, variant + ", plain rows", reference, copy, peer, peerBench, ""});
  }
}

// Blend's lines beside cv::addWeighted: the kernels alone on the whole
// picture, unmasked (a fill covering the source, for which the entry skips
// its copy) and under 32-bit and one-bit fill masks; then each with the
// entry's row copy of the source before it, as a masked fill or one at an
// offset makes it (here at (16, 16)).
void BlendLines() {
  for (int32_t depth : {32, 24}) {
    const Set &set = Pictures(depth);
    const std::string copy = "memcpy/" + std::to_string(depth);
    const std::string peerBench = "opencv/addWeighted/" + std::to_string(depth);
    for (int32_t maskDepth : {0, 32, 1}) {
      const host::Picture *mask = MaskOf(set, maskDepth);
      const kernels::BlendKernel &kernel = kernels::BlendKernels()[mask ? 1 : 0];
      for (bool copied : {false, true}) {
        const int32_t at = copied && !mask ? 16 : 0;
        auto call = [&set, &kernel, mask, depth, copied, at] {
          const int32_t bpp = depth / 8;
          if (copied)
            for (int32_t y = 0; y < kSide; ++y)
              BlockMove(set.src.row(y), set.dst.row(y), static_cast<size_t>(kSide * bpp + 4 - bpp));
          kernel.run(kernels::BlendFrame{set.src.row(0), set.src.rowBytes(), bpp, set.dst.row(0),
                                         set.dst.rowBytes(), set.fill.row(0), set.fill.rowBytes(),
                                         bpp, kSide, kSide, at, at, 0, 0, 0.4,
                                         mask ? mask->picture() : nullptr, kSide, kSide});
        };
        std::string name = "Blend/" + std::to_string(depth) + "/" + std::to_string(maskDepth);
        std::string variant = Depth(depth) + (mask ? ", " + Depth(maskDepth) + " mask" : "");
        if (copied) {
          name += "/copied";
          variant += at ? ", fill at (16, 16), row copy + kernel" : ", row copy + kernel";
        } else if (!mask) {
          variant += ", fill covers source";
        }
        size_t bytes = 3 * Bytes(set.src) + (mask ? Bytes(*mask) : 0);
        if (copied) bytes += 2 * Bytes(set.src);
        Add("tinct/" + name, bytes, call);
        AddLine({"Blend", variant, "tinct/" + name, copy, "cv::addWeighted", peerBench, ""});
        if (copied) continue;
        Add("plain/" + name, bytes, [call] {
          kernels::UsePlainRows(true);
          call();
          kernels::UsePlainRows(false);
        });
        AddLine({"Blend", variant + ", plain rows", "plain/" + name, copy, "cv::addWeighted",
                 peerBench, ""});
      }
    }
  }
}

}  // namespace

void RegisterKernelBenchmarks() {
  for (int32_t depth : {32, 24, 1}) {
    const Set &set = Pictures(depth);
    Add("memcpy/" + std::to_string(depth), 2 * Bytes(set.src),
        [&set] { std::memcpy(set.dst.row(0), set.src.row(0), Bytes(set.src)); });
  }
  MethodLines("Brightness", "cv::add Scalar", "add", {20});
  MethodLines("ColorFilter", "cv::add Scalar", "add", {20, -20, 40});
  MethodLines("Contrast", "cv::LUT", "LUT", {40});
  MethodLines("GrayScale", "cv::cvtColor both ways", "cvtColor", {0}, "luminance");
  MethodLines("GrayScale", "cv::cvtColor both ways", "cvtColor", {2}, "average");
  MethodLines("GrayScale", "cv::cvtColor both ways", "cvtColor", {3}, "weighted");
  MethodLines("Sepia", "cv::transform", "transform", {40});
  MethodLines("InvertPicture", "cv::bitwise_not", "bitwise_not", {});
  BlendLines();
}

}  // namespace tinct::bench
