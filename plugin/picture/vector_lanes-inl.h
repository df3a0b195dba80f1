// Rows of a rule whose channels mix: whole pixels, one per 32-bit lane, with
// or without a 24/32-bit mask.

// Per-target include guard: foreach_target.h flips HWY_TARGET_TOGGLE before
// every re-inclusion.
#if defined(TINCT_PICTURE_VECTOR_LANES_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef TINCT_PICTURE_VECTOR_LANES_INL_H_
#undef TINCT_PICTURE_VECTOR_LANES_INL_H_
#else
#define TINCT_PICTURE_VECTOR_LANES_INL_H_
#endif

#include <hwy/cache_control.h>
#include <hwy/highway.h>
#include "plugin/picture/vector_targets.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "vector_layouts-inl.h"
#include "vector_rows-inl.h"

HWY_BEFORE_NAMESPACE();
namespace tinct {
namespace HWY_NAMESPACE {

#if !TINCT_VECTOR_TARGET
// The one-lane and emulated targets gain nothing over the plain rows, which
// then do every pixel: they are the fallback on processors without vectors.
template <class Op, class PlainRow>
HWY_INLINE void PixelRow(const uint8_t *src, uint8_t *dst, int32_t width, int32_t bpp, bool,
                         const Op &, const PlainRow &plain) {
  plain(src, dst, width, bpp);
}
template <class Op, class PlainRow>
HWY_INLINE void PixelMaskedRow(const uint8_t *src, uint8_t *dst, const uint8_t *mask, int32_t width,
                               int32_t bpp, int32_t maskBpp, const Op &, const PlainRow &plain) {
  plain(src, dst, mask, width, bpp, maskBpp);
}
#else

// Channel values of whole pixels, one 32-bit lane each.
using PixelLaneTag = hn::Repartition<int32_t, RowTag>;
using PixelLanes = hn::Vec<PixelLaneTag>;

// Colour byte kChannel (1 red, 2 green, 3 blue) of pixels held one per lane.
template <int kChannel>
HWY_INLINE PixelLanes ChannelLanes(RowVec pixels) {
  const WordTag du;
  auto c = hn::ShiftRight<8 * kChannel>(hn::BitCast(du, pixels));
  if constexpr (kChannel < 3) c = hn::And(c, hn::Set(du, 0xFFu));
  return hn::BitCast(PixelLaneTag(), c);
}

// Pixels from three channel lanes of values 0-255 (byte 0 left 0).
HWY_INLINE RowVec PixelsOf(PixelLanes r, PixelLanes g, PixelLanes b) {
  return hn::BitCast(
      RowTag(), hn::Or(hn::Or(hn::ShiftLeft<8>(r), hn::ShiftLeft<16>(g)), hn::ShiftLeft<24>(b)));
}

// Grey pixels from lanes of values 0-255: the value's byte copied into the
// three colour bytes (byte 0 left 0). Highway's WebAssembly byte lookup goes
// through memory a byte at a time, so there the byte is spread by one 32-bit
// product instead (below 256, its three copies cannot carry into each other).
#if HWY_ARCH_WASM
HWY_INLINE RowVec GreyPixels(PixelLanes y) {
  return hn::BitCast(RowTag(), hn::Mul(y, hn::Set(PixelLaneTag(), 0x01010100)));
}
#else
alignas(16) inline constexpr uint8_t kGreyBytes[16] = {0x80, 0, 0, 0, 0x80, 4,  4,  4,
                                                       0x80, 8, 8, 8, 0x80, 12, 12, 12};
HWY_INLINE RowVec GreyPixels(PixelLanes y) {
  const RowTag d;
  return hn::TableLookupBytesOr0(hn::BitCast(d, y), hn::LoadDup128(d, kGreyBytes));
}
#endif

// Whole pixels, one per 32-bit lane as [no colour, red, green, blue], for
// rules whose channels mix. Runs `op(d, pixels)`, which maps such lanes to
// the effect's (byte 0 of its result is ignored), over a row under an
// optional mask (kMaskBpp 0: none). 24-bit rows and masks are spread to
// that layout and packed back in registers, a quarter of a vector of pixels
// at a time; a 24-bit step stores a whole vector whose last quarter the next
// step or the plain tail writes again. Returns the pixels done.
template <int kBpp, int kMaskBpp, class Op>
HWY_INLINE int32_t PixelRun(const uint8_t *HWY_RESTRICT src, uint8_t *HWY_RESTRICT dst,
                            const uint8_t *HWY_RESTRICT mask, int32_t width, const Op &op) {
  const RowTag d;
  const size_t lanes = hn::Lanes(d), pixels = lanes / 4;
  const auto noColour = NoColourLanes(d);
  const auto colour32 = ColourWords(d);
  const auto packWords = WordTable(true), spreadWords = WordTable(false);
  const auto packBytes = hn::LoadDup128(d, kPackBytes);
  const auto spreadBytes = hn::LoadDup128(d, kSpreadBytes);
  auto load = [&](auto bpp, const uint8_t *row, size_t x) HWY_ATTR {
    if constexpr (decltype(bpp)::value == 4)
      return hn::LoadU(d, row + 4 * x);
    else
      return SpreadPixels(hn::LoadU(d, row + 1 + 3 * x), spreadBytes, spreadWords);
  };
  using Src = std::integral_constant<int, kBpp>;
  using Mask = std::integral_constant<int, kMaskBpp>;
  const size_t step = kBpp == 3 || kMaskBpp == 3 ? 3 : 4;
  const size_t bytes = step * static_cast<size_t>(width);
  size_t x = 0;
#if HWY_TARGET == HWY_WASM
  // A rule may take four vectors at once, from the pixels' bytes; its
  // results' byte 0 is 0, so that the output's is kept by an OR.
  if constexpr (kBpp == 4 && kMaskBpp == 0 && requires(RowVec(&out)[4]) { op.Quad(src, out); }) {
    const RowVec byte0 = hn::BitCast(d, hn::Set(WordTag(), 0xFFu));
    for (; 4 * x + 4 * lanes <= bytes; x += 4 * pixels) {
      RowVec out[4];
      op.Quad(src + 4 * x, out);
      for (size_t c = 0; c < 4; ++c) {
        uint8_t *at = dst + 4 * x + c * lanes;
        hn::StoreU(hn::Or(hn::And(hn::LoadU(d, at), byte0), out[c]), d, at);
      }
    }
  }
#endif
  for (; step * x + lanes <= bytes; x += pixels) {
    const RowVec s = load(Src(), src, x);
    RowVec e = op(d, s);
    if constexpr (kMaskBpp != 0) {
      const RowVec m = load(Mask(), mask, x);
      e = MaskedBytes(d, e, m, s, hn::MaskFromVec(BlackPixels(m, colour32)));
    }
    if constexpr (kBpp == 4) {
      hn::StoreU(hn::IfThenElse(noColour, hn::LoadU(d, dst + 4 * x), e), d, dst + 4 * x);
    } else {
      hn::StoreU(PackPixels(e, packBytes, packWords), d, dst + 1 + 3 * x);
    }
  }
  return static_cast<int32_t>(x);
}

// Run vectors as they were packed (see GreyRow).
struct SameRun {
  template <class V>
  HWY_INLINE V operator()(size_t, V run) const {
    return run;
  }
};

#if HWY_TARGET == HWY_AVX3_DL
// A 24-bit row without a mask on targets whose byte permutes take indices
// across the whole vector, a vector of pixels a step. Each quarter of a
// step's source spreads to 32-bit pixels by one permute, and each of the
// three run vectors it stores is one two-vector permute of the results: far
// fewer instructions than the word and byte lookups of PixelRun. The steps
// from the first pixel whose destination run bytes lie in aligned vectors
// (see AlignedRunPixel) store whole aligned vectors, past the caches with
// `stream`; one step from pixel 0 and one ending at the last pixel store the
// bytes before and after them (see StoreEdge), so that no pixel is left
// to the plain rule, which costs far more per pixel. The last quarter of a
// step is loaded a quarter early, from the step's own bytes, so that nothing
// past the row is read. Returns the pixels done: all of them or, in a row
// shorter than a step, none.
struct RunBytes24 {
  uint8_t spread[64];      // run byte of each 32-bit pixel byte (byte 0 zeroed)
  uint8_t spreadLast[64];  // the same from a load a quarter early
  uint8_t grey[3][64];     // kPackRunIndices taking every colour byte from byte 0
};
constexpr RunBytes24 MakeRunBytes24() {
  RunBytes24 t{};
  for (int k = 0; k < 64; ++k) {
    const int pixel = k / 4, b = k % 4;
    t.spread[k] = static_cast<uint8_t>(b ? 3 * pixel + b - 1 : 0);
    t.spreadLast[k] = static_cast<uint8_t>(b ? 16 + 3 * pixel + b - 1 : 0);
  }
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 64; ++i) {
      const int r = 64 * j + i, pixel = r / 3;
      t.grey[j][i] = static_cast<uint8_t>((pixel / 16 - j) * 64 + 4 * (pixel % 16));
    }
  return t;
}
alignas(64) inline constexpr RunBytes24 kRunBytes24 = MakeRunBytes24();

// The permute tables of a run: the two spreads, then the three packs.
struct RunTables24 {
  __m512i table[5];
  HWY_INLINE explicit RunTables24(const uint8_t (&pack)[3][64])
      : table{_mm512_load_si512(kRunBytes24.spread), _mm512_load_si512(kRunBytes24.spreadLast),
              _mm512_load_si512(pack[0]), _mm512_load_si512(pack[1]), _mm512_load_si512(pack[2])} {}
};

// The three run vectors of a step of PixelRun24 from pixel x. `post(j, run)`
// finishes run vector j. A function rather than a lambda, so that it is
// always inlined and the tables stay in registers.
template <class Op, class Post>
HWY_INLINE void RunOfStep24(const uint8_t *HWY_RESTRICT src, size_t x, const Op &op,
                            const RunTables24 &t, const Post &post, __m512i (&run)[3]) {
  constexpr __mmask64 kColourBytes = 0xEEEEEEEEEEEEEEEEull;
  const uint8_t *s = src + 1 + 3 * x;
  RowVec in[4], e[4];
  for (size_t c = 0; c < 4; ++c)
    in[c] = RowVec{_mm512_maskz_permutexvar_epi8(kColourBytes, t.table[c / 3],
                                                 _mm512_loadu_si512(s + 48 * c - c / 3 * 16))};
  // A rule may take the four vectors at once.
  if constexpr (requires { op.Quad(in, e); }) {
    op.Quad(in, e);
  } else {
    for (size_t c = 0; c < 4; ++c) e[c] = op(RowTag(), in[c]);
  }
  for (size_t j = 0; j < 3; ++j)
    run[j] = post(j, _mm512_permutex2var_epi8(e[j].raw, t.table[2 + j], e[j + 1].raw));
}

// The step from pixel x stored for run bytes [lo, hi) only (see StoreEdge).
template <class Op, class Post>
HWY_INLINE void EdgeStep24(const uint8_t *HWY_RESTRICT src, uint8_t *HWY_RESTRICT out, size_t x,
                           size_t lo, size_t hi, const Op &op, const RunTables24 &t,
                           const Post &post, bool stream) {
  __m512i run[3];
  RunOfStep24(src, x, op, t, post, run);
  alignas(64) uint8_t bytes[192];
  for (size_t j = 0; j < 3; ++j) _mm512_store_si512(bytes + 64 * j, run[j]);
  StoreEdge(RowTag(), out, bytes, 3 * x, lo, hi, stream);
}

// `pack` is kPackRunIndices.index for an op that gives whole pixels, or
// kRunBytes24.grey for one that gives a grey value in byte 0 of each lane.
template <class Op, class Post = SameRun>
HWY_INLINE size_t PixelRun24(const uint8_t *HWY_RESTRICT src, uint8_t *HWY_RESTRICT dst,
                             size_t pixels, bool stream, const Op &op,
                             const uint8_t (&pack)[3][64] = kPackRunIndices.index,
                             const Post &post = Post()) {
  constexpr size_t kStep = 64, kAhead = 2048;
  if (pixels < kStep) return 0;
  const RunTables24 t(pack);
  uint8_t *HWY_RESTRICT out = dst + 1;
  const size_t first = AlignedRunPixel(dst);
  const size_t last = first + (pixels - first) / kStep * kStep;  // where the aligned steps end
  if (first != 0) EdgeStep24(src, out, 0, 0, 3 * first, op, t, post, stream);
  if (stream) {
    // The heavier rules leave the hardware's prefetch behind; asking for
    // the source a few steps ahead keeps it flowing. A prefetch never
    // faults, so those past the picture's end are harmless.
    for (size_t x = first; x < last; x += kStep) {
      for (size_t line = 0; line < 3; ++line)
        _mm_prefetch(reinterpret_cast<const char *>(src + 3 * x + kAhead + 64 * line), _MM_HINT_T0);
      __m512i run[3];
      RunOfStep24(src, x, op, t, post, run);
      for (size_t j = 0; j < 3; ++j)
        _mm512_stream_si512(reinterpret_cast<__m512i *>(out + 3 * x + 64 * j), run[j]);
    }
  } else {
    for (size_t x = first; x < last; x += kStep) {
      __m512i run[3];
      RunOfStep24(src, x, op, t, post, run);
      for (size_t j = 0; j < 3; ++j) _mm512_store_si512(out + 3 * x + 64 * j, run[j]);
    }
  }
  if (last < pixels)
    EdgeStep24(src, out, pixels - kStep, 3 * last, 3 * pixels, op, t, post, stream);
  if (stream) hwy::FlushStream();
  return pixels;
}
#endif  // AVX3_DL

// A row for a rule on whole pixels (see PixelRun); `plain` is the effect's
// plain row operation, which does what the vectors leave. `stream` lets a
// 24-bit row store past the caches (see StreamOutput).
template <class Op, class PlainRow>
HWY_INLINE void PixelRow(const uint8_t *src, uint8_t *dst, int32_t width, int32_t bpp, bool stream,
                         const Op &op, const PlainRow &plain) {
#if HWY_TARGET == HWY_AVX3_DL
  if (bpp == 3) {
    const auto done =
        static_cast<int32_t>(PixelRun24(src, dst, static_cast<size_t>(width), stream, op));
    const ptrdiff_t at = ptrdiff_t{done} * 3;
    return plain(src + at, dst + at, width - done, bpp);
  }
#else
  (void)stream;
#endif
  int32_t done = 0;
  if (bpp == 4 && MixedLayoutsFit()) done = PixelRun<4, 0>(src, dst, nullptr, width, op);
  if (bpp == 3 && MixedLayoutsFit()) done = PixelRun<3, 0>(src, dst, nullptr, width, op);
  const ptrdiff_t at = ptrdiff_t{done} * bpp;
  plain(src + at, dst + at, width - done, bpp);
}

// A row for a rule that gives one value for the three colour bytes and then
// finishes them: `grey(d, pixels)` gives the value in byte 0 of each lane,
// `post(j, run)` finishes the jth run vector of a step (its lane k holds
// channel (j + k) mod 3) where 24-bit rows pack the value straight to the
// colour bytes, and `pixel(d, pixels)` is the whole rule for other rows.
template <class GreyOp, class Post, class PixelOp, class PlainRow>
HWY_INLINE void GreyRow(const uint8_t *src, uint8_t *dst, int32_t width, int32_t bpp, bool stream,
                        const GreyOp &grey, const Post &post, const PixelOp &pixel,
                        const PlainRow &plain) {
#if HWY_TARGET == HWY_AVX3_DL
  if (bpp == 3) {
    const auto done = static_cast<int32_t>(
        PixelRun24(src, dst, static_cast<size_t>(width), stream, grey, kRunBytes24.grey, post));
    const ptrdiff_t at = ptrdiff_t{done} * 3;
    return plain(src + at, dst + at, width - done, bpp);
  }
#else
  (void)grey;
  (void)post;
#endif
  PixelRow(src, dst, width, bpp, stream, pixel, plain);
}

// The same under a 24/32-bit mask; `plain` is the plain masked row operation.
template <class Op, class PlainRow>
HWY_INLINE void PixelMaskedRow(const uint8_t *src, uint8_t *dst, const uint8_t *mask, int32_t width,
                               int32_t bpp, int32_t maskBpp, const Op &op, const PlainRow &plain) {
  int32_t done = 0;
  if (MixedLayoutsFit()) {
    if (bpp == 4 && maskBpp == 4) done = PixelRun<4, 4>(src, dst, mask, width, op);
    if (bpp == 4 && maskBpp == 3) done = PixelRun<4, 3>(src, dst, mask, width, op);
    if (bpp == 3 && maskBpp == 4) done = PixelRun<3, 4>(src, dst, mask, width, op);
    if (bpp == 3 && maskBpp == 3) done = PixelRun<3, 3>(src, dst, mask, width, op);
  }
  plain(src + ptrdiff_t{done} * bpp, dst + ptrdiff_t{done} * bpp, mask + ptrdiff_t{done} * maskBpp,
        width - done, bpp, maskBpp);
}

#endif  // vector targets

}  // namespace HWY_NAMESPACE
}  // namespace tinct
HWY_AFTER_NAMESPACE();

#endif  // per-target include guard
