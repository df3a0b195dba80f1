// Luma of whole pixels in integer lanes by its exact integer form (luma.h),
// for gray scale's luminance and sepia, on every vector target: x86 takes
// its sum from pairwise 16-bit multiply-adds (or AVX-512 VNNI's byte dot
// products), every other target from three 32-bit products; WebAssembly
// takes four vectors at once its own way where it can (LumaQuads).

// Per-target include guard: foreach_target.h flips HWY_TARGET_TOGGLE before
// every re-inclusion.
#if defined(TINCT_PICTURE_VECTOR_LUMA_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef TINCT_PICTURE_VECTOR_LUMA_INL_H_
#undef TINCT_PICTURE_VECTOR_LUMA_INL_H_
#else
#define TINCT_PICTURE_VECTOR_LUMA_INL_H_
#endif

#include <hwy/highway.h>
#include "plugin/picture/vector_targets.h"

#include <cstdint>

#include "luma.h"
#include "vector_lanes-inl.h"
#include "vector_luma_wasm-inl.h"
#include "vector_rows-inl.h"

HWY_BEFORE_NAMESPACE();
namespace tinct {
namespace HWY_NAMESPACE {

#if TINCT_VECTOR_TARGET

#if HWY_TARGET == HWY_AVX3_DL
// acc plus, in each 32-bit lane, the four products of its unsigned bytes in
// `u` and signed bytes in `s`. The processors this target runs on have the
// instruction (AVX-512 VNNI), but the target's compiler flags do not name it,
// so it is written out.
HWY_INLINE __m512i DotBytes(__m512i acc, __m512i u, __m512i s) {
  asm("vpdpbusd %2, %1, %0" : "+v"(acc) : "v"(u), "v"(s));
  return acc;
}
#endif

// Luma of pixels held one per 32-bit lane as [no colour, red, green, blue].
// On x86 each lane's bytes 0 and 2 (and 1 and 3) are a pair of 16-bit
// values, so two pairwise multiply-adds give wG G and wR R + wB B. The
// weights have 23 bits, so each is taken as its high bits and its low byte,
// and the two sums are joined with a shift: every partial product and sum
// fits 31 bits. Elsewhere Highway's widening multiply-add may pair the lanes
// in another order, so each channel is multiplied by its whole weight in
// 32-bit lanes: 255 times each weight, and their sum, fit 31 bits too (see
// ExactLumaFor).
class LumaLanes {
 public:
  explicit LumaLanes(const ExactLuma &form)
      : form_(form),
        hitBelowOne_(hn::Set(PixelLaneTag(), static_cast<int32_t>(form.hitBelow) - 1)) {
#if HWY_ARCH_X86
    const hn::Repartition<int32_t, RowTag> d32;
#if HWY_TARGET == HWY_AVX3_DL
    // Each weight in three signed base-256 digits, the lowest first, each lane's
    // four digit bytes matching [no colour, red, green, blue]; every weight
    // is below 2^23 * 3 / 4 (see ExactLumaFor), so the top digit is below 96.
    int32_t r = form.red, g = form.green, b = form.blue;
    for (int k = 0; k < 3; ++k) {
      auto digit = [](int32_t &w) {
        const int32_t low = ((w + 128) & 0xFF) - 128;
        w = (w - low) / 256;
        return static_cast<uint32_t>(low & 0xFF);
      };
      const uint32_t dr = digit(r), dg = digit(g), db = digit(b);
      digits_[k] =
          hn::BitCast(RowTag(), hn::Set(d32, static_cast<int32_t>(dr << 8 | dg << 16 | db << 24)));
    }
#endif
    auto pair = [d32](int32_t low, int32_t high)
                    HWY_ATTR { return hn::BitCast(Pairs(), hn::Set(d32, high << 16 | low)); };
    greenHigh_ = pair(0, form.green >> 8);
    greenLow_ = pair(0, form.green & 0xFF);
    redBlueHigh_ = pair(form.red >> 8, form.blue >> 8);
    redBlueLow_ = pair(form.red & 0xFF, form.blue & 0xFF);
#else
    const PixelLaneTag d32;
    red_ = hn::Set(d32, form.red);
    green_ = hn::Set(d32, form.green);
    blue_ = hn::Set(d32, form.blue);
#endif
  }

  // The sum S of each lane's pixel.
  HWY_INLINE PixelLanes Sum(RowVec pixels) const {
#if HWY_TARGET == HWY_AVX3_DL
    // Four byte products summed in each lane by one instruction a digit,
    // the partial sums joined by shifts: the same integer sum as below.
    __m512i acc = DotBytes(_mm512_setzero_si512(), pixels.raw, digits_[2].raw);
    acc = DotBytes(_mm512_slli_epi32(acc, 8), pixels.raw, digits_[1].raw);
    acc = DotBytes(_mm512_slli_epi32(acc, 8), pixels.raw, digits_[0].raw);
    return PixelLanes{acc};
#elif !HWY_ARCH_X86
    return hn::Add(
        hn::Add(hn::Mul(ChannelLanes<1>(pixels), red_), hn::Mul(ChannelLanes<2>(pixels), green_)),
        hn::Mul(ChannelLanes<3>(pixels), blue_));
#else
    const PixelLaneTag d32;
    const WordTag du;
    const auto p = hn::BitCast(du, pixels);
    const auto bytes02 = hn::Set(du, 0x00FF00FFu);
    const auto xg = hn::BitCast(Pairs(), hn::And(p, bytes02));
    const auto rb = hn::BitCast(Pairs(), hn::And(hn::ShiftRight<8>(p), bytes02));
    PixelLanes unused = hn::Zero(d32);
    const PixelLanes high = hn::ReorderWidenMulAccumulate(
        d32, xg, greenHigh_,
        hn::ReorderWidenMulAccumulate(d32, rb, redBlueHigh_, hn::Zero(d32), unused), unused);
    const PixelLanes low = hn::ReorderWidenMulAccumulate(
        d32, xg, greenLow_,
        hn::ReorderWidenMulAccumulate(d32, rb, redBlueLow_, hn::Zero(d32), unused), unused);
    return hn::Add(hn::ShiftLeft<8>(high), low);
#endif
  }

  // A hit's remainder is at least 1 but for black, which is never lowered
  // (see ExactLuma) and common enough in pictures that leaving it out spares
  // most lookups: so the test takes the remainder of S - 1, a hit where it
  // is below HitBelow().
  HWY_INLINE PixelLanes Remainders(PixelLanes sum) const {
    const PixelLaneTag d32;
    return hn::And(hn::Sub(sum, hn::Set(d32, 1)), hn::Set(d32, kLowBits));
  }
  HWY_INLINE PixelLanes HitBelow() const { return hitBelowOne_; }

  // Luma, 0-255, in each 32-bit lane from its pixel and sum, the lowered
  // hits taken one less.
  HWY_INLINE PixelLanes Finish(RowVec pixels, PixelLanes sum) const {
    const PixelLaneTag d32;
    const WordTag du;
    const PixelLanes luma = hn::ShiftRight<ExactLuma::kShift>(sum);
    const auto hits = hn::Lt(Remainders(sum), hitBelowOne_);
    const auto p = hn::BitCast(du, pixels);
#if HWY_ARCH_WASM
    // Highway's gather here is a lane at a time through memory, and most
    // vectors of a photograph hold a hit, nearly always a neutral colour:
    // so the neutral hits are taken from NeutralLowered in every vector,
    // with no branch to mispredict, and only a vector with another hit
    // gathers.
    const auto neutral = hn::RebindMask(
        d32,
        hn::Eq(hn::And(hn::Xor(hn::ShiftRight<8>(p), hn::ShiftRight<16>(p)), hn::Set(du, 0xFFFFu)),
               hn::Zero(du)));
    if (HWY_LIKELY(hn::AllFalse(d32, hn::AndNot(neutral, hits))))
      return hn::Add(luma, hn::VecFromMask(d32, hn::And(neutral, NeutralLowered(p))));
#else
    if (HWY_LIKELY(hn::AllFalse(d32, hits))) return luma;
#endif
    // The lowered bit of each lane's (R, G), which counts only on a hit.
    const auto rg = hn::Or(hn::And(p, hn::Set(du, 0xFF00u)),
                           hn::And(hn::ShiftRight<16>(p), hn::Set(du, 0xFFu)));
#if !HWY_ARCH_X86
    // Elsewhere a shift by each lane's own count is many instructions, and
    // white and the greys hit, which photographs have many of: so a 32-bit
    // load at the byte of each lane's (R, G), whose low byte is the bit.
    const auto bytes = hn::GatherOffset(d32, reinterpret_cast<const int32_t *>(form_.loweredBytes),
                                        hn::BitCast(d32, rg));
    return hn::Sub(luma, hn::IfThenElseZero(hits, hn::And(bytes, hn::Set(d32, 1))));
#else
    const auto words =
        hn::BitCast(du, hn::GatherIndex(d32, reinterpret_cast<const int32_t *>(form_.lowered),
                                        hn::BitCast(d32, hn::ShiftRight<5>(rg))));
    const auto bit = hn::And(words >> hn::And(rg, hn::Set(du, 31u)), hn::Set(du, 1u));
    return hn::Sub(luma, hn::IfThenElseZero(hits, hn::BitCast(d32, bit)));
#endif
  }

  // Luma, 0-255, in each 32-bit lane.
  HWY_INLINE PixelLanes operator()(RowVec pixels) const { return Finish(pixels, Sum(pixels)); }

#if HWY_TARGET == HWY_WASM
  // The grey pixels of the four vectors at `pixels` (see LumaQuads); kFew
  // for a form whose lowered neutral colours are its fewLowered.
  template <bool kFew = false>
  HWY_INLINE void GreyQuad(const uint8_t *HWY_RESTRICT pixels, RowVec (&out)[4]) const {
    quads_.template GreyQuad<kFew>(pixels, out);
  }
  // The four vectors' pixels coloured from their packed lumas (see LumaQuads).
  template <class Packed, class Each>
  HWY_INLINE void ColourQuad(const uint8_t *HWY_RESTRICT pixels, RowVec (&out)[4],
                             const Packed &packed, const Each &each) const {
    quads_.ColourQuad(pixels, out, packed, each);
  }
#endif

 private:
#if HWY_ARCH_WASM
  // The lanes whose red byte v has its neutral colour lowered: bit v % 8 of
  // byte v / 8 of the form's 32-byte table, both looked up by WebAssembly's
  // byte shuffle, which gives 0 for an index past its 16 bytes. Highway's
  // TableLookupBytes is a loop through memory there, so the shuffle is
  // written out.
  HWY_INLINE hn::Mask<PixelLaneTag> NeutralLowered(hn::Vec<WordTag> p) const {
    const WordTag du;
    const v128_t byteIndex = hn::And(hn::ShiftRight<11>(p), hn::Set(du, 31u)).raw;
    const v128_t bytes = wasm_v128_or(
        wasm_i8x16_swizzle(neutralLow_, byteIndex),
        wasm_i8x16_swizzle(neutralHigh_, wasm_i8x16_sub(byteIndex, wasm_i8x16_splat(16))));
    const v128_t bit =
        wasm_i8x16_swizzle(bitOfIndex_, hn::And(hn::ShiftRight<8>(p), hn::Set(du, 7u)).raw);
    const auto set = hn::And(hn::Vec<WordTag>{wasm_v128_and(bytes, bit)}, hn::Set(du, 0xFFu));
    return hn::RebindMask(PixelLaneTag(), hn::Ne(set, hn::Zero(du)));
  }
#endif
  using Pairs = hn::Repartition<int16_t, RowTag>;
  static constexpr int32_t kLowBits = (1 << ExactLuma::kShift) - 1;
  const ExactLuma &form_;
  PixelLanes hitBelowOne_;
#if HWY_ARCH_WASM
  // After form_, which they are loaded from.
  v128_t neutralLow_ = wasm_v128_load(form_.neutralLowered);
  v128_t neutralHigh_ = wasm_v128_load(form_.neutralLowered + 16);
  v128_t bitOfIndex_ = wasm_i8x16_make(1, 2, 4, 8, 16, 32, 64, -128, 0, 0, 0, 0, 0, 0, 0, 0);
#endif
#if HWY_TARGET == HWY_WASM
  LumaQuads quads_{form_};
#endif
#if HWY_ARCH_X86
  hn::Vec<Pairs> greenHigh_, greenLow_, redBlueHigh_, redBlueLow_;
#else
  PixelLanes red_, green_, blue_;
#endif
#if HWY_TARGET == HWY_AVX3_DL
  RowVec digits_[3];  // low digit first
#endif
};

// Luma as a grey rule (see GreyRow): the value in byte 0 of each lane, for
// one vector or, in PixelRun24's steps, four at once with one test for hits
// among them all.
struct LumaGrey {
  const LumaLanes &luma;
  HWY_INLINE RowVec operator()(RowTag d, RowVec p) const { return hn::BitCast(d, luma(p)); }
  HWY_INLINE void Quad(const RowVec (&in)[4], RowVec (&out)[4]) const {
    const PixelLaneTag d32;
    PixelLanes sum[4];
    for (size_t c = 0; c < 4; ++c) sum[c] = luma.Sum(in[c]);
    const PixelLanes least = hn::Min(hn::Min(luma.Remainders(sum[0]), luma.Remainders(sum[1])),
                                     hn::Min(luma.Remainders(sum[2]), luma.Remainders(sum[3])));
    const bool none = hn::AllFalse(d32, hn::Lt(least, luma.HitBelow()));
    for (size_t c = 0; c < 4; ++c)
      out[c] = hn::BitCast(RowTag(), HWY_LIKELY(none) ? hn::ShiftRight<ExactLuma::kShift>(sum[c])
                                                      : luma.Finish(in[c], sum[c]));
  }
};

// Luma's grey pixels finished by `finish(pixels)` (the effect's colours,
// byte 0 left as it is), for one vector or, on WebAssembly, four at once
// (see LumaQuads). Local to the unit, as a lambda would be, so that the row
// templates it instantiates are inlined into their one caller: as a type of
// the namespace, WebAssembly's 24-bit rows took a third longer.
// kFewLowered: on WebAssembly, the form's lowered neutral colours are its
// fewLowered (see ExactLuma), which the four-vector steps compare with.
namespace {
template <class Finish, bool kFewLowered = false>
struct LumaPixels {
  const LumaLanes &luma;
  Finish finish;
  HWY_INLINE RowVec operator()(RowTag, RowVec p) const { return finish(GreyPixels(luma(p))); }
#if HWY_TARGET == HWY_WASM
  // A rule that colours sixteen packed lumas at once (`Packed`) does so
  // before they are spread into pixels.
  HWY_INLINE void Quad(const uint8_t *HWY_RESTRICT pixels, RowVec (&out)[4]) const {
    if constexpr (requires(v128_t y) { finish.Packed(y); }) {
      luma.ColourQuad(
          pixels, out, [this](v128_t y) HWY_ATTR { return finish.Packed(y); }, finish);
    } else {
      luma.template GreyQuad<kFewLowered>(pixels, out);
      for (size_t c = 0; c < 4; ++c) out[c] = finish(out[c]);
    }
  }
#endif
};
template <class Finish>
LumaPixels(const LumaLanes &, Finish) -> LumaPixels<Finish>;

// Grey pixels as they are.
struct SameGrey {
  HWY_INLINE RowVec operator()(RowVec grey) const { return grey; }
};
}  // namespace

#endif  // vector targets

}  // namespace HWY_NAMESPACE
}  // namespace tinct
HWY_AFTER_NAMESPACE();

#endif  // per-target include guard
