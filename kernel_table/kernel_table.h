// The kernels that have vector rows, each with how to call it on one picture,
// for the programs that link the plug-in's code directly: the vector kernel
// tests and the benchmarks. A new kernel takes one row of the table.
//
// Kept apart from the host's headers: the plug-in's view of the pixel-map
// records and the platform's own cannot meet in one file.
#pragma once

#include <cstdint>
#include <vector>

#include "abi/plugin_abi.h"
#include "plugin/picture/effect_call.h"

namespace tinct::kernels {

// A colour mask is a 24- or 32-bit picture whose description the caller
// locks; a one-bit mask is handed over unlocked.
enum class MaskKind { None, Colour, OneBit };

// What a kernel is handed for one call: the record the plug-in's frame
// hands its kernels (a colour mask's description locked already, see
// LockDescription; the kernel takes that lock over), and the kernel's own
// parameters.
struct KernelFrame {
  EffectCall call;
  std::vector<int32_t> params;
  // Whole row lengths, for kernels of one-bit pictures, which take no skips.
  int32_t srcRowBytes = 0, dstRowBytes = 0;
};

struct ParamRange {
  int32_t lo, hi;
};

struct Kernel {
  const char *name;
  MaskKind mask;
  std::vector<ParamRange> params;
  void (*run)(const KernelFrame &);
  std::vector<int32_t> depths = {24, 32};  // of the source and output
};

const std::vector<Kernel> &Kernels();

// Blend's kernels mix a rectangle of the source with a fill picture, under a
// fill mask (32- or one-bit, not locked) aligned with the fill picture and at
// least sizeX by sizeY. The copying ones make the entry's copy of the
// source's width x height pixels in the same pass. `height` and
// `fillHeight` are the source's and the fill picture's rows, where their
// buffers end.
struct BlendFrame {
  const uint8_t *src;
  int32_t srcRowBytes, bytesPerPixel;
  uint8_t *dst;
  int32_t dstRowBytes;
  const uint8_t *fill;
  int32_t fillRowBytes, fillBytesPerPixel;
  int32_t right, bottom, left, top, fillLeft, fillTop;
  double opacity;
  REALpictureStruct *mask;
  int32_t sizeX, sizeY;
  int32_t width, height;
  int32_t fillHeight;
};

struct BlendKernel {
  const char *name;
  std::vector<int32_t> maskDepths;  // 0: no mask
  void (*run)(const BlendFrame &);
  // For a copying kernel, the row of the kernel whose result it gives on an
  // output that holds the copy; -1 for the kernels that work in place.
  int inPlace = -1;
};

const std::vector<BlendKernel> &BlendKernels();

// Routes the linked plug-in code's host calls through `resolver`.
void ConnectHost(REALResolver resolver);
// Whether the kernels run their plain rows only (the reference) or their
// vector rows on the chosen target.
void UsePlainRows(bool plain);
// Whether the kernels write every output, however small, with the streaming
// stores they keep for large ones (true), or only large ones (false).
void StreamEveryOutput(bool stream);
void LockDescription(REALpictureStruct *picture, REALpictureDescription *desc);
// Bytes after a row's last pixel up to the next row, as the frame computes it.
int32_t Skip(int32_t rowBytes, int32_t width, int32_t depth);

}  // namespace tinct::kernels
