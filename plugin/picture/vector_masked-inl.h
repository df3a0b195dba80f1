// Rows of a rule applied to every colour byte alike, or by channel, under a
// 24- or 32-bit mask, for each pairing of source and mask layouts.

// Per-target include guard: foreach_target.h flips HWY_TARGET_TOGGLE before
// every re-inclusion.
#if defined(TINCT_PICTURE_VECTOR_MASKED_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef TINCT_PICTURE_VECTOR_MASKED_INL_H_
#undef TINCT_PICTURE_VECTOR_MASKED_INL_H_
#else
#define TINCT_PICTURE_VECTOR_MASKED_INL_H_
#endif

#include <hwy/highway.h>
#include "plugin/picture/vector_targets.h"

#include <cstddef>
#include <cstdint>

#include "vector_layouts-inl.h"
#include "vector_rows-inl.h"
#include "vector_run_blocks-inl.h"

HWY_BEFORE_NAMESPACE();
namespace tinct {
namespace HWY_NAMESPACE {

#if !TINCT_VECTOR_TARGET
// The one-lane and emulated targets gain nothing over the plain rows, which
// then do every pixel: they are the fallback on processors without vectors.
template <class Op, class PlainRow>
HWY_INLINE void UniformMaskedRow(const uint8_t *src, uint8_t *dst, const uint8_t *mask,
                                 int32_t width, int32_t bpp, int32_t maskBpp, const Op &,
                                 const PlainRow &plain) {
  plain(src, dst, mask, width, bpp, maskBpp);
}
template <class Op, class PlainRow>
HWY_INLINE void UniformMaskedRow(const uint8_t *src, uint8_t *dst, const uint8_t *mask,
                                 int32_t width, int32_t bpp, int32_t maskBpp, bool, const Op &,
                                 const PlainRow &plain) {
  plain(src, dst, mask, width, bpp, maskBpp);
}
#else

// Rows shorter than a run block (MaskedBlocks24 below) take these two.
//
// 24-bit source under a 24-bit mask: the packed colour-byte runs of both rows,
// stepped by whole pixels so that lane k always holds channel k mod 3. A
// pixel's three mask bytes are gathered with loads one and two bytes either
// side, so the run starts at pixel 1 and stops two bytes short of its end.
// Works on pixels [1, returned).
template <class Op>
HWY_INLINE int32_t MaskedRun24(const uint8_t *HWY_RESTRICT src, uint8_t *HWY_RESTRICT dst,
                               const uint8_t *HWY_RESTRICT mask, int32_t width, const Op &op) {
  const RowTag d;
  const size_t lanes = hn::Lanes(d);
  const size_t step = lanes - lanes % 3;
  const RowVec channel = hn::LoadU(d, kChannelOfLane.lane);
  const auto red = hn::Eq(channel, hn::Zero(d)), green = hn::Eq(channel, hn::Set(d, uint8_t{1}));
  const RowVec channels = RunChannels(d, 0);  // every step starts at a red byte
  const uint8_t *s = src + 1, *m = mask + 1;
  uint8_t *o = dst + 1;
  const size_t bytes = 3 * static_cast<size_t>(width);
  size_t i = 3;
  for (; i + lanes + 2 <= bytes; i += step) {
    const RowVec before2 = hn::LoadU(d, m + i - 2), before1 = hn::LoadU(d, m + i - 1);
    const RowVec here = hn::LoadU(d, m + i);
    const RowVec after1 = hn::LoadU(d, m + i + 1), after2 = hn::LoadU(d, m + i + 2);
    const RowVec pixelOr =
        hn::IfThenElse(red, hn::Or(hn::Or(here, after1), after2),
                       hn::IfThenElse(green, hn::Or(hn::Or(before1, here), after1),
                                      hn::Or(hn::Or(before2, before1), here)));
    const RowVec sv = hn::LoadU(d, s + i);
    hn::StoreU(MaskedBytes(d, Apply(op, d, channels, sv), here, sv, hn::Eq(pixelOr, hn::Zero(d))),
               d, o + i);
  }
  return static_cast<int32_t>(i / 3);
}

// 24-bit source under a 32-bit mask: the source's packed run beside its mask
// pixels packed to three bytes, with their black flags packed alike. Each
// step does a quarter of a vector of pixels.
template <class Op>
HWY_INLINE int32_t MaskedRun24Over32(const uint8_t *HWY_RESTRICT src, uint8_t *HWY_RESTRICT dst,
                                     const uint8_t *HWY_RESTRICT mask, int32_t width,
                                     const Op &op) {
  const RowTag d;
  const size_t lanes = hn::Lanes(d), pixels = lanes / 4;
  const auto colour32 = ColourWords(d);
  const auto packBytes = hn::LoadDup128(d, kPackBytes);
  const auto packWords = WordTable(true);
  const RowVec channels = RunChannels(d, 0);  // every step starts at a red byte
  auto pack = [&](RowVec v) HWY_ATTR { return PackPixels(v, packBytes, packWords); };
  const size_t bytes = 3 * static_cast<size_t>(width);
  size_t x = 0;
  for (; 3 * x + lanes <= bytes; x += pixels) {
    const RowVec m32 = hn::LoadU(d, mask + 4 * x);
    const RowVec black = pack(BlackPixels(m32, colour32));
    const RowVec s = hn::LoadU(d, src + 1 + 3 * x);
    hn::StoreU(MaskedBytes(d, Apply(op, d, channels, s), pack(m32), s, hn::MaskFromVec(black)), d,
               dst + 1 + 3 * x);
  }
  return static_cast<int32_t>(x);
}

// 24-bit source under a 24- or 32-bit mask, in blocks of three run vectors
// (see RunBlocks). A 32-bit mask's four vectors of pixels are packed to the
// run's three in registers; the black flags come from the packed bytes.
template <int kMaskBpp, class Op>
HWY_INLINE int32_t MaskedBlocks24(const uint8_t *HWY_RESTRICT src, uint8_t *HWY_RESTRICT dst,
                                  const uint8_t *HWY_RESTRICT mask, int32_t width, bool stream,
                                  const Op &op) {
  const RowTag d;
  const size_t lanes = hn::Lanes(d);
  const BlockChannels channels = MakeBlockChannels(d);
  const PixelsToRun toRun;
  const uint8_t *HWY_RESTRICT s = src + 1;
  return RunBlocks(dst, width, stream, [&](size_t i, const auto &put) HWY_ATTR {
    RowVec m[3];
    LoadMaskBlock<kMaskBpp>(d, mask, i, toRun, m);
    hn::Mask<RowTag> black[3];
    BlackOfBlock(d, m, black);
    for (size_t k = 0; k < 3; ++k) {
      const RowVec sv = hn::LoadU(d, s + i + k * lanes);
      put(MaskedBytes(d, Apply(op, d, channels.c[k], sv), m[k], sv, black[k]), i + k * lanes);
    }
  });
}

// 32-bit source under a 24- or 32-bit mask, a vector of pixels a step, the
// 24-bit mask's run spread to 32-bit pixels by constant tables.
template <int kMaskBpp, class Op>
HWY_INLINE int32_t MaskedPixels32(const uint8_t *HWY_RESTRICT src, uint8_t *HWY_RESTRICT dst,
                                  const uint8_t *HWY_RESTRICT mask, int32_t width, const Op &op) {
  const RowTag d;
  const size_t lanes = hn::Lanes(d), pixels = lanes / 4;
  const auto noColour = NoColourLanes(d);
  const auto colour32 = ColourWords(d);
  const auto spreadBytes = hn::LoadDup128(d, kSpreadBytes);
  const auto spreadWords = WordTable(false);
  const RowVec channels = PixelChannels(d);
  const size_t bytes = kMaskBpp * static_cast<size_t>(width);
  size_t x = 0;
  for (; kMaskBpp * x + lanes <= bytes; x += pixels) {
    RowVec m;
    if constexpr (kMaskBpp == 4)
      m = hn::LoadU(d, mask + 4 * x);
    else
      m = SpreadPixels(hn::LoadU(d, mask + 1 + 3 * x), spreadBytes, spreadWords);
    const auto black = hn::MaskFromVec(BlackPixels(m, colour32));
    const RowVec s = hn::LoadU(d, src + 4 * x);
    StoreColourBytes(d, MaskedBytes(d, Apply(op, d, channels, s), m, s, black), noColour,
                     dst + 4 * x);
  }
  return static_cast<int32_t>(x);
}

// The red, green and blue bytes of `lanes` pixels as three planes.
template <int kBytesPerPixel>
HWY_INLINE void LoadColours(RowTag d, const uint8_t *HWY_RESTRICT pixels, RowVec &r, RowVec &g,
                            RowVec &b) {
  if constexpr (kBytesPerPixel == 3) {
    hn::LoadInterleaved3(d, pixels + 1, r, g, b);
  } else {
    RowVec noColour;
    hn::LoadInterleaved4(d, pixels, noColour, r, g, b);
  }
}

// Stores three planes as the colour bytes of `lanes` pixels; byte 0 of 32-bit
// pixels is stored back as it was.
template <int kBytesPerPixel>
HWY_INLINE void StoreColours(RowTag d, RowVec r, RowVec g, RowVec b, uint8_t *HWY_RESTRICT pixels) {
  if constexpr (kBytesPerPixel == 3) {
    hn::StoreInterleaved3(r, g, b, d, pixels + 1);
  } else {
    RowVec noColour, r0, g0, b0;
    hn::LoadInterleaved4(d, pixels, noColour, r0, g0, b0);
    hn::StoreInterleaved4(noColour, r, g, b, d, pixels);
  }
}

// Any layouts of source and mask, through planes: `op(d, r, g, b)` turns
// source planes into effect planes.
template <int kBytesPerPixel, int kMaskBytesPerPixel, class PlanesOp>
HWY_INLINE int32_t MaskedPlanes(const uint8_t *HWY_RESTRICT src, uint8_t *HWY_RESTRICT dst,
                                const uint8_t *HWY_RESTRICT mask, int32_t width,
                                const PlanesOp &op) {
  const RowTag d;
  const auto lanes = static_cast<int32_t>(hn::Lanes(d));
  int32_t x = 0;
  for (; x + lanes <= width; x += lanes) {
    RowVec sr, sg, sb, mr, mg, mb;
    LoadColours<kBytesPerPixel>(d, src + ptrdiff_t{x} * kBytesPerPixel, sr, sg, sb);
    LoadColours<kMaskBytesPerPixel>(d, mask + ptrdiff_t{x} * kMaskBytesPerPixel, mr, mg, mb);
    RowVec er = sr, eg = sg, eb = sb;
    op(d, er, eg, eb);
    const auto black = hn::Eq(hn::Or(hn::Or(mr, mg), mb), hn::Zero(d));
    StoreColours<kBytesPerPixel>(
        d, MaskedBytes(d, er, mr, sr, black), MaskedBytes(d, eg, mg, sg, black),
        MaskedBytes(d, eb, mb, sb, black), dst + ptrdiff_t{x} * kBytesPerPixel);
  }
  return x;
}

// A row under a 24/32-bit mask for a rule applied to each colour byte on its
// own (alike, or by channel); `plain` is the effect's plain masked row
// operation. With `stream`, a 24-bit row's output is written past the
// caches.
template <class Op, class PlainRow>
HWY_INLINE void UniformMaskedRow(const uint8_t *src, uint8_t *dst, const uint8_t *mask,
                                 int32_t width, int32_t bpp, int32_t maskBpp, bool stream,
                                 const Op &op, const PlainRow &plain) {
  auto planes = [&op](RowTag d, RowVec &r, RowVec &g, RowVec &b) HWY_ATTR {
    r = Apply(op, d, hn::Zero(d), r);
    g = Apply(op, d, hn::Set(d, uint8_t{1}), g);
    b = Apply(op, d, hn::Set(d, uint8_t{2}), b);
  };
  // Rows shorter than a block take the one-vector runs.
  if (bpp == 3 && maskBpp == 3 && MaskedBlocks24<3>(src, dst, mask, width, stream, op) == width)
    return;
  if (bpp == 3 && maskBpp == 4 && MaskedBlocks24<4>(src, dst, mask, width, stream, op) == width)
    return;
  int32_t first = 0, end = 0;
  if (bpp == 4 && maskBpp == 4 && RunBlocksFit()) {
    end = MaskedPixels32<4>(src, dst, mask, width, op);
  } else if (bpp == 4 && maskBpp == 3 && RunBlocksFit()) {
    end = MaskedPixels32<3>(src, dst, mask, width, op);
  } else if (bpp == 3 && maskBpp == 3 && hn::Lanes(RowTag()) <= sizeof kChannelOfLane.lane) {
    first = 1;
    end = width > 1 ? MaskedRun24(src, dst, mask, width, op) : 1;
  } else if (bpp == 3 && maskBpp == 4 && MixedLayoutsFit()) {
    end = MaskedRun24Over32(src, dst, mask, width, op);
  } else if (bpp == 4 && maskBpp == 4) {
    end = MaskedPlanes<4, 4>(src, dst, mask, width, planes);
  } else if (bpp == 4 && maskBpp == 3) {
    end = MaskedPlanes<4, 3>(src, dst, mask, width, planes);
  } else if (bpp == 3 && maskBpp == 4) {
    end = MaskedPlanes<3, 4>(src, dst, mask, width, planes);
  } else if (bpp == 3 && maskBpp == 3) {
    end = MaskedPlanes<3, 3>(src, dst, mask, width, planes);
  }
  if (first > width) first = end = width;
  plain(src, dst, mask, first, bpp, maskBpp);
  const ptrdiff_t at = ptrdiff_t{end} * bpp;
  plain(src + at, dst + at, mask + ptrdiff_t{end} * maskBpp, width - end, bpp, maskBpp);
}

// The same with the output kept in the caches.
template <class Op, class PlainRow>
HWY_INLINE void UniformMaskedRow(const uint8_t *src, uint8_t *dst, const uint8_t *mask,
                                 int32_t width, int32_t bpp, int32_t maskBpp, const Op &op,
                                 const PlainRow &plain) {
  UniformMaskedRow(src, dst, mask, width, bpp, maskBpp, false, op, plain);
}

#endif  // vector targets

}  // namespace HWY_NAMESPACE
}  // namespace tinct
HWY_AFTER_NAMESPACE();

#endif  // per-target include guard
