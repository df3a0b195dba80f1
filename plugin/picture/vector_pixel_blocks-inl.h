// Rows of a rule on whole pixels (one per 32-bit lane, as PixelMaskedRow
// takes them) for a 24-bit picture under a 24/32-bit mask, in run blocks:
// the effect is packed back to the run and weighed there, so the mask is
// never spread to 32-bit pixels and the output is written in whole aligned
// vectors.

// Per-target include guard: foreach_target.h flips HWY_TARGET_TOGGLE before
// every re-inclusion.
#if defined(TINCT_PICTURE_VECTOR_PIXEL_BLOCKS_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef TINCT_PICTURE_VECTOR_PIXEL_BLOCKS_INL_H_
#undef TINCT_PICTURE_VECTOR_PIXEL_BLOCKS_INL_H_
#else
#define TINCT_PICTURE_VECTOR_PIXEL_BLOCKS_INL_H_
#endif

#include <hwy/highway.h>
#include "plugin/picture/vector_targets.h"

#include <cstddef>
#include <cstdint>

#include "vector_lanes-inl.h"
#include "vector_layouts-inl.h"
#include "vector_rows-inl.h"
#include "vector_run_blocks-inl.h"

HWY_BEFORE_NAMESPACE();
namespace tinct {
namespace HWY_NAMESPACE {

#if !TINCT_VECTOR_TARGET
template <class Op, class PlainRow>
HWY_INLINE void PixelMaskedBlocksRow(const uint8_t *src, uint8_t *dst, const uint8_t *mask,
                                     int32_t width, int32_t bpp, int32_t maskBpp, bool stream,
                                     const Op &op, const PlainRow &plain) {
  PixelMaskedRow(src, dst, mask, width, bpp, maskBpp, op, plain);
  (void)stream;
}
template <class Op, class PlainRow>
HWY_INLINE void PixelMaskedBlocksRow(const uint8_t *src, uint8_t *dst, const uint8_t *mask,
                                     int32_t width, int32_t bpp, int32_t maskBpp, const Op &op,
                                     const PlainRow &plain) {
  PixelMaskedRow(src, dst, mask, width, bpp, maskBpp, op, plain);
}
#else

// Spreads a block's three run vectors to its four vectors of 32-bit pixels,
// byte 0 of each 0: on AVX-512 VBMI by one two-source byte permute each,
// elsewhere from loads a quarter of pixels apart, the last taken from the
// block's last run vector since its load would pass the block.
#if HWY_TARGET == HWY_AVX3_DL
struct SpreadRunIndices {
  alignas(64) uint8_t index[4][64];
};
constexpr SpreadRunIndices MakeSpreadRunIndices() {
  SpreadRunIndices t{};
  for (size_t j = 0; j < 4; ++j)
    for (size_t b = 0; b < 64; ++b) {
      const size_t pixel = 16 * j + b / 4, slot = b % 4, base = j < 2 ? 0 : 64;
      t.index[j][b] = slot == 0 ? 0 : static_cast<uint8_t>(3 * pixel + slot - 1 - base);
    }
  return t;
}
inline constexpr SpreadRunIndices kSpreadRunIndices = MakeSpreadRunIndices();

struct RunToPixels {
  RunToPixels() {
    for (size_t j = 0; j < 4; ++j) index[j] = _mm512_load_si512(kSpreadRunIndices.index[j]);
  }
  HWY_INLINE void operator()(const uint8_t *, const RowVec (&run)[3], RowVec (&pixels)[4]) const {
    constexpr __mmask64 kColour = 0xEEEEEEEEEEEEEEEEull;  // bytes 1 to 3 of each pixel
    for (size_t j = 0; j < 4; ++j) {
      const size_t a = j < 2 ? 0 : 1;
      pixels[j] =
          RowVec{_mm512_maskz_permutex2var_epi8(kColour, run[a].raw, index[j], run[a + 1].raw)};
    }
  }
  __m512i index[4];
};
#else
// WordTable(false) for the block's last quarter of pixels, which its last
// run vector holds from its word `words` / 4 on; for vectors of 4, 8 and 16
// words.
struct LastSpreadIndices {
  alignas(64) int32_t index[16];
};
constexpr LastSpreadIndices MakeLastSpreadIndices(size_t words) {
  LastSpreadIndices t{};
  for (size_t j = 0; j < words; ++j)
    t.index[j] = j % 4 == 3 ? 0 : static_cast<int32_t>(words / 4 + j / 4 * 3 + j % 4);
  return t;
}
inline constexpr LastSpreadIndices kLastSpreadIndices[3] = {
    MakeLastSpreadIndices(4), MakeLastSpreadIndices(8), MakeLastSpreadIndices(16)};

struct RunToPixels {
  RunToPixels()
      : spreadBytes(hn::LoadDup128(RowTag(), kSpreadBytes)), words(WordTable(false)),
        lastWords(hn::SetTableIndices(WordTag(), kLastSpreadIndices[hn::Lanes(WordTag()) <= 4   ? 0
                                                                    : hn::Lanes(WordTag()) <= 8 ? 1
                                                                                                : 2]
                                                     .index)) {}
  // `run` is the block's run from `at`.
  HWY_INLINE void operator()(const uint8_t *at, const RowVec (&run)[3], RowVec (&pixels)[4]) const {
    const RowTag d;
    const size_t quarter = 3 * hn::Lanes(d) / 4;
    for (size_t j = 0; j < 3; ++j)
      pixels[j] = SpreadPixels(hn::LoadU(d, at + j * quarter), spreadBytes, words);
    pixels[3] = SpreadPixels(run[2], spreadBytes, lastWords);
  }
  RowVec spreadBytes;
  WordTableVec words, lastWords;
};
#endif

// A 24-bit source under a 24- or 32-bit mask: each block's four vectors of
// pixels are spread from the source, mapped by `op(d, pixels)`, packed back
// to three run vectors and weighed beside the mask's run (a 32-bit mask
// packed to it). Returns the pixels done (see RunBlocks).
template <int kMaskBpp, class Op>
HWY_INLINE int32_t PixelMaskedBlocks(const uint8_t *HWY_RESTRICT src, uint8_t *HWY_RESTRICT dst,
                                     const uint8_t *HWY_RESTRICT mask, int32_t width, bool stream,
                                     const Op &op) {
  const RowTag d;
  const size_t lanes = hn::Lanes(d);
  const RunToPixels toPixels;
  const PixelsToRun toRun;
  const uint8_t *HWY_RESTRICT s = src + 1;
  return RunBlocks(dst, width, stream, [&](size_t i, const auto &put) HWY_ATTR {
    RowVec sv[3], e[3], m[3], pixels[4];
    for (size_t k = 0; k < 3; ++k) sv[k] = hn::LoadU(d, s + i + k * lanes);
    toPixels(s + i, sv, pixels);
    for (size_t j = 0; j < 4; ++j) pixels[j] = op(d, pixels[j]);
    toRun(pixels, e);
    LoadMaskBlock<kMaskBpp>(d, mask, i, toRun, m);
    hn::Mask<RowTag> black[3];
    BlackOfBlock(d, m, black);
    for (size_t k = 0; k < 3; ++k) put(MaskedBytes(d, e[k], m[k], sv[k], black[k]), i + k * lanes);
  });
}

// PixelMaskedRow, with a 24-bit source's rows in run blocks where they fit;
// `stream` writes their output past the caches, for a caller that knows the
// output is large.
template <class Op, class PlainRow>
HWY_INLINE void PixelMaskedBlocksRow(const uint8_t *src, uint8_t *dst, const uint8_t *mask,
                                     int32_t width, int32_t bpp, int32_t maskBpp, bool stream,
                                     const Op &op, const PlainRow &plain) {
  int32_t done = 0;
  if (bpp == 3 && maskBpp == 3) done = PixelMaskedBlocks<3>(src, dst, mask, width, stream, op);
  if (bpp == 3 && maskBpp == 4) done = PixelMaskedBlocks<4>(src, dst, mask, width, stream, op);
  if (done != width) PixelMaskedRow(src, dst, mask, width, bpp, maskBpp, op, plain);
}

// The same with the output kept in the caches.
template <class Op, class PlainRow>
HWY_INLINE void PixelMaskedBlocksRow(const uint8_t *src, uint8_t *dst, const uint8_t *mask,
                                     int32_t width, int32_t bpp, int32_t maskBpp, const Op &op,
                                     const PlainRow &plain) {
  PixelMaskedBlocksRow(src, dst, mask, width, bpp, maskBpp, false, op, plain);
}

#endif  // vector targets

}  // namespace HWY_NAMESPACE
}  // namespace tinct
HWY_AFTER_NAMESPACE();

#endif  // per-target include guard
