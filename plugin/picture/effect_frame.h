// The sequence every colour effect follows from call to result, and the row
// walks its kernels share. An effect supplies only its argument checks and
// what it does to one row of pixels.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "kbitmap.h"

namespace tinct {

// What the frame hands a kernel: both pixel buffers locked, the row skips and
// the progress routine.
struct EffectCall {
  uint8_t *src;
  int32_t srcSkip;
  uint8_t *dst;
  int32_t dstSkip;
  int32_t width;
  int32_t height;
  int32_t bytesPerPixel;
  REALProgressProc proc;
  REALobjectStruct *progress;
};

// Locks the source, makes and locks the output, runs `plain(call)` or, with an
// acceptable 24/32-bit mask, `masked(call, mask, &maskDesc)` (which takes over
// the mask's description lock), then releases everything and reports the end.
// The effect has checked its own arguments and that `src` is not nil.
template <class Plain, class Masked>
REALpictureStruct *RunEffect(REALpictureStruct *src, REALpictureStruct *mask,
                             REALobjectStruct *progress, Plain plain, Masked masked) {
  const REALProgressProc proc = GetProgressProc(progress);
  KBitmap source;
  if (!LockKPixels(src, &source)) return nullptr;
  const int16_t depth = PixelSize(source.pixMap);
  if (depth != 32 && depth != 24) {
    UnlockKPixels(&source);
    return nullptr;
  }
  REALpictureStruct *out = REALNewPicture(source.desc.width, source.desc.height, depth);
  if (!out) {
    UnlockKPixels(&source);
    return nullptr;
  }
  KBitmap output;
  if (!LockKPixels(out, &output)) {
    // A picture the host has just made should lock; if it does not, the
    // call fails cleanly rather than writing through a null address.
    UnlockKPixels(&source);
    KUnlockObject(reinterpret_cast<REALobjectStruct *>(out));
    return nullptr;
  }
  const EffectCall call{
      source.baseAddr,
      RowSkip(QTGetPixMapHandleRowBytes(source.pixMap), source.desc.width, depth),
      output.baseAddr,
      RowSkip(QTGetPixMapHandleRowBytes(output.pixMap), output.desc.width, depth),
      source.desc.width,
      source.desc.height,
      depth / 8,
      proc,
      progress,
  };
  if (mask) {
    // A mask whose description the host cannot lock is rejected like one
    // that does not fit, with no lock to give back.
    REALpictureDescription maskDesc{};
    const bool described = REALLockPictureDescription(mask, &maskDesc) != 0;
    if (described && maskDesc.width >= source.desc.width &&
        maskDesc.height >= source.desc.height && (maskDesc.depth == 24 || maskDesc.depth == 32))
      masked(call, mask, &maskDesc);
    else if (described)
      REALUnlockPictureDescription(mask);
  } else {
    plain(call);
  }
  UnlockKPixels(&source);
  return FinishPictureManipulation(&output, source.desc.height, proc, progress);
}

// Byte distance from one row's first pixel to the next row's.
inline ptrdiff_t RowStep(int32_t width, int32_t bytesPerPixel, int32_t skip) {
  return ptrdiff_t{width > 0 ? width : 0} * bytesPerPixel + skip;
}

// Outputs this large are written past the caches where the row layout
// allows: they would not stay cached for the caller anyway, and streaming
// stores skip reading every destination line first. Tests lower it to run
// the streaming stores on small pictures.
inline std::atomic<int64_t> gStreamingBytes{int64_t{4} << 20};
inline bool StreamOutput(int32_t width, int32_t height, int32_t bytesPerPixel, int32_t dstSkip) {
  return height > 0 && height * RowStep(width, bytesPerPixel, dstSkip) >=
                           gStreamingBytes.load(std::memory_order_relaxed);
}

// Walks `height` rows, handing each to `row(src, dst, width, bytesPerPixel)`,
// with the progress cadence after every row.
template <class RowOp>
void PlainWalk(const uint8_t *src, int32_t srcSkip, uint8_t *dst, int32_t dstSkip, int32_t width,
               int32_t height, int32_t bytesPerPixel, REALProgressProc proc,
               REALobjectStruct *progress, RowOp row) {
  const ptrdiff_t srcStep = RowStep(width, bytesPerPixel, srcSkip);
  const ptrdiff_t dstStep = RowStep(width, bytesPerPixel, dstSkip);
  for (int32_t r = 0; r < height; ++r) {
    if (width > 0) row(src, dst, width, bytesPerPixel);
    ReportRow(proc, progress, r, height);
    src += srcStep;
    dst += dstStep;
  }
}

// The walk of a kernel under a 24/32-bit mask: locks the mask's pixels (taking
// over the description lock the entry holds), hands each row to
// `row(src, dst, maskRow, width, bytesPerPixel, maskBytesPerPixel)` and
// releases the mask. A mask whose pixels do not lock leaves the output as it is.
template <class RowOp>
void MaskedWalk(const uint8_t *src, int32_t srcSkip, uint8_t *dst, int32_t dstSkip, int32_t width,
                int32_t height, int32_t bytesPerPixel, REALpictureStruct *mask,
                REALpictureDescription *maskDesc, REALProgressProc proc, REALobjectStruct *progress,
                RowOp row) {
  KBitmap maskBitmap;
  if (!LockKPixels(mask, maskDesc, &maskBitmap)) return;
  const int32_t maskBytesPerPixel = PixelSize(maskBitmap.pixMap) / 8;
  const ptrdiff_t maskStep = QTGetPixMapHandleRowBytes(maskBitmap.pixMap);
  const uint8_t *maskRow = maskBitmap.baseAddr;
  const ptrdiff_t srcStep = RowStep(width, bytesPerPixel, srcSkip);
  const ptrdiff_t dstStep = RowStep(width, bytesPerPixel, dstSkip);
  for (int32_t r = 0; r < height; ++r) {
    if (width > 0) row(src, dst, maskRow, width, bytesPerPixel, maskBytesPerPixel);
    ReportRow(proc, progress, r, height);
    src += srcStep;
    dst += dstStep;
    maskRow += maskStep;
  }
  UnlockKPixels(&maskBitmap);
}

// Mixes an effect value back toward the source byte by the mask byte. The sum
// is at most 255 * 255, so the shift is a floor division by 256 and the
// result fits a byte.
inline uint8_t MaskWeight(int32_t effect, int32_t maskByte, int32_t source) {
  return static_cast<uint8_t>((effect * (255 - maskByte) + maskByte * source) >> 8);
}

// Row operations built from a per-pixel rule `pixel(srcPixel, dstPixel)` that
// writes the destination's channel bytes 1 to 3.
template <class PixelOp>
auto PerPixel(PixelOp pixel) {
  return [pixel](const uint8_t *s, uint8_t *d, int32_t width, int32_t bpp) {
    for (int32_t x = 0; x < width; ++x, s += bpp, d += bpp) pixel(s, d);
  };
}

// The same rule under a 24/32-bit mask: a mask pixel that is black in all
// three channels keeps the effect; any other mixes each channel back.
template <class PixelOp>
auto PerPixelMasked(PixelOp pixel) {
  return [pixel](const uint8_t *s, uint8_t *d, const uint8_t *m, int32_t width, int32_t bpp,
                 int32_t maskBpp) {
    for (int32_t x = 0; x < width; ++x, s += bpp, d += bpp, m += maskBpp) {
      pixel(s, d);
      if (m[1] | m[2] | m[3]) {
        for (int c = 1; c <= 3; ++c) d[c] = MaskWeight(d[c], m[c], s[c]);
      }
    }
  };
}

// Set only by programs that link the kernels directly (tests, benchmarks):
// every kernel then runs its plain rows, the reference its vector rows match.
inline std::atomic<bool> gPlainRows{false};

// The row operation a kernel hands its walk: the vector row, or the plain
// one while plain rows are forced. Decided once per kernel call.
template <class PlainRow, class VectorRow>
auto ChooseRow(PlainRow plain, VectorRow vector) {
  return [plain, vector, usePlain = gPlainRows.load(std::memory_order_relaxed)](auto... args) {
    if (usePlain)
      plain(args...);
    else
      vector(args...);
  };
}

}  // namespace tinct
