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
        {set.src.row(0), kernels::Skip(set.src.rowBytes(), kSide, depth), set.dst.row(0),
         kernels::Skip(set.dst.rowBytes(), kSide, depth), kSide, kSide, depth / 8, nullptr, nullptr,
         mask ? mask->picture() : nullptr, locked ? &desc : nullptr},
        params,
        set.src.rowBytes(),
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

// Lines of one method: its kernels' variants, each beside `peer` (masked
// ones beside `maskedPeer`). A method measured with several parameters names
// each in `label`.
void MethodLines(const std::string &method, const std::string &peer, const std::string &peerOp,
                 const std::vector<int32_t> &params, const std::string &label = "",
                 std::string maskedPeer = "") {
  if (maskedPeer.empty()) maskedPeer = peer + ", 8-bit mask";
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
      const std::string maskedBench = "opencv/" + peerOp + "-mask/" + std::to_string(depth);
      AddLine({method, maskVariant, vector, copy, maskedPeer, maskedBench, ""});
      if (maskDepth == depth || maskDepth == 1)
        AddLine(
            {method, maskVariant + ", plain rows", reference, copy, maskedPeer, maskedBench, ""});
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
// entry's row copy of the source made in the same pass, as a masked fill or
// one at an offset makes it (here at (16, 16)).
void BlendLines() {
  for (int32_t depth : {32, 24}) {
    const Set &set = Pictures(depth);
    const std::string copy = "memcpy/" + std::to_string(depth);
    for (int32_t maskDepth : {0, 32, 1}) {
      const host::Picture *mask = MaskOf(set, maskDepth);
      const std::string peer = maskDepth == 32 ? "cv::addWeighted + blendLinear"
                                               : "cv::addWeighted";
      const std::string peerBench =
          std::string(maskDepth == 32 ? "opencv/addWeighted-mask/" : "opencv/addWeighted/") +
          std::to_string(depth);
      for (bool copied : {false, true}) {
        // The copying kernels make the entry's row copy in the same pass.
        const kernels::BlendKernel &kernel =
            kernels::BlendKernels()[(mask ? 1 : 0) + (copied ? 2 : 0)];
        const int32_t at = copied && !mask ? 16 : 0;
        auto call = [&set, &kernel, mask, depth, at] {
          const int32_t bpp = depth / 8;
          kernel.run(kernels::BlendFrame{set.src.row(0),
                                         set.src.rowBytes(),
                                         bpp,
                                         set.dst.row(0),
                                         set.dst.rowBytes(),
                                         set.fill.row(0),
                                         set.fill.rowBytes(),
                                         bpp,
                                         kSide,
                                         kSide,
                                         at,
                                         at,
                                         0,
                                         0,
                                         0.4,
                                         mask ? mask->picture() : nullptr,
                                         kSide,
                                         kSide,
                                         kSide,
                                         kSide,
                                         kSide});
        };
        std::string name = "Blend/" + std::to_string(depth) + "/" + std::to_string(maskDepth);
        std::string variant = Depth(depth) + (mask ? ", " + Depth(maskDepth) + " mask" : "");
        if (copied) {
          name += "/copied";
          variant += at ? ", fill at (16, 16), with the copy" : ", with the copy";
        } else if (!mask) {
          variant += ", fill covers source";
        }
        // The copying kernels read and write what the others do: the copy
        // is made in the same pass.
        const size_t bytes = 3 * Bytes(set.src) + (mask ? Bytes(*mask) : 0);
        Add("tinct/" + name, bytes, call);
        AddLine({"Blend", variant, "tinct/" + name, copy, peer, peerBench, ""});
        if (copied) continue;
        Add("plain/" + name, bytes, [call] {
          kernels::UsePlainRows(true);
          call();
          kernels::UsePlainRows(false);
        });
        AddLine({"Blend", variant + ", plain rows", "plain/" + name, copy, peer, peerBench, ""});
      }
    }
  }
}

// Memory alone: loops over 32-bit pictures that read what a row family reads
// and read and write the output, with next to no arithmetic. A kernel that
// keeps byte 0 of 32-bit pixels reads its output lines as well, so these are
// the floors of the one-pass rows (one source), the masked rows and
// Blend's (two) and Blend under a fill mask (three).
void FloorLines() {
  const Set &set = Pictures(32);
  const size_t words = Bytes(set.src) / 8;
  const auto *s = reinterpret_cast<const uint64_t *>(set.src.row(0));
  const auto *m = reinterpret_cast<const uint64_t *>(set.mask32.row(0));
  const auto *f = reinterpret_cast<const uint64_t *>(set.fill.row(0));
  auto *d = reinterpret_cast<uint64_t *>(set.dst.row(0));
  const size_t picture = Bytes(set.src);
  Add("floor/1", 3 * picture, [=] {
    for (size_t i = 0; i < words; ++i) d[i] ^= s[i];
  });
  Add("floor/2", 4 * picture, [=] {
    for (size_t i = 0; i < words; ++i) d[i] ^= s[i] + m[i];
  });
  Add("floor/3", 5 * picture, [=] {
    for (size_t i = 0; i < words; ++i) d[i] ^= s[i] + m[i] + f[i];
  });
  const char *variants[] = {"read 1 picture, output read and written",
                            "read 2 pictures, output read and written",
                            "read 3 pictures, output read and written"};
  for (int k = 1; k <= 3; ++k)
    AddLine({"memory alone", std::string(variants[k - 1]) + ", 32-bit",
             "floor/" + std::to_string(k), "memcpy/32", "", "", ""});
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
  MethodLines("Contrast", "cv::LUT", "LUT", {40}, "", "cv::LUT + blendLinear");
  const std::string grey = "cv::cvtColor both ways";
  MethodLines("GrayScale", grey, "cvtColor", {0}, "luminance", grey + " + blendLinear");
  MethodLines("GrayScale", grey, "cvtColor", {2}, "average", grey + " + blendLinear");
  MethodLines("GrayScale", grey, "cvtColor", {3}, "weighted", grey + " + blendLinear");
  MethodLines("Sepia", "cv::transform", "transform", {40}, "", "cv::transform + blendLinear");
  MethodLines("InvertPicture", "cv::bitwise_not", "bitwise_not", {});
  BlendLines();
  FloorLines();
}

}  // namespace tinct::bench
