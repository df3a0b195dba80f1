// A 24-bit row's packed colour-byte run taken three vectors (a whole number
// of pixels) at a time, from an aligned output address, and the black-pixel
// flags of a mask held in that layout.

// Per-target include guard: foreach_target.h flips HWY_TARGET_TOGGLE before
// every re-inclusion.
#if defined(TINCT_PICTURE_VECTOR_RUN_BLOCKS_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef TINCT_PICTURE_VECTOR_RUN_BLOCKS_INL_H_
#undef TINCT_PICTURE_VECTOR_RUN_BLOCKS_INL_H_
#else
#define TINCT_PICTURE_VECTOR_RUN_BLOCKS_INL_H_
#endif

#include <hwy/cache_control.h>
#include <hwy/highway.h>
#include "plugin/picture/vector_targets.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "vector_layouts-inl.h"
#include "vector_rows-inl.h"

HWY_BEFORE_NAMESPACE();
namespace tinct {
namespace HWY_NAMESPACE {

#if TINCT_VECTOR_TARGET

// Whether this vector length suits the blocks: the flags of a block's 3 x
// lanes bytes fit three 64-bit words, each vector's in whole bytes, and the
// lanes are a power of two.
HWY_INLINE bool RunBlocksFit() {
  const size_t lanes = hn::Lanes(RowTag());
  return lanes <= 64 && lanes % 8 == 0 && (lanes & (lanes - 1)) == 0;
}

// AlignedRunPixel without its search: the pixel x with 3 x congruent to the
// bytes still needed, modulo the (power of two) vector size, is that
// number times the inverse of 3, 0xAAAAAAAB modulo 2^32 and so modulo every
// smaller power of two.
HWY_INLINE size_t AlignedBlockPixel(const uint8_t *row) {
  const size_t lanes = hn::Lanes(RowTag());
  const auto need =
      static_cast<uint32_t>((lanes - (reinterpret_cast<uintptr_t>(row) + 1) % lanes) % lanes);
  return (need * 0xAAAAAAABu) & (lanes - 1);
}

// Bits b of word w at which a pixel's first byte sits, in a bit string that
// starts at one: 64 is 1 mod 3, so those with w + b a multiple of 3.
constexpr uint64_t PixelStarts(unsigned w) {
  uint64_t bits = 0;
  for (unsigned b = 0; b < 64; ++b)
    if ((w + b) % 3 == 0) bits |= uint64_t{1} << b;
  return bits;
}

// The black flags of a block: a byte is flagged when all three mask bytes of
// its pixel are 0. The per-byte zero flags of the three vectors, as one bit
// string, are ANDed with themselves shifted by one and two, which leaves the
// answer at each pixel's first byte; that bit is then copied to the next two.
// Pixels never straddle the block, so no bit from outside it is needed.
HWY_INLINE void BlackOfBlock(RowTag d, const RowVec (&m)[3], hn::Mask<RowTag> (&black)[3]) {
  const size_t vectorBytes = hn::Lanes(d) / 8;
  uint64_t z[4] = {0, 0, 0, 0};
  uint8_t *bytes = reinterpret_cast<uint8_t *>(z);
  for (size_t k = 0; k < 3; ++k)
    hn::StoreMaskBits(d, hn::Eq(m[k], hn::Zero(d)), bytes + k * vectorBytes);
  constexpr uint64_t kStarts[3] = {PixelStarts(0), PixelStarts(1), PixelStarts(2)};
  uint64_t flags[4] = {0, 0, 0, 0}, before = 0;
  for (size_t w = 0; w < 3; ++w) {
    const uint64_t all = z[w] & ((z[w] >> 1) | (z[w + 1] << 63)) & ((z[w] >> 2) | (z[w + 1] << 62));
    const uint64_t starts = all & kStarts[w];
    flags[w] = starts | (starts << 1) | (starts << 2) | (before >> 63) | (before >> 62);
    before = starts;
  }
  const uint8_t *out = reinterpret_cast<const uint8_t *>(flags);
  for (size_t k = 0; k < 3; ++k) black[k] = hn::LoadMaskBits(d, out + k * vectorBytes);
}

// Runs `block(i, put)` over a 24-bit row's run (colour bytes 1 to 3 x width
// of the row at `dst`) in blocks of three vectors, each starting at a pixel's
// first colour byte i: `put(v, at)` stores a result vector at run byte `at`.
// The blocks from the first aligned output address store whole aligned
// vectors, past the caches with `stream`. A block at pixel 0 and one ending
// at the row's end give the bytes before and after them, stored as edges
// (see StoreEdge). Returns the pixels done: the whole row, or none for a row
// shorter than one block.
template <class Block>
HWY_INLINE int32_t RunBlocks(uint8_t *HWY_RESTRICT dst, int32_t width, bool stream,
                             const Block &block) {
  const RowTag d;
  const size_t lanes = hn::Lanes(d), blockBytes = 3 * lanes;
  const size_t bytes = 3 * static_cast<size_t>(width);
  if (!RunBlocksFit() || bytes < blockBytes) return 0;
  uint8_t *HWY_RESTRICT o = dst + 1;
  auto putAligned = [d, o, stream](RowVec v, size_t at) HWY_ATTR {
    if (stream)
      hn::Stream(v, d, o + at);
    else
      hn::Store(v, d, o + at);
  };
  // The block from run byte `from`, for run bytes [lo, hi) only.
  auto edge = [&](size_t from, size_t lo, size_t hi) HWY_ATTR {
    alignas(64) uint8_t kept[3 * 64];
    block(from,
          [d, &kept, from](RowVec v, size_t at) HWY_ATTR { hn::StoreU(v, d, kept + (at - from)); });
    StoreEdge(d, o, kept, from, lo, hi, stream);
  };
  size_t i = 3 * AlignedBlockPixel(dst);
  if (i != 0) edge(0, 0, i);
  for (; i + blockBytes <= bytes; i += blockBytes) block(i, putAligned);
  if (i < bytes) edge(bytes - blockBytes, i, bytes);
  if (stream) hwy::FlushStream();
  return width;
}

// Packs four vectors of 32-bit pixels that follow each other to the three
// vectors of their colour bytes' run. AVX-512 VBMI takes each run vector's
// bytes straight from the two pixel vectors it spans, by one two-source byte
// permute; other targets pack each 128-bit block in place and move words
// (PackedToRun).
#if HWY_TARGET == HWY_AVX3_DL
struct PixelsToRun {
  PixelsToRun() {
    for (size_t k = 0; k < 3; ++k) index[k] = _mm512_load_si512(kPackRunIndices.index[k]);
  }
  HWY_INLINE void operator()(const RowVec (&pixels)[4], RowVec (&run)[3]) const {
    for (size_t k = 0; k < 3; ++k)
      run[k] = RowVec{_mm512_permutex2var_epi8(pixels[k].raw, index[k], pixels[k + 1].raw)};
  }
  __m512i index[3];
};
#else
struct PixelsToRun {
  PixelsToRun() : packBytes(hn::LoadDup128(RowTag(), kPackBytes)), words(MakeRunWords()) {}
  HWY_INLINE void operator()(const RowVec (&pixels)[4], RowVec (&run)[3]) const {
    RowVec packed[4];
    for (size_t j = 0; j < 4; ++j) packed[j] = hn::TableLookupBytes(pixels[j], packBytes);
    PackedToRun(words, packed, run);
  }
  RowVec packBytes;
  RunWords words;
};
#endif

// The mask bytes that lie under the block of run bytes from `i`: a 24-bit
// mask's own run, or a 32-bit mask's four vectors of pixels packed to it.
template <int kMaskBpp>
HWY_INLINE void LoadMaskBlock(RowTag d, const uint8_t *HWY_RESTRICT mask, size_t i,
                              const PixelsToRun &toRun, RowVec (&m)[3]) {
  const size_t lanes = hn::Lanes(d);
  if constexpr (kMaskBpp == 3) {
    for (size_t k = 0; k < 3; ++k) m[k] = hn::LoadU(d, mask + 1 + i + k * lanes);
  } else {
    const uint8_t *pixels = mask + 4 * (i / 3);
    RowVec maskPixels[4];
    for (size_t j = 0; j < 4; ++j) maskPixels[j] = hn::LoadU(d, pixels + j * lanes);
    toRun(maskPixels, m);
  }
}

// Stores the colour bytes of a vector of 32-bit pixels, leaving byte 0 of
// each as the destination holds it: a masked store where the target has one
// for bytes, else the destination's bytes blended back in.
HWY_INLINE void StoreColourBytes(RowTag d, RowVec v, hn::Mask<RowTag> noColour,
                                 uint8_t *HWY_RESTRICT out) {
#if HWY_TARGET <= HWY_AVX3
  hn::BlendedStore(v, hn::Not(noColour), d, out);
#else
  hn::StoreU(hn::IfThenElse(noColour, hn::LoadU(d, out), v), d, out);
#endif
}

// The channels of a block's three vectors (the block starts at a red byte).
struct BlockChannels {
  RowVec c[3];
};
HWY_INLINE BlockChannels MakeBlockChannels(RowTag d) {
  const size_t lanes = hn::Lanes(d);
  return {{RunChannels(d, 0), RunChannels(d, lanes % 3), RunChannels(d, 2 * lanes % 3)}};
}

#endif  // vector targets

}  // namespace HWY_NAMESPACE
}  // namespace tinct
HWY_AFTER_NAMESPACE();

#endif  // per-target include guard
