// Vector row helpers that the effects' kernels share, compiled once for every
// target that an effect's unit generates: the lane types, the channel of each
// lane, and mask weighting. The families of row helpers build on these:
// vector_uniform-inl.h (rules applied to every colour byte alike),
// vector_masked-inl.h (the same under 24/32-bit masks), vector_one_bit-inl.h
// (one-bit masks), vector_lanes-inl.h (rules on whole pixels) and
// vector_layouts-inl.h (moving colour bytes between 3- and 4-byte pixels).
// A helper does the whole vectors of a row and hands the pixels that do not
// fill one to the effect's plain row operation, so nothing is read or written
// that the plain rows would not.

// Per-target include guard: foreach_target.h flips HWY_TARGET_TOGGLE before
// every re-inclusion.
#if defined(TINCT_PICTURE_VECTOR_ROWS_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef TINCT_PICTURE_VECTOR_ROWS_INL_H_
#undef TINCT_PICTURE_VECTOR_ROWS_INL_H_
#else
#define TINCT_PICTURE_VECTOR_ROWS_INL_H_
#endif

#include <hwy/highway.h>
#include "plugin/picture/vector_targets.h"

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
using WordTag = hn::Repartition<uint32_t, RowTag>;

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
                        hn::IfThenElse(hn::Eq(channels, hn::Set(d, uint8_t{1})), hn::Set(d, green),
                                       hn::Set(d, blue)));
}

#if TINCT_VECTOR_TARGET

// Lanes holding byte 0 of a 32-bit pixel, which carries no colour.
HWY_INLINE hn::Mask<RowTag> NoColourLanes(RowTag d) {
  return hn::Eq(hn::And(hn::Iota(d, 0), hn::Set(d, uint8_t{3})), hn::Zero(d));
}

// 32-bit pixels as words with 0xFF in the three colour bytes and 0 in byte 0.
HWY_INLINE hn::Vec<WordTag> ColourWords(RowTag d) {
  return hn::BitCast(WordTag(), hn::IfThenZeroElse(NoColourLanes(d), hn::Set(d, uint8_t{0xFF})));
}

// Every byte of each black 32-bit mask pixel (its three colour bytes all 0)
// set, every byte of any other pixel clear; `colour` is ColourWords.
HWY_INLINE RowVec BlackPixels(RowVec mask, hn::Vec<WordTag> colour) {
  const WordTag d32;
  return hn::BitCast(RowTag(), hn::VecFromMask(d32, hn::Eq(hn::And(hn::BitCast(d32, mask), colour),
                                                           hn::Zero(d32))));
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
// where the byte's mask pixel is black, the weighted mix elsewhere. A vector
// under black pixels only, as most of a mask's dark areas are, skips the
// weighing.
HWY_INLINE RowVec MaskedBytes(RowTag d, RowVec effect, RowVec mask, RowVec source,
                              hn::Mask<RowTag> black) {
  if (hn::AllTrue(d, black)) return effect;
  return hn::IfThenElse(black, effect, MaskWeightBytes(d, effect, mask, source));
}

// Stores bytes [lo, hi) of `bytes`, which hold the output's bytes from `at`,
// at `out`: an edge of a row whose middle is streamed in aligned vectors.
// The aligned vectors of the edge go the same way as the middle's, so that
// no line is stored both through the caches and past them (such a line is
// written out or read back in the middle of the stream); the parts of
// vectors at either end are copied bytewise. On the AMD processor measured,
// a 24-bit row's ends stored both ways cost it a third of its time, and
// byte-masked stores of only the missing bytes, to lines the caches did not
// hold, cost more still.
HWY_INLINE void StoreEdge(RowTag d, uint8_t *HWY_RESTRICT out, const uint8_t *HWY_RESTRICT bytes,
                          size_t at, size_t lo, size_t hi, bool stream) {
  const size_t lanes = hn::Lanes(d);
  const uintptr_t base = reinterpret_cast<uintptr_t>(out);
  size_t i = (base + lo + lanes - 1) / lanes * lanes - base;  // the first aligned vector
  if (i > hi) i = hi;
  if (lo < i) std::memcpy(out + lo, bytes + (lo - at), i - lo);
  for (; i + lanes <= hi; i += lanes) {
    const RowVec v = hn::LoadU(d, bytes + (i - at));
    if (stream)
      hn::Stream(v, d, out + i);
    else
      hn::Store(v, d, out + i);
  }
  if (i < hi) std::memcpy(out + i, bytes + (i - at), hi - i);
}

#endif  // vector targets

}  // namespace HWY_NAMESPACE
}  // namespace tinct
HWY_AFTER_NAMESPACE();

#endif  // per-target include guard
