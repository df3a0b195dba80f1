// Moving colour bytes between 3- and 4-byte pixels in registers, and walking
// a 24-bit row a quarter of a vector of pixels at a time, for rows whose
// source and mask (or fill picture) are laid out differently.

// Per-target include guard: foreach_target.h flips HWY_TARGET_TOGGLE before
// every re-inclusion.
#if defined(TINCT_PICTURE_VECTOR_LAYOUTS_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef TINCT_PICTURE_VECTOR_LAYOUTS_INL_H_
#undef TINCT_PICTURE_VECTOR_LAYOUTS_INL_H_
#else
#define TINCT_PICTURE_VECTOR_LAYOUTS_INL_H_
#endif

#include <hwy/highway.h>
#include "plugin/picture/vector_targets.h"

#include <cstddef>
#include <cstdint>

#include "vector_rows-inl.h"

HWY_BEFORE_NAMESPACE();
namespace tinct {
namespace HWY_NAMESPACE {

#if TINCT_VECTOR_TARGET

// Mixed layouts move colour bytes between 3- and 4-byte pixels in registers:
// bytes within each 128-bit block (four 32-bit pixels, twelve packed bytes),
// then 32-bit words across blocks.
inline constexpr size_t kMaxWords = 64;

alignas(16) inline constexpr uint8_t kPackBytes[16] = {1,  2,  3,  5,  6, 7, 9, 10,
                                                       11, 13, 14, 15, 0, 0, 0, 0};
alignas(16) inline constexpr uint8_t kSpreadBytes[16] = {0x80, 0, 1, 2, 0x80, 3, 4,  5,
                                                         0x80, 6, 7, 8, 0x80, 9, 10, 11};

// Whether this vector length fits the word tables.
HWY_INLINE bool MixedLayoutsFit() { return hn::Lanes(RowTag()) <= 4 * kMaxWords; }

// Word tables as constants for vectors of up to 16 words (every x86
// target), so that rows do not build them: index [0], [1], [2] for 4, 8 and
// 16 words. Longer vectors build theirs.
inline constexpr size_t kConstantWords = 16;
constexpr size_t WordTableSize(size_t words) { return words <= 4 ? 0 : words <= 8 ? 1 : 2; }

// Packing takes block b's first three words to words 3b..3b+2 and fills the
// last quarter with word 0; spreading takes them back.
constexpr int32_t PackWord(size_t j, size_t words) {
  return static_cast<int32_t>(j < words / 4 * 3 ? j / 3 * 4 + j % 3 : 0);
}
constexpr int32_t SpreadWord(size_t j) {
  return static_cast<int32_t>(j % 4 == 3 ? 0 : j / 4 * 3 + j % 4);
}
struct WordIndices {
  alignas(64) int32_t pack[3][kConstantWords];
  alignas(64) int32_t spread[kConstantWords];  // the same for every length
};
constexpr WordIndices MakeWordIndices() {
  WordIndices t{};
  for (size_t k = 0; k < 3; ++k)
    for (size_t j = 0; j < (size_t{4} << k); ++j) t.pack[k][j] = PackWord(j, size_t{4} << k);
  for (size_t j = 0; j < kConstantWords; ++j) t.spread[j] = SpreadWord(j);
  return t;
}
inline constexpr WordIndices kWordIndices = MakeWordIndices();

// The word table for packing (true) or spreading.
HWY_INLINE auto WordTable(bool pack) {
  const size_t words = hn::Lanes(WordTag());
  if (words <= kConstantWords)
    return hn::SetTableIndices(
        WordTag(), pack ? kWordIndices.pack[WordTableSize(words)] : kWordIndices.spread);
  int32_t idx[kMaxWords];
  for (size_t j = 0; j < words; ++j) idx[j] = pack ? PackWord(j, words) : SpreadWord(j);
  return hn::SetTableIndices(WordTag(), idx);
}
using WordTableVec = decltype(WordTable(true));

// The colour bytes of a vector of 32-bit pixels packed into the first three
// quarters of a vector, as a 24-bit row's packed run holds them; `packBytes`
// is kPackBytes and `packWords` WordTable(true).
HWY_INLINE RowVec PackPixels(RowVec v, RowVec packBytes, WordTableVec packWords) {
  const WordTag d32;
  return hn::BitCast(
      RowTag(),
      hn::TableLookupLanes(hn::BitCast(d32, hn::TableLookupBytes(v, packBytes)), packWords));
}

// A quarter of a vector of pixels of a packed 24-bit run spread to 32-bit
// pixels, byte 0 of each 0; `spreadBytes` is kSpreadBytes and `spreadWords`
// WordTable(false).
HWY_INLINE RowVec SpreadPixels(RowVec packed, RowVec spreadBytes, WordTableVec spreadWords) {
  const WordTag d32;
  return hn::TableLookupBytesOr0(
      hn::BitCast(RowTag(), hn::TableLookupLanes(hn::BitCast(d32, packed), spreadWords)),
      spreadBytes);
}

// The red byte of each 32-bit pixel in all four of its lanes, as a table for
// TableLookupBytes.
alignas(16) inline constexpr uint8_t kRedOfPixel[16] = {1, 1, 1, 1, 5,  5,  5,  5,
                                                        9, 9, 9, 9, 13, 13, 13, 13};

// A 24-bit row a quarter vector of pixels at a time, starting at pixel 0:
// `step(x, out, result)` gets the output's bytes from pixel x on and says
// whether to store `result` there. A step's store reaches into the next
// step's first bytes, writing them back as they were; the next step's output
// is loaded before that store, so that its load never waits on a store it
// only partly overlaps. Returns the pixels done.
template <class Step>
HWY_INLINE size_t QuarterSteps(uint8_t *d, size_t pixels, const Step &step) {
  const RowTag t;
  const size_t lanes = hn::Lanes(t), quarter = lanes / 4;
  if (lanes > 3 * pixels) return 0;
  size_t x = 0;
  RowVec out = hn::LoadU(t, d + 1);
  for (;;) {
    RowVec result = out;
    const bool store = step(x, out, result);
    const size_t next = x + quarter;
    const bool more = 3 * next + lanes <= 3 * pixels;
    const RowVec nextOut = more ? hn::LoadU(t, d + 1 + 3 * next) : out;
    if (store) hn::StoreU(result, t, d + 1 + 3 * x);
    x = next;
    out = nextOut;
    if (!more) return x;
  }
}

// Four vectors of 32-bit pixels that follow each other hold the pixels of
// three vectors of a 24-bit run. With each block of the four packed in place
// (its pixels' three bytes in its first three words, as TableLookupBytes
// with kPackBytes leaves them), run vector j takes words of packed vectors j
// and j + 1: two word lookups by one table and a blend.
struct RunWords {
  WordTableVec table[3];
  hn::Mask<WordTag> fromFirst[3];  // words of packed vector j, the rest of j + 1
};

// Word `w` of run vector `j`: the word of its packed vector it takes, and
// whether that is packed vector j (else j + 1).
constexpr int32_t RunWord(size_t j, size_t w, size_t words) {
  const size_t packed = words / 4 * 3, i = (j * words + w) % packed;
  return static_cast<int32_t>(i / 3 * 4 + i % 3);
}
constexpr int32_t RunWordFromFirst(size_t j, size_t w, size_t words) {
  return (j * words + w) / (words / 4 * 3) == j ? -1 : 0;
}
struct RunWordIndices {
  alignas(64) int32_t index[3][kConstantWords];
  alignas(64) int32_t first[3][kConstantWords];
};
constexpr RunWordIndices MakeRunWordIndices(size_t words) {
  RunWordIndices t{};
  for (size_t j = 0; j < 3; ++j)
    for (size_t w = 0; w < words; ++w) {
      t.index[j][w] = RunWord(j, w, words);
      t.first[j][w] = RunWordFromFirst(j, w, words);
    }
  return t;
}
inline constexpr RunWordIndices kRunWordIndices[3] = {MakeRunWordIndices(4), MakeRunWordIndices(8),
                                                      MakeRunWordIndices(16)};

HWY_INLINE RunWords MakeRunWords() {
  const WordTag d32;
  const hn::Repartition<int32_t, RowTag> di;
  const size_t words = hn::Lanes(d32);
  RunWords t;
  int32_t idx[kMaxWords], first[kMaxWords];
  for (size_t j = 0; j < 3; ++j) {
    const int32_t *index = idx, *fromFirst = first;
    if (words <= kConstantWords) {
      index = kRunWordIndices[WordTableSize(words)].index[j];
      fromFirst = kRunWordIndices[WordTableSize(words)].first[j];
    } else {
      for (size_t w = 0; w < words; ++w) {
        idx[w] = RunWord(j, w, words);
        first[w] = RunWordFromFirst(j, w, words);
      }
    }
    t.table[j] = hn::SetTableIndices(d32, index);
    t.fromFirst[j] = hn::MaskFromVec(hn::BitCast(d32, hn::LoadU(di, fromFirst)));
  }
  return t;
}

HWY_INLINE void PackedToRun(const RunWords &t, const RowVec (&packed)[4], RowVec (&run)[3]) {
  const WordTag d32;
  for (size_t j = 0; j < 3; ++j)
    run[j] = hn::BitCast(
        RowTag(), hn::IfThenElse(
                      t.fromFirst[j], hn::TableLookupLanes(hn::BitCast(d32, packed[j]), t.table[j]),
                      hn::TableLookupLanes(hn::BitCast(d32, packed[j + 1]), t.table[j])));
}

#if HWY_TARGET == HWY_AVX3_DL
// Byte j of run vector k of four vectors of 32-bit pixels that follow each
// other, as an index into pixel vectors k and k + 1 for one two-source byte
// permute (64 on: the second).
struct PackRunIndices {
  alignas(64) uint8_t index[3][64];
};
constexpr PackRunIndices MakePackRunIndices() {
  PackRunIndices t{};
  for (size_t k = 0; k < 3; ++k)
    for (size_t j = 0; j < 64; ++j) {
      const size_t g = 64 * k + j;  // run byte: colour g % 3 of pixel g / 3
      t.index[k][j] = static_cast<uint8_t>(4 * (g / 3) + 1 + g % 3 - 64 * k);
    }
  return t;
}
inline constexpr PackRunIndices kPackRunIndices = MakePackRunIndices();
#endif

// The first pixel from which a 24-bit row's run at `row` + 1 lies in aligned
// vectors: 3 x + 1 + the address is a multiple of the vector size, which a
// pixel below it reaches because 3 is odd. For a power of two that pixel is
// the bytes still needed times the inverse of 3 (0xAAAAAAAB modulo 2^32, and
// so modulo every smaller power of two): a search would take up to a vector
// of steps on every row.
HWY_INLINE size_t AlignedRunPixel(const uint8_t *row) {
  const size_t lanes = hn::Lanes(RowTag());
  const size_t need = (lanes - (reinterpret_cast<uintptr_t>(row) + 1) % lanes) % lanes;
  if ((lanes & (lanes - 1)) == 0) return (need * 0xAAAAAAABu) & (lanes - 1);
  size_t x = 0;
  while (3 * x % lanes != need) ++x;
  return x;
}

#endif  // vector targets

}  // namespace HWY_NAMESPACE
}  // namespace tinct
HWY_AFTER_NAMESPACE();

#endif  // per-target include guard
