// InvertPicture: the negative of a 32-, 24- or one-bit picture, on colour
// pictures optionally limited to the pixels a one-bit mask selects. It opens
// its pictures as the other effects do but runs outside the shared frame,
// which takes neither one-bit pictures nor one-bit masks.
//
// Compiled once for every vector target (see brightness.cpp): the plain rules
// on the first pass, the entry and kernels once, under HWY_ONCE.
#include <algorithm>

#include "effects.h"
#include "kernels.h"
#include "plugin/picture/effect_frame.h"
#include "plugin/picture/one_bit_mask.h"

#ifndef TINCT_EFFECTS_INVERT_RULE_
#define TINCT_EFFECTS_INVERT_RULE_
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

// Columns [from, to) of a row under a one-bit mask row.
void InvertMaskedPixels(const uint8_t *s, uint8_t *d, const uint8_t *maskRow, int32_t from,
                        int32_t to, int32_t bpp) {
  s += ptrdiff_t{from} * bpp;
  d += ptrdiff_t{from} * bpp;
  for (int32_t x = from; x < to; ++x, s += bpp, d += bpp) {
    if (MaskBit(maskRow, x))
      InvertPixel{}(s, d);
    else
      CopyPixel{}(s, d);
  }
}

void InvertBytes(const uint8_t *s, uint8_t *d, int32_t from, int32_t to) {
  for (int32_t i = from; i < to; ++i) d[i] = static_cast<uint8_t>(~s[i]);
}

}  // namespace
}  // namespace tinct
#endif

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "plugin/effects/invert.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "plugin/picture/vector_one_bit-inl.h"
#include "plugin/picture/vector_uniform-inl.h"

HWY_BEFORE_NAMESPACE();
namespace tinct {
namespace HWY_NAMESPACE {

void InvertRow(const uint8_t *s, uint8_t *d, int32_t width, int32_t bpp, bool stream) {
  UniformRow(
      s, d, width, bpp, stream, [](RowTag, RowVec v) HWY_ATTR { return hn::Not(v); },
      PerPixel(InvertPixel{}));
}

void InvertMaskedRow(const uint8_t *s, uint8_t *d, const uint8_t *maskRow, int32_t width,
                     int32_t bpp) {
  int32_t done = 0;
#if HWY_TARGET != HWY_SCALAR && HWY_TARGET != HWY_EMU128
  // Complementing is a XOR with all ones, on the selected bytes only.
  const auto op = [](RowTag d, RowVec v, hn::Mask<RowTag> selected)
                      HWY_ATTR { return hn::Xor(v, hn::VecFromMask(d, selected)); };
  done = bpp == 4 ? OneBitMaskedRun<4>(s, d, maskRow, width, op)
                  : OneBitMaskedRun<3>(s, d, maskRow, width, op);
#endif
  InvertMaskedPixels(s, d, maskRow, done, width, bpp);
}

void Invert1BitRow(const uint8_t *s, uint8_t *d, int32_t bytes) {
  int32_t done = 0;
#if HWY_TARGET != HWY_SCALAR && HWY_TARGET != HWY_EMU128
  const RowTag tag;
  const auto lanes = static_cast<int32_t>(hn::Lanes(tag));
  for (; done + 4 * lanes <= bytes; done += 4 * lanes) {
    const RowVec a = hn::LoadU(tag, s + done), b = hn::LoadU(tag, s + done + lanes);
    const RowVec c = hn::LoadU(tag, s + done + 2 * lanes), e = hn::LoadU(tag, s + done + 3 * lanes);
    hn::StoreU(hn::Not(a), tag, d + done);
    hn::StoreU(hn::Not(b), tag, d + done + lanes);
    hn::StoreU(hn::Not(c), tag, d + done + 2 * lanes);
    hn::StoreU(hn::Not(e), tag, d + done + 3 * lanes);
  }
  for (; done + lanes <= bytes; done += lanes)
    hn::StoreU(hn::Not(hn::LoadU(tag, s + done)), tag, d + done);
#endif
  InvertBytes(s, d, done, bytes);
}

}  // namespace HWY_NAMESPACE
}  // namespace tinct
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace tinct {

HWY_EXPORT(InvertRow);
HWY_EXPORT(InvertMaskedRow);
HWY_EXPORT(Invert1BitRow);

namespace {

void InvertCode(const EffectCall &c) {
  const bool stream = StreamOutput(c);
  PlainWalk(c, ChooseRow(PerPixel(InvertPixel{}),
                         [stream](const uint8_t *s, uint8_t *d, int32_t w, int32_t bpp) {
                           HWY_DYNAMIC_DISPATCH(InvertRow)(s, d, w, bpp, stream);
                         }));
}

// The call's mask is a one-bit picture, not yet locked.
void InvertMaskedCode(const EffectCall &c) {
  int32_t maskRowBytes = 0;
  int32_t unused = 0;
  REALpictureDescription maskDesc{};
  PixMapHandle maskPixMap = nullptr;
  const uint8_t *maskRow =
      PrepareMask(c.mask, &maskRowBytes, &unused, &maskDesc, &maskPixMap, c.width, c.height);
  if (!maskRow) return;
  const auto row =
      ChooseRow([](const uint8_t *s, uint8_t *d, const uint8_t *m, int32_t w,
                   int32_t bpp) { InvertMaskedPixels(s, d, m, 0, w, bpp); },
                [](const uint8_t *s, uint8_t *d, const uint8_t *m, int32_t w, int32_t bpp) {
                  HWY_DYNAMIC_DISPATCH(InvertMaskedRow)(s, d, m, w, bpp);
                });
  PlainWalkAt(c, [maskRow, maskRowBytes, &row](const uint8_t *s, uint8_t *d, int32_t y, int32_t x,
                                               int32_t n, int32_t bpp) {
    const uint8_t *bits = maskRow + ptrdiff_t{y} * maskRowBytes;
    if (x == 0) {
      row(s, d, bits, n, bpp);
      return;
    }
    // The walk hands a row's last pixel on its own only where it runs past
    // its picture's buffer; its bit goes first in a mask row of its own.
    alignas(64) uint8_t own[64] = {static_cast<uint8_t>(MaskBit(bits, x) ? 0x80 : 0)};
    row(s, d, own, n, bpp);
  });
  UnlockPixels(maskPixMap);
}

bool InvertDepth(int16_t pixelSize) { return ColourDepth(pixelSize) || pixelSize == 1; }

}  // namespace

void InvertCode(const uint8_t *src, int32_t srcSkip, uint8_t *dst, int32_t dstSkip,
                int32_t bytesPerPixel, int32_t width, int32_t height, REALProgressProc proc,
                REALobjectStruct *progress) {
  InvertCode({src, srcSkip, dst, dstSkip, width, height, bytesPerPixel, proc, progress});
}

void InvertMaskedCode(const uint8_t *src, int32_t srcSkip, uint8_t *dst, int32_t dstSkip,
                      int32_t bytesPerPixel, int32_t width, int32_t height, REALpictureStruct *mask,
                      REALProgressProc proc, REALobjectStruct *progress) {
  InvertMaskedCode(
      {src, srcSkip, dst, dstSkip, width, height, bytesPerPixel, proc, progress, mask});
}

void Invert1Bit(const uint8_t *src, int32_t srcRowBytes, uint8_t *dst, int32_t dstRowBytes,
                int32_t height, REALProgressProc proc, REALobjectStruct *progress) {
  // Whole rows, padding bits included, but never more than an output row holds.
  const int32_t bytes = std::min(srcRowBytes, dstRowBytes);
  const auto row =
      ChooseRow([](const uint8_t *s, uint8_t *d, int32_t n) { InvertBytes(s, d, 0, n); },
                [](const uint8_t *s, uint8_t *d, int32_t n) {
                  HWY_DYNAMIC_DISPATCH(Invert1BitRow)(s, d, n);
                });
  for (int32_t r = 0; r < height; ++r) {
    row(src, dst, bytes);
    ReportRow(proc, progress, r, height);
    src += srcRowBytes;
    dst += dstRowBytes;
  }
}

REALpictureStruct *InvertPicture(REALpictureStruct *p, REALpictureStruct *mask,
                                 REALobjectStruct *progress) {
  if (!p) return nullptr;
  const REALProgressProc proc = GetProgressProc(progress);
  EffectPictures pictures;
  if (!OpenOutput(p, nullptr, InvertDepth, &pictures)) return nullptr;
  const KBitmap &source = pictures.source;
  KBitmap &output = pictures.output;
  if (pictures.depth == 1) {
    // A mask means nothing to a one-bit picture: every bit flips.
    Invert1Bit(source.baseAddr, QTGetPixMapHandleRowBytes(source.pixMap), output.baseAddr,
               QTGetPixMapHandleRowBytes(output.pixMap), source.desc.height, proc, progress);
  } else {
    EffectCall call = CallOf(pictures, proc, progress);
    call.mask = mask;
    if (mask)
      InvertMaskedCode(call);
    else
      InvertCode(call);
  }
  ReleaseInputs(&pictures);
  return CleanUp(output.picture, output.pixMap, &output.desc, source.desc.height, proc, progress);
}

}  // namespace tinct
#endif  // HWY_ONCE
