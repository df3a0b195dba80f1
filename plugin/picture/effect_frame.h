// The sequence every colour effect follows from call to result, and the row
// walks its kernels share. An effect supplies only its argument checks and
// what it does to one row of pixels.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "effect_call.h"
#include "effect_output.h"
#include "kbitmap.h"
#include "row_end.h"

namespace tinct {

// The call over a source and output that OpenOutput has locked.
inline EffectCall CallOf(const EffectPictures &p, REALProgressProc proc,
                         REALobjectStruct *progress) {
  const KBitmap &source = p.source, &output = p.output;
  return {source.baseAddr,
          RowSkip(QTGetPixMapHandleRowBytes(source.pixMap), source.desc.width, p.depth),
          output.baseAddr,
          RowSkip(QTGetPixMapHandleRowBytes(output.pixMap), output.desc.width, p.depth),
          source.desc.width,
          source.desc.height,
          p.depth / 8,
          proc,
          progress};
}

// Opens the source and output, runs `plain(call)` or, with an acceptable
// 24/32-bit mask, `masked(call)` with the mask in the call (the kernel takes
// over its description lock), then releases everything and reports the end.
// The effect has checked its own arguments and that `src` is not nil.
template <class Plain, class Masked>
REALpictureStruct *RunEffect(REALpictureStruct *src, REALpictureStruct *mask,
                             REALobjectStruct *progress, Plain plain, Masked masked) {
  const REALProgressProc proc = GetProgressProc(progress);
  EffectPictures pictures;
  if (!OpenOutput(src, nullptr, ColourDepth, &pictures)) return nullptr;
  EffectCall call = CallOf(pictures, proc, progress);
  if (mask) {
    // A mask whose description the host cannot lock is rejected like one
    // that does not fit, with no lock to give back.
    REALpictureDescription maskDesc{};
    const bool described = REALLockPictureDescription(mask, &maskDesc) != 0;
    if (described && maskDesc.width >= call.width && maskDesc.height >= call.height &&
        (maskDesc.depth == 24 || maskDesc.depth == 32)) {
      call.mask = mask;
      call.maskDesc = &maskDesc;
      masked(call);
    } else if (described) {
      REALUnlockPictureDescription(mask);
    }
  } else {
    plain(call);
  }
  ReleaseInputs(&pictures);
  return FinishPictureManipulation(&pictures.output, call.height, proc, progress);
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
inline bool StreamOutput(const EffectCall &c) {
  return c.height > 0 && c.height * RowStep(c.width, c.bytesPerPixel, c.dstSkip) >=
                             gStreamingBytes.load(std::memory_order_relaxed);
}

// Hands `part(s, d, x, n)` the n pixels of one row from s and d, whose
// buffers end `sRoom` and `dRoom` bytes on, x being the column of s: the
// whole row at once (x = 0), or, where the last pixel runs past either end,
// the pixels before it and then that pixel through copies (see row_end.h).
template <class PartOp>
void RowWithin(const uint8_t *s, int64_t sRoom, uint8_t *d, int64_t dRoom, int32_t n, int32_t bpp,
               PartOp part) {
  if (!RunsPast(n, bpp, sRoom) && !RunsPast(n, bpp, dRoom)) {
    part(s, d, 0, n);
    return;
  }
  const ptrdiff_t at = ptrdiff_t{n - 1} * bpp;
  if (n > 1) part(s, d, 0, n - 1);
  PixelCopy sc(s + at, sRoom - at), dc(d + at, dRoom - at);
  part(sc.bytes(), dc.bytes(), n - 1, 1);
  dc.WriteBack(d + at);
}

// The same for a masked row `row(s, d, m, n, bpp, mbpp)`, whose mask row of
// `mbpp`-byte pixels at m ends `mRoom` bytes on.
template <class RowOp>
void MaskedRowWithin(RowOp &row, const uint8_t *s, int64_t sRoom, uint8_t *d, int64_t dRoom,
                     const uint8_t *m, int64_t mRoom, int32_t n, int32_t bpp, int32_t mbpp) {
  if (!RunsPast(n, bpp, sRoom) && !RunsPast(n, bpp, dRoom) && !RunsPast(n, mbpp, mRoom)) {
    row(s, d, m, n, bpp, mbpp);
    return;
  }
  const ptrdiff_t at = ptrdiff_t{n - 1} * bpp, mAt = ptrdiff_t{n - 1} * mbpp;
  if (n > 1) row(s, d, m, n - 1, bpp, mbpp);
  PixelCopy sc(s + at, sRoom - at), dc(d + at, dRoom - at), mc(m + mAt, mRoom - mAt);
  row(sc.bytes(), dc.bytes(), mc.bytes(), 1, bpp, mbpp);
  dc.WriteBack(d + at);
}

// Walks the call's rows, handing their pixels to `row(src, dst, y, x, n,
// bytesPerPixel)`: n pixels of row y from column x on, x being 0 but for a
// last pixel handed on its own (see RowWithin); with the progress cadence
// after every row.
template <class RowOp>
void PlainWalkAt(const EffectCall &c, RowOp row) {
  const ptrdiff_t srcStep = RowStep(c.width, c.bytesPerPixel, c.srcSkip);
  const ptrdiff_t dstStep = RowStep(c.width, c.bytesPerPixel, c.dstSkip);
  const int32_t bpp = c.bytesPerPixel;
  const uint8_t *src = c.src;
  uint8_t *dst = c.dst;
  for (int32_t r = 0; r < c.height; ++r) {
    if (c.width > 0) {
      const int64_t rowsLeft = c.height - r;
      RowWithin(src, rowsLeft * srcStep, dst, rowsLeft * dstStep, c.width, bpp,
                [&row, r, bpp](const uint8_t *s, uint8_t *d, int32_t x, int32_t n) {
                  row(s, d, r, x, n, bpp);
                });
    }
    ReportRow(c.proc, c.progress, r, c.height);
    src += srcStep;
    dst += dstStep;
  }
}

// The walk for rows that need neither their row nor their column:
// `row(src, dst, width, bytesPerPixel)`.
template <class RowOp>
void PlainWalk(const EffectCall &c, RowOp row) {
  PlainWalkAt(c, [&row](const uint8_t *s, uint8_t *d, int32_t, int32_t, int32_t n, int32_t bpp) {
    row(s, d, n, bpp);
  });
}

// The walk of a kernel under the call's 24/32-bit mask: locks the mask's
// pixels (taking over the description lock the entry holds), hands each row to
// `row(src, dst, maskRow, width, bytesPerPixel, maskBytesPerPixel)` and
// releases the mask. A mask whose pixels do not lock leaves the output as it
// is, and so does one whose pixel map is not 24 or 32 bits whatever its
// description said: its pixels would be stepped through by another size than
// they have, and read past the mask's end.
template <class RowOp>
void MaskedWalk(const EffectCall &c, RowOp row) {
  KBitmap maskBitmap;
  if (!LockKPixels(c.mask, c.maskDesc, &maskBitmap)) return;
  const int16_t maskDepth = PixelSize(maskBitmap.pixMap);
  if (maskDepth != 24 && maskDepth != 32) {
    UnlockKPixels(&maskBitmap);
    return;
  }
  const int32_t maskBytesPerPixel = maskDepth / 8;
  const ptrdiff_t maskStep = QTGetPixMapHandleRowBytes(maskBitmap.pixMap);
  const uint8_t *maskRow = maskBitmap.baseAddr;
  const ptrdiff_t srcStep = RowStep(c.width, c.bytesPerPixel, c.srcSkip);
  const ptrdiff_t dstStep = RowStep(c.width, c.bytesPerPixel, c.dstSkip);
  const uint8_t *src = c.src;
  uint8_t *dst = c.dst;
  const int32_t maskRows = maskBitmap.desc.height;
  for (int32_t r = 0; r < c.height; ++r) {
    if (c.width > 0) {
      const int64_t rowsLeft = c.height - r, maskRowsLeft = maskRows - r;
      MaskedRowWithin(row, src, rowsLeft * srcStep, dst, rowsLeft * dstStep, maskRow,
                      maskRowsLeft * maskStep, c.width, c.bytesPerPixel, maskBytesPerPixel);
    }
    ReportRow(c.proc, c.progress, r, c.height);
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
