// Vector row helpers that the effects' kernels share, compiled once for every
// target that an effect's unit generates. A helper does the whole vectors of
// a row and hands the pixels that do not fill one to the effect's plain row
// operation, so nothing is read or written that the plain rows would not.

// Per-target include guard: foreach_target.h flips HWY_TARGET_TOGGLE before
// every re-inclusion.
#if defined(TINCT_PICTURE_VECTOR_ROWS_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef TINCT_PICTURE_VECTOR_ROWS_INL_H_
#undef TINCT_PICTURE_VECTOR_ROWS_INL_H_
#else
#define TINCT_PICTURE_VECTOR_ROWS_INL_H_
#endif

#include <hwy/cache_control.h>
#include <hwy/highway.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

HWY_BEFORE_NAMESPACE();
namespace tinct {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

using RowTag = hn::ScalableTag<uint8_t>;
using RowVec = hn::Vec<RowTag>;

// Channel of each lane (lane mod 3) in the 24-bit run; vectors up to 256
// bytes are covered, longer ones take the planes.
struct ChannelTable {
  alignas(64) uint8_t lane[256];
};
constexpr ChannelTable MakeChannelTable() {
  ChannelTable t{};
  for (int i = 0; i < 256; ++i) t.lane[i] = static_cast<uint8_t>(i % 3);
  return t;
}
inline constexpr ChannelTable kChannelOfLane = MakeChannelTable();

// A rule whose constants differ by channel takes one argument more than its
// source vectors `V`, the channel of each lane: 0 red, 1 green, 2 blue, 0xFF
// for byte 0 of a 32-bit pixel. Rules that treat every colour byte alike take
// only the sources. The count of sources tells the two apart, so a rule of
// two sources is never taken for a one-source rule by channel.
template <class Op, class... V>
inline constexpr bool kTakesChannels = std::is_invocable_v<const Op &, RowTag, V..., RowVec>;

// `op` on one vector from each source, given the channels if it takes them.
template <class Op, class... V>
HWY_INLINE RowVec Apply(const Op &op, RowTag d, RowVec channels, V... v) {
  if constexpr (kTakesChannels<Op, V...>)
    return op(d, v..., channels);
  else
    return op(d, v...);
}

// RowVec once for each type of a pack, to name a rule's source vectors.
template <class, class T = RowVec>
using VecFor = T;

// Channels of a vector of the 24-bit run whose first lane is channel `first`
// (lane k holds (first + k) mod 3).
HWY_INLINE RowVec RunChannels(RowTag d, size_t first) {
  const RowVec c =
      hn::Add(hn::LoadU(d, kChannelOfLane.lane), hn::Set(d, static_cast<uint8_t>(first)));
  return hn::Min(c, hn::Sub(c, hn::Set(d, uint8_t{3})));  // c - 3 wraps above c unless c >= 3
}

// Channels of a vector of 32-bit pixels: lane k holds (k mod 4) - 1.
HWY_INLINE RowVec PixelChannels(RowTag d) {
  return hn::Sub(hn::And(hn::Iota(d, 0), hn::Set(d, uint8_t{3})), hn::Set(d, uint8_t{1}));
}

// Per-lane constant of a per-channel rule: `red`, `green` or `blue` by the
// lane's channel (blue for byte 0 of 32-bit pixels, which is written back).
HWY_INLINE RowVec ByChannel(RowTag d, RowVec channels, uint8_t red, uint8_t green, uint8_t blue) {
  return hn::IfThenElse(hn::Eq(channels, hn::Zero(d)), hn::Set(d, red),
                        hn::IfThenElse(hn::Eq(channels, hn::Set(d, uint8_t{1})),
                                       hn::Set(d, green), hn::Set(d, blue)));
}

#if HWY_TARGET == HWY_SCALAR || HWY_TARGET == HWY_EMU128
// The one-lane and emulated targets gain nothing over the plain rows, which
// then do every pixel: they are the fallback on processors without vectors.
template <class Op, class PlainRow>
HWY_INLINE void UniformRow(const uint8_t *src, uint8_t *dst, int32_t width, int32_t bpp, bool,
                           const Op &, const PlainRow &plain) {
  plain(src, dst, width, bpp);
}
template <class Op, class PlainRow>
HWY_INLINE void UniformMaskedRow(const uint8_t *src, uint8_t *dst, const uint8_t *mask,
                                 int32_t width, int32_t bpp, int32_t maskBpp, const Op &,
                                 const PlainRow &plain) {
  plain(src, dst, mask, width, bpp, maskBpp);
}
template <class Op, class PlainRow>
HWY_INLINE void PixelRow(const uint8_t *src, uint8_t *dst, int32_t width, int32_t bpp,
                         const Op &, const PlainRow &plain) {
  plain(src, dst, width, bpp);
}
template <class Op, class PlainRow>
HWY_INLINE void PixelMaskedRow(const uint8_t *src, uint8_t *dst, const uint8_t *mask,
                               int32_t width, int32_t bpp, int32_t maskBpp, const Op &,
                               const PlainRow &plain) {
  plain(src, dst, mask, width, bpp, maskBpp);
}
#else

// Lanes holding byte 0 of a 32-bit pixel, which carries no colour.
HWY_INLINE hn::Mask<RowTag> NoColourLanes(RowTag d) {
  return hn::Eq(hn::And(hn::Iota(d, 0), hn::Set(d, uint8_t{3})), hn::Zero(d));
}

// 32-bit pixels as words with 0xFF in the three colour bytes and 0 in byte 0.
HWY_INLINE hn::Vec<hn::Repartition<uint32_t, RowTag>> ColourWords(RowTag d) {
  return hn::BitCast(hn::Repartition<uint32_t, RowTag>(),
                     hn::IfThenZeroElse(NoColourLanes(d), hn::Set(d, uint8_t{0xFF})));
}

// Offset from `out` of the first address aligned for streaming stores.
HWY_INLINE size_t AlignedFrom(const uint8_t *out, size_t lanes) {
  return (lanes - reinterpret_cast<uintptr_t>(out) % lanes) % lanes;
}

// Runs `op` over whole vectors of a row, one vector from each of `srcs`
// (pictures laid out alike) at a time. 24-bit colour bytes sit at row offsets
// 1 to 3 * width, so they are one packed run, taken three vectors a step so
// that each of the three keeps its channel pattern; with `stream` its stores
// after the first are aligned and bypass the caches. A 32-bit row is taken
// whole and byte 0 of each pixel is written back as the destination held it,
// which reads every destination line anyway. Returns the pixels done.
template <class Op, class... Src>
HWY_INLINE int32_t ColourRunOf(uint8_t *HWY_RESTRICT dst, int32_t width, int32_t bpp,
                               bool stream, const Op &op, const Src *HWY_RESTRICT... srcs) {
  const RowTag d;
  const size_t lanes = hn::Lanes(d);
  const size_t pixels = static_cast<size_t>(width);
  // The channel table covers vectors up to its size.
  if (kTakesChannels<Op, VecFor<Src>...> && lanes > sizeof kChannelOfLane.lane) return 0;
  size_t i = 0;
  if (bpp == 3) {
    const size_t bytes = 3 * pixels;
    if (bytes < lanes) return 0;
    uint8_t *HWY_RESTRICT o = dst + 1;
    if (stream) {
      hn::StoreU(Apply(op, d, RunChannels(d, 0), hn::LoadU(d, srcs + 1)...), d, o);
      i = AlignedFrom(o, lanes);
    }
    const RowVec c0 = RunChannels(d, i % 3), c1 = RunChannels(d, (i + lanes) % 3),
                 c2 = RunChannels(d, (i + 2 * lanes) % 3);
    auto put = [stream, d, o](RowVec v, size_t at) HWY_ATTR {
      if (stream)
        hn::Stream(v, d, o + at);
      else
        hn::StoreU(v, d, o + at);
    };
    for (; i + 3 * lanes <= bytes; i += 3 * lanes) {
      const RowVec a = Apply(op, d, c0, hn::LoadU(d, srcs + 1 + i)...);
      const RowVec b = Apply(op, d, c1, hn::LoadU(d, srcs + 1 + i + lanes)...);
      const RowVec c = Apply(op, d, c2, hn::LoadU(d, srcs + 1 + i + 2 * lanes)...);
      put(a, i);
      put(b, i + lanes);
      put(c, i + 2 * lanes);
    }
    if (i + lanes <= bytes) {
      put(Apply(op, d, c0, hn::LoadU(d, srcs + 1 + i)...), i);
      i += lanes;
      if (i + lanes <= bytes) {
        put(Apply(op, d, c1, hn::LoadU(d, srcs + 1 + i)...), i);
        i += lanes;
      }
    }
    if (stream) hwy::FlushStream();
    return static_cast<int32_t>(i / 3);
  }
  if (bpp == 4) {
    const size_t bytes = 4 * pixels;
    const auto noColour = NoColourLanes(d);
    const RowVec channels = PixelChannels(d);
    for (; i + lanes <= bytes; i += lanes) {
      const RowVec result = Apply(op, d, channels, hn::LoadU(d, srcs + i)...);
      hn::StoreU(hn::IfThenElse(noColour, hn::LoadU(d, dst + i), result), d, dst + i);
    }
    return static_cast<int32_t>(i / 4);
  }
  return 0;
}

template <class Op>
HWY_INLINE int32_t ColourRun(const uint8_t *HWY_RESTRICT src, uint8_t *HWY_RESTRICT dst,
                             int32_t width, int32_t bpp, bool stream, const Op &op) {
  return ColourRunOf(dst, width, bpp, stream, op, src);
}

template <class Op, class PlainRow>
HWY_INLINE void UniformRow(const uint8_t *src, uint8_t *dst, int32_t width, int32_t bpp,
                           bool stream, const Op &op, const PlainRow &plain) {
  const int32_t done = ColourRun(src, dst, width, bpp, stream, op);
  const ptrdiff_t at = ptrdiff_t{done} * bpp;
  plain(src + at, dst + at, width - done, bpp);
}

// (effect * (255 - mask) + mask * source) >> 8 for every byte. The sum is at
// most 255 * 255 and fits 16 bits, so even and odd bytes are weighed in the
// 16-bit lanes that hold them and put back without narrowing.
HWY_INLINE RowVec MaskWeightBytes(RowTag d, RowVec effect, RowVec mask, RowVec source) {
  const hn::RepartitionToWide<RowTag> dw;
  const auto low = hn::Set(dw, uint16_t{0x00FF});
  const auto e = hn::BitCast(dw, effect);
  const auto m = hn::BitCast(dw, mask);
  const auto inverse = hn::BitCast(dw, hn::Not(mask));  // 255 - mask
  const auto s = hn::BitCast(dw, source);
  const auto even = hn::Add(hn::Mul(hn::And(e, low), hn::And(inverse, low)),
                            hn::Mul(hn::And(m, low), hn::And(s, low)));
  const auto odd = hn::Add(hn::Mul(hn::ShiftRight<8>(e), hn::ShiftRight<8>(inverse)),
                           hn::Mul(hn::ShiftRight<8>(m), hn::ShiftRight<8>(s)));
  return hn::BitCast(d, hn::Or(hn::ShiftRight<8>(even), hn::AndNot(low, odd)));
}

// The masked result of bytes laid out alike in source and mask: the effect
// where the byte's mask pixel is black, the weighted mix elsewhere.
HWY_INLINE RowVec MaskedBytes(RowTag d, RowVec effect, RowVec mask, RowVec source,
                              hn::Mask<RowTag> black) {
  return hn::IfThenElse(black, effect, MaskWeightBytes(d, effect, mask, source));
}

// 32-bit source under a 32-bit mask: both rows are taken whole, and a pixel
// is black when its three colour bytes, as one 32-bit lane, are all 0.
template <class Op>
HWY_INLINE int32_t MaskedRun32(const uint8_t *HWY_RESTRICT src, uint8_t *HWY_RESTRICT dst,
                               const uint8_t *HWY_RESTRICT mask, int32_t width, const Op &op) {
  const RowTag d;
  const hn::Repartition<uint32_t, RowTag> d32;
  const size_t lanes = hn::Lanes(d);
  const auto noColour = NoColourLanes(d);
  const auto colour32 = ColourWords(d);
  const RowVec channels = PixelChannels(d);
  const size_t bytes = 4 * static_cast<size_t>(width);
  size_t i = 0;
  for (; i + lanes <= bytes; i += lanes) {
    const RowVec s = hn::LoadU(d, src + i), m = hn::LoadU(d, mask + i);
    const auto black32 = hn::Eq(hn::And(hn::BitCast(d32, m), colour32), hn::Zero(d32));
    const auto black = hn::MaskFromVec(hn::BitCast(d, hn::VecFromMask(d32, black32)));
    const RowVec result = MaskedBytes(d, Apply(op, d, channels, s), m, s, black);
    hn::StoreU(hn::IfThenElse(noColour, hn::LoadU(d, dst + i), result), d, dst + i);
  }
  return static_cast<int32_t>(i / 4);
}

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
    const RowVec pixelOr = hn::IfThenElse(
        red, hn::Or(hn::Or(here, after1), after2),
        hn::IfThenElse(green, hn::Or(hn::Or(before1, here), after1),
                       hn::Or(hn::Or(before2, before1), here)));
    const RowVec sv = hn::LoadU(d, s + i);
    hn::StoreU(MaskedBytes(d, Apply(op, d, channels, sv), here, sv, hn::Eq(pixelOr, hn::Zero(d))),
               d, o + i);
  }
  return static_cast<int32_t>(i / 3);
}

// Mixed layouts move the mask's colour bytes between 3- and 4-byte pixels in
// registers: bytes within each 128-bit block (four 32-bit pixels, twelve
// packed bytes), then 32-bit words across blocks.
inline constexpr size_t kMaxWords = 64;

// Word indices for a vector of `words` 32-bit lanes: packing takes block b's
// first three words to words 3b..3b+2; spreading takes them back.
HWY_INLINE void WordIndices(size_t words, bool pack, int32_t *idx) {
  for (size_t j = 0; j < words; ++j) {
    const size_t i = pack ? (j < words / 4 * 3 ? j / 3 * 4 + j % 3 : 0)
                          : (j % 4 == 3 ? 0 : j / 4 * 3 + j % 4);
    idx[j] = static_cast<int32_t>(i);
  }
}
alignas(16) inline constexpr uint8_t kPackBytes[16] = {1, 2, 3, 5, 6, 7, 9, 10, 11, 13, 14, 15,
                                                       0, 0, 0, 0};
alignas(16) inline constexpr uint8_t kSpreadBytes[16] = {0x80, 0, 1, 2, 0x80, 3, 4,  5,
                                                         0x80, 6, 7, 8, 0x80, 9, 10, 11};

// Whether this vector length fits the word indices.
HWY_INLINE bool MixedLayoutsFit() { return hn::Lanes(RowTag()) <= 4 * kMaxWords; }

// Packing the colour bytes of a vector of 32-bit pixels into the first three
// quarters of a vector, as a 24-bit row's packed run holds them; the last
// quarter repeats the first word. The byte table is kPackBytes.
using WordTag = hn::Repartition<uint32_t, RowTag>;
HWY_INLINE auto PackWords() {
  int32_t words[kMaxWords];
  WordIndices(hn::Lanes(WordTag()), true, words);
  return hn::SetTableIndices(WordTag(), words);
}
HWY_INLINE RowVec PackPixels(RowVec v, RowVec packBytes, decltype(PackWords()) packWords) {
  const WordTag d32;
  return hn::BitCast(RowTag(), hn::TableLookupLanes(
                                   hn::BitCast(d32, hn::TableLookupBytes(v, packBytes)), packWords));
}

// 24-bit source under a 32-bit mask: the source's packed run beside its mask
// pixels packed to three bytes, with their black flags packed alike. Each
// step does a quarter of a vector of pixels.
template <class Op>
HWY_INLINE int32_t MaskedRun24Over32(const uint8_t *HWY_RESTRICT src, uint8_t *HWY_RESTRICT dst,
                                     const uint8_t *HWY_RESTRICT mask, int32_t width,
                                     const Op &op) {
  const RowTag d;
  const hn::Repartition<uint32_t, RowTag> d32;
  const size_t lanes = hn::Lanes(d), pixels = lanes / 4;
  const auto colour32 = ColourWords(d);
  const auto packBytes = hn::LoadDup128(d, kPackBytes);
  const auto packWords = PackWords();
  const RowVec channels = RunChannels(d, 0);  // every step starts at a red byte
  auto pack = [&](RowVec v) HWY_ATTR { return PackPixels(v, packBytes, packWords); };
  const size_t bytes = 3 * static_cast<size_t>(width);
  size_t x = 0;
  for (; 3 * x + lanes <= bytes; x += pixels) {
    const RowVec m32 = hn::LoadU(d, mask + 4 * x);
    const auto black32 = hn::Eq(hn::And(hn::BitCast(d32, m32), colour32), hn::Zero(d32));
    const RowVec black = pack(hn::BitCast(d, hn::VecFromMask(d32, black32)));
    const RowVec s = hn::LoadU(d, src + 1 + 3 * x);
    hn::StoreU(MaskedBytes(d, Apply(op, d, channels, s), pack(m32), s, hn::MaskFromVec(black)), d,
               dst + 1 + 3 * x);
  }
  return static_cast<int32_t>(x);
}

// 32-bit source under a 24-bit mask: the mask's packed run spread to four
// bytes a pixel, then weighed as under a 32-bit mask.
template <class Op>
HWY_INLINE int32_t MaskedRun32Over24(const uint8_t *HWY_RESTRICT src, uint8_t *HWY_RESTRICT dst,
                                     const uint8_t *HWY_RESTRICT mask, int32_t width,
                                     const Op &op) {
  const RowTag d;
  const hn::Repartition<uint32_t, RowTag> d32;
  const size_t lanes = hn::Lanes(d), pixels = lanes / 4;
  const auto noColour = NoColourLanes(d);
  const auto colour32 = ColourWords(d);
  const auto spreadBytes = hn::LoadDup128(d, kSpreadBytes);
  int32_t words[kMaxWords];
  WordIndices(hn::Lanes(d32), false, words);
  const auto spreadWords = hn::SetTableIndices(d32, words);
  const RowVec channels = PixelChannels(d);
  const size_t bytes = 3 * static_cast<size_t>(width);
  size_t x = 0;
  for (; 3 * x + lanes <= bytes; x += pixels) {
    const RowVec packed = hn::LoadU(d, mask + 1 + 3 * x);
    const RowVec m = hn::TableLookupBytesOr0(
        hn::BitCast(d, hn::TableLookupLanes(hn::BitCast(d32, packed), spreadWords)), spreadBytes);
    const auto black32 = hn::Eq(hn::And(hn::BitCast(d32, m), colour32), hn::Zero(d32));
    const auto black = hn::MaskFromVec(hn::BitCast(d, hn::VecFromMask(d32, black32)));
    const RowVec s = hn::LoadU(d, src + 4 * x);
    const RowVec result = MaskedBytes(d, Apply(op, d, channels, s), m, s, black);
    hn::StoreU(hn::IfThenElse(noColour, hn::LoadU(d, dst + 4 * x), result), d, dst + 4 * x);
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
HWY_INLINE void StoreColours(RowTag d, RowVec r, RowVec g, RowVec b,
                             uint8_t *HWY_RESTRICT pixels) {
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
    StoreColours<kBytesPerPixel>(d, MaskedBytes(d, er, mr, sr, black),
                                 MaskedBytes(d, eg, mg, sg, black),
                                 MaskedBytes(d, eb, mb, sb, black),
                                 dst + ptrdiff_t{x} * kBytesPerPixel);
  }
  return x;
}

// A row under a 24/32-bit mask for a rule applied to each colour byte on its
// own (alike, or by channel); `plain` is the effect's plain masked row
// operation.
template <class Op, class PlainRow>
HWY_INLINE void UniformMaskedRow(const uint8_t *src, uint8_t *dst, const uint8_t *mask,
                                 int32_t width, int32_t bpp, int32_t maskBpp, const Op &op,
                                 const PlainRow &plain) {
  auto planes = [&op](RowTag d, RowVec &r, RowVec &g, RowVec &b) HWY_ATTR {
    r = Apply(op, d, hn::Zero(d), r);
    g = Apply(op, d, hn::Set(d, uint8_t{1}), g);
    b = Apply(op, d, hn::Set(d, uint8_t{2}), b);
  };
  int32_t first = 0, end = 0;
  if (bpp == 4 && maskBpp == 4) {
    end = MaskedRun32(src, dst, mask, width, op);
  } else if (bpp == 3 && maskBpp == 3 && hn::Lanes(RowTag()) <= sizeof kChannelOfLane.lane) {
    first = 1;
    end = width > 1 ? MaskedRun24(src, dst, mask, width, op) : 1;
  } else if (bpp == 4 && maskBpp == 3 && MixedLayoutsFit()) {
    end = MaskedRun32Over24(src, dst, mask, width, op);
  } else if (bpp == 3 && maskBpp == 4 && MixedLayoutsFit()) {
    end = MaskedRun24Over32(src, dst, mask, width, op);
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

// One-bit mask rows, bit 0 the top bit of a row's first byte. Two ways in:
// a window of bits for the 32-bit lanes of one vector, a pixel a lane, from
// any bit of the row (a fill mask may start mid-byte); or, below, a whole
// vector of pixels a step as byte lanes, for masks whose row starts at bit 0.
HWY_INLINE bool OneBitLanesFit() { return hn::Lanes(WordTag()) <= 16; }

// Bits `bit` to `bit + count - 1` of a mask row (count at most 25), the first
// in the top bit of the result; reads only the bytes that hold them.
HWY_INLINE uint32_t OneBitWindow(const uint8_t *row, int64_t bit, size_t count) {
  const uint8_t *p = row + (bit >> 3);
  const auto shift = static_cast<uint32_t>(bit & 7);
  const size_t bytes = (shift + count + 7) / 8;
  uint32_t window = 0;
  for (size_t j = 0; j < bytes; ++j) window |= uint32_t{p[j]} << (24 - 8 * j);
  return window << shift;
}

// The 32-bit lanes whose bit is set in a window: lane i takes bit 31 - i.
HWY_INLINE hn::Mask<WordTag> OneBitLanes(uint32_t window) {
  const WordTag d32;
  const auto bitOfLane = hn::Set(d32, 0x80000000u) >> hn::Iota(d32, 0u);
  return hn::Ne(hn::And(hn::Set(d32, window), bitOfLane), hn::Zero(d32));
}

// One-bit masks as byte lanes. A step takes `lanes` pixels: kBytesPerPixel
// vectors of their bytes beside lanes / 8 mask bytes. The mask bytes are
// broadcast to every 64-bit lane, and each byte lane picks its own pixel's
// mask byte and bit from them; the tables give both for the k-th pixel byte
// of a step.
struct OneBitByteTable {
  alignas(64) uint8_t byte[2][256];  // [kBytesPerPixel - 3][k]
  alignas(64) uint8_t bit[2][256];
};
constexpr OneBitByteTable MakeOneBitByteTable() {
  OneBitByteTable t{};
  for (int bpp = 3; bpp <= 4; ++bpp)
    for (int k = 0; k < 256; ++k) {
      const int pixel = k / bpp;
      t.byte[bpp - 3][k] = static_cast<uint8_t>(pixel >> 3);
      t.bit[bpp - 3][k] = static_cast<uint8_t>(0x80 >> (pixel & 7));  // column 0 is the top bit
    }
  return t;
}
inline constexpr OneBitByteTable kOneBitBytes = MakeOneBitByteTable();

// Runs `op(d, bytes, selected)` over whole steps of a row under a one-bit
// mask row, `selected` marking the bytes of pixels whose bit is set. 24-bit
// colour bytes are taken as their packed run; byte 0 of 32-bit pixels is
// written back as the destination held it. Column numbers are plain byte
// offsets here, so rows of any width are covered. A step's mask bytes fill at
// most 64 bits, so longer vectors leave the row to the plain rule. Returns
// the pixels done.
template <int kBytesPerPixel, class Op>
HWY_INLINE int32_t OneBitMaskedRun(const uint8_t *HWY_RESTRICT src, uint8_t *HWY_RESTRICT dst,
                                   const uint8_t *HWY_RESTRICT mask, int32_t width,
                                   const Op &op) {
  const RowTag d;
  const hn::Repartition<uint64_t, RowTag> d64;
  const size_t lanes = hn::Lanes(d);
  if (lanes > 64) return 0;
  constexpr int kTable = kBytesPerPixel - 3;
  const uint8_t *HWY_RESTRICT s = kBytesPerPixel == 3 ? src + 1 : src;
  uint8_t *HWY_RESTRICT o = kBytesPerPixel == 3 ? dst + 1 : dst;
  const auto noColour = NoColourLanes(d);
  const size_t pixels = static_cast<size_t>(width);
  size_t x = 0;
  for (; x + lanes <= pixels; x += lanes) {
    uint64_t word = 0;
    std::memcpy(&word, mask + x / 8, lanes / 8);
    const RowVec bits = hn::BitCast(d, hn::Set(d64, word));
    for (size_t j = 0; j < kBytesPerPixel; ++j) {
      const size_t at = kBytesPerPixel * x + j * lanes;
      const RowVec own =
          hn::TableLookupBytes(bits, hn::LoadU(d, kOneBitBytes.byte[kTable] + j * lanes));
      const auto selected = hn::TestBit(own, hn::LoadU(d, kOneBitBytes.bit[kTable] + j * lanes));
      const RowVec result = op(d, hn::LoadU(d, s + at), selected);
      if constexpr (kBytesPerPixel == 4)
        hn::StoreU(hn::IfThenElse(noColour, hn::LoadU(d, o + at), result), d, o + at);
      else
        hn::StoreU(result, d, o + at);
    }
  }
  return static_cast<int32_t>(x);
}

// Channel values of whole pixels, one 32-bit lane each.
using PixelLaneTag = hn::Repartition<int32_t, RowTag>;
using PixelLanes = hn::Vec<PixelLaneTag>;

// Colour byte kChannel (1 red, 2 green, 3 blue) of pixels held one per lane.
template <int kChannel>
HWY_INLINE PixelLanes ChannelLanes(RowVec pixels) {
  const hn::Repartition<uint32_t, RowTag> du;
  auto c = hn::ShiftRight<8 * kChannel>(hn::BitCast(du, pixels));
  if constexpr (kChannel < 3) c = hn::And(c, hn::Set(du, 0xFFu));
  return hn::BitCast(PixelLaneTag(), c);
}

// Pixels from three channel lanes of values 0-255 (byte 0 left 0).
HWY_INLINE RowVec PixelsOf(PixelLanes r, PixelLanes g, PixelLanes b) {
  return hn::BitCast(RowTag(), hn::Or(hn::Or(hn::ShiftLeft<8>(r), hn::ShiftLeft<16>(g)),
                                      hn::ShiftLeft<24>(b)));
}

// Grey pixels from lanes of values 0-255: the value's byte copied into the
// three colour bytes (byte 0 left 0).
alignas(16) inline constexpr uint8_t kGreyBytes[16] = {0x80, 0, 0, 0,  0x80, 4,  4,  4,
                                                       0x80, 8, 8, 8, 0x80, 12, 12, 12};
HWY_INLINE RowVec GreyPixels(PixelLanes y) {
  const RowTag d;
  return hn::TableLookupBytesOr0(hn::BitCast(d, y), hn::LoadDup128(d, kGreyBytes));
}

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
  const hn::Repartition<uint32_t, RowTag> d32;
  const size_t lanes = hn::Lanes(d), pixels = lanes / 4;
  const auto noColour = NoColourLanes(d);
  const auto colour32 = ColourWords(d);
  int32_t packIndices[kMaxWords], spreadIndices[kMaxWords];
  WordIndices(hn::Lanes(d32), true, packIndices);
  WordIndices(hn::Lanes(d32), false, spreadIndices);
  const auto packWords = hn::SetTableIndices(d32, packIndices);
  const auto spreadWords = hn::SetTableIndices(d32, spreadIndices);
  const auto packBytes = hn::LoadDup128(d, kPackBytes);
  const auto spreadBytes = hn::LoadDup128(d, kSpreadBytes);
  auto load = [&](auto bpp, const uint8_t *row, size_t x) HWY_ATTR {
    if constexpr (decltype(bpp)::value == 4) {
      return hn::LoadU(d, row + 4 * x);
    } else {
      const RowVec packed = hn::LoadU(d, row + 1 + 3 * x);
      return hn::TableLookupBytesOr0(
          hn::BitCast(d, hn::TableLookupLanes(hn::BitCast(d32, packed), spreadWords)),
          spreadBytes);
    }
  };
  using Src = std::integral_constant<int, kBpp>;
  using Mask = std::integral_constant<int, kMaskBpp>;
  const size_t step = kBpp == 3 || kMaskBpp == 3 ? 3 : 4;
  const size_t bytes = step * static_cast<size_t>(width);
  size_t x = 0;
  for (; step * x + lanes <= bytes; x += pixels) {
    const RowVec s = load(Src(), src, x);
    RowVec e = op(d, s);
    if constexpr (kMaskBpp != 0) {
      const RowVec m = load(Mask(), mask, x);
      const auto black32 = hn::Eq(hn::And(hn::BitCast(d32, m), colour32), hn::Zero(d32));
      e = MaskedBytes(d, e, m, s, hn::MaskFromVec(hn::BitCast(d, hn::VecFromMask(d32, black32))));
    }
    if constexpr (kBpp == 4) {
      hn::StoreU(hn::IfThenElse(noColour, hn::LoadU(d, dst + 4 * x), e), d, dst + 4 * x);
    } else {
      const RowVec packed = hn::TableLookupBytes(e, packBytes);
      hn::StoreU(hn::BitCast(d, hn::TableLookupLanes(hn::BitCast(d32, packed), packWords)), d,
                 dst + 1 + 3 * x);
    }
  }
  return static_cast<int32_t>(x);
}

// A row for a rule on whole pixels (see PixelRun); `plain` is the effect's
// plain row operation, which does what the vectors leave.
template <class Op, class PlainRow>
HWY_INLINE void PixelRow(const uint8_t *src, uint8_t *dst, int32_t width, int32_t bpp,
                         const Op &op, const PlainRow &plain) {
  int32_t done = 0;
  if (bpp == 4 && MixedLayoutsFit()) done = PixelRun<4, 0>(src, dst, nullptr, width, op);
  if (bpp == 3 && MixedLayoutsFit()) done = PixelRun<3, 0>(src, dst, nullptr, width, op);
  const ptrdiff_t at = ptrdiff_t{done} * bpp;
  plain(src + at, dst + at, width - done, bpp);
}

// The same under a 24/32-bit mask; `plain` is the plain masked row operation.
template <class Op, class PlainRow>
HWY_INLINE void PixelMaskedRow(const uint8_t *src, uint8_t *dst, const uint8_t *mask,
                               int32_t width, int32_t bpp, int32_t maskBpp, const Op &op,
                               const PlainRow &plain) {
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
