// InvertPicture: the negative of a 32-, 24- or one-bit picture, on colour
// pictures optionally limited to the pixels a one-bit mask selects. Unlike
// the other effects it locks its pictures itself, because one-bit pictures
// fall outside what the shared frame accepts.
#include <algorithm>

#include "effect_frame.h"
#include "effects.h"
#include "one_bit_mask.h"

namespace tinct {
namespace {

struct InvertPixel {
  void operator()(const uint8_t *s, uint8_t *d) const {
    for (int c = 1; c <= 3; ++c) d[c] = static_cast<uint8_t>(~s[c]);
  }
};

struct CopyPixel {
  void operator()(const uint8_t *s, uint8_t *d) const {
    for (int c = 1; c <= 3; ++c) d[c] = s[c];
  }
};

}  // namespace

void InvertCode(const uint8_t *src, int32_t srcSkip, uint8_t *dst, int32_t dstSkip,
                int32_t bytesPerPixel, int32_t width, int32_t height, REALProgressProc proc,
                REALobjectStruct *progress) {
  PlainWalk(src, srcSkip, dst, dstSkip, width, height, bytesPerPixel, proc, progress,
            PerPixel(InvertPixel{}));
}

void InvertMaskedCode(const uint8_t *src, int32_t srcSkip, uint8_t *dst, int32_t dstSkip,
                      int32_t bytesPerPixel, int32_t width, int32_t height,
                      REALpictureStruct *mask, REALProgressProc proc,
                      REALobjectStruct *progress) {
  int32_t maskRowBytes = 0;
  int32_t unused = 0;
  REALpictureDescription maskDesc{};
  PixMapHandle maskPixMap = nullptr;
  const uint8_t *maskRow =
      PrepareMask(mask, &maskRowBytes, &unused, &maskDesc, &maskPixMap, width, height);
  if (!maskRow) return;
  // The walk hands over rows in order, so the mask row moves on with each one;
  // it is not read when there are no pixels in a row.
  PlainWalk(src, srcSkip, dst, dstSkip, width, height, bytesPerPixel, proc, progress,
            [&maskRow, maskRowBytes](const uint8_t *s, uint8_t *d, int32_t w, int32_t bpp) {
              for (int32_t x = 0; x < w; ++x, s += bpp, d += bpp) {
                if (MaskBit(maskRow, x))
                  InvertPixel{}(s, d);
                else
                  CopyPixel{}(s, d);
              }
              maskRow += maskRowBytes;
            });
  UnlockPixels(maskPixMap);
}

void Invert1Bit(const uint8_t *src, int32_t srcRowBytes, uint8_t *dst, int32_t dstRowBytes,
                int32_t height, REALProgressProc proc, REALobjectStruct *progress) {
  // Whole rows, padding bits included, but never more than an output row holds.
  const int32_t bytes = std::min(srcRowBytes, dstRowBytes);
  for (int32_t r = 0; r < height; ++r) {
    for (int32_t i = 0; i < bytes; ++i) dst[i] = static_cast<uint8_t>(~src[i]);
    ReportRow(proc, progress, r, height);
    src += srcRowBytes;
    dst += dstRowBytes;
  }
}

REALpictureStruct *InvertPicture(REALpictureStruct *p, REALpictureStruct *mask,
                                 REALobjectStruct *progress) {
  if (!p) return nullptr;
  const REALProgressProc proc = GetProgressProc(progress);
  REALpictureDescription srcDesc{};
  // A description the host could not lock is unfilled and holds no lock.
  if (!REALLockPictureDescription(p, &srcDesc)) return nullptr;
  const PixMapHandle srcPixMap = GetXPixels(&srcDesc);
  if (!srcPixMap) {
    REALUnlockPictureDescription(p);
    return nullptr;
  }
  const auto releaseSource = [&] {
    UnlockPixels(srcPixMap);
    REALUnlockPictureDescription(p);
  };
  const int16_t depth = PixelSize(srcPixMap);
  if (depth != 32 && depth != 24 && depth != 1) {
    releaseSource();
    return nullptr;
  }
  REALpictureStruct *out = REALNewPicture(srcDesc.width, srcDesc.height, depth);
  if (!out) {
    releaseSource();
    return nullptr;
  }
  REALpictureDescription outDesc{};
  const bool outDescribed = REALLockPictureDescription(out, &outDesc) != 0;
  const PixMapHandle outPixMap = outDescribed ? GetXPixels(&outDesc) : nullptr;
  if (!outPixMap) {
    // A picture the host has just made should lock; if it does not, the call
    // fails cleanly and the picture nobody will receive is given back.
    if (outDescribed) REALUnlockPictureDescription(out);
    releaseSource();
    KUnlockObject(reinterpret_cast<REALobjectStruct *>(out));
    return nullptr;
  }
  const auto *src = static_cast<const uint8_t *>(GetPixBaseAddr(srcPixMap));
  auto *dst = static_cast<uint8_t *>(GetPixBaseAddr(outPixMap));
  const int32_t srcRowBytes = QTGetPixMapHandleRowBytes(srcPixMap);
  const int32_t dstRowBytes = QTGetPixMapHandleRowBytes(outPixMap);
  if (depth == 1) {
    // A mask means nothing to a one-bit picture: every bit flips.
    Invert1Bit(src, srcRowBytes, dst, dstRowBytes, srcDesc.height, proc, progress);
  } else {
    const int32_t srcSkip = RowSkip(srcRowBytes, srcDesc.width, depth);
    const int32_t dstSkip = RowSkip(dstRowBytes, outDesc.width, depth);
    const int32_t bytesPerPixel = depth / 8;
    if (mask)
      InvertMaskedCode(src, srcSkip, dst, dstSkip, bytesPerPixel, srcDesc.width, srcDesc.height,
                       mask, proc, progress);
    else
      InvertCode(src, srcSkip, dst, dstSkip, bytesPerPixel, srcDesc.width, srcDesc.height, proc,
                 progress);
  }
  releaseSource();
  return CleanUp(out, outPixMap, &outDesc, srcDesc.height, proc, progress);
}

}  // namespace tinct
