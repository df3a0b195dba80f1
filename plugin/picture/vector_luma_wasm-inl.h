// Luma of four vectors of whole pixels at once on WebAssembly SIMD128, for
// the 32-bit rows without a mask: by the exact sum of luma.h's fractions
// rather than its scaled form, so that the instructions that are cheap there
// (16-bit dot products, single-precision products) take the place of 32-bit
// products, a hit is one compare, and the neutral colours' lookups take
// sixteen pixels at once. Rows of a vector at a time keep LumaLanes, which
// does better there. Included by vector_luma-inl.h.

// Per-target include guard: foreach_target.h flips HWY_TARGET_TOGGLE before
// every re-inclusion.
#if defined(TINCT_PICTURE_VECTOR_LUMA_WASM_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef TINCT_PICTURE_VECTOR_LUMA_WASM_INL_H_
#undef TINCT_PICTURE_VECTOR_LUMA_WASM_INL_H_
#else
#define TINCT_PICTURE_VECTOR_LUMA_WASM_INL_H_
#endif

#include <hwy/highway.h>

#include <cstddef>
#include <cstdint>

#include "luma.h"
#include "vector_lanes-inl.h"
#include "vector_rows-inl.h"

HWY_BEFORE_NAMESPACE();
namespace tinct {
namespace HWY_NAMESPACE {

#if HWY_TARGET == HWY_WASM

// With the form's fraction p / D, each pixel's T = pR R + pG G + pB B is an
// integer below 2^22, and luma is floor(T / D), less one on a hit (T a
// multiple of D) whose colour is lowered:
// - 2T comes from two 16-bit dot products, red and blue paired in one,
//   green in the other (each doubled weight fits 15 bits).
// - The quotient q is round((2T - D + 1) / 2D) in single precision, taken
//   from the low byte of the sum of its negative with -1.5 x 2^23, whose
//   unit is 1; rounding to nearest is the same either side of 0, and the
//   sign makes the high half of each lane negative, so that it narrows to
//   0 with no mask. The quotient before rounding lies at least 1 / 2D from
//   every half, and the two roundings move it by at most 255 x 2^-23 (under
//   1 / 2D for D up to 16000); the exhaustive tests run every colour
//   through these rows.
// - A hit is 2T = 2D q, a product of the quotient's low 16 bits.
// - A hit at q = R is a neutral colour, for both weight sets (ExactLumaFor
//   checks it): its lowered bit is R's in the form's table of neutral
//   colours, looked up by WebAssembly's byte shuffle, or, for a form that
//   lowers at most four, compared with each. Neutral colours are most of a
//   photograph's hits, and every other one is rare, so a vector with
//   another takes the gather of the whole table.
// - The lookups' vector constants are members, so that the loops load
//   them: V8 made them afresh at each use, in two or three instructions of
//   the vector units, where a load takes none of theirs. The byte masks it
//   keeps in registers stay constants (as members they took longer).
class LumaQuads {
 public:
  explicit LumaQuads(const ExactLuma &form)
      : form_(form),
        redBlue_(wasm_i32x4_splat(2 * form.fraction.red | 2 * form.fraction.blue << 16)),
        green_(wasm_i32x4_splat(2 * form.fraction.green << 16)),
        twiceDenominator_(wasm_i32x4_splat(2 * form.fraction.denominator)),
        offset_(wasm_i32x4_splat(1 - form.fraction.denominator)),
        reciprocal_(wasm_f32x4_splat(-1.0f / static_cast<float>(2 * form.fraction.denominator))),
        neutralLow_(wasm_v128_load(form.neutralLowered)),
        neutralHigh_(wasm_v128_load(form.neutralLowered + 16)) {}

  // A pixel's three colour bytes, sixteen pixels to a vector.
  struct Colours {
    v128_t red, green, blue;
  };

  // The grey pixels of the four vectors at `pixels`, as GreyPixels makes
  // them (byte 0 left 0); kFew for a form whose lowered neutral colours
  // are few enough to compare with (see ExactLuma).
  template <bool kFew = false>
  HWY_INLINE void GreyQuad(const uint8_t *HWY_RESTRICT pixels, RowVec (&out)[4]) const {
    v128_t y;
    if (HWY_UNLIKELY(!PackedLumas<kFew>(pixels, y))) return GreyEach(pixels, out);
    // One byte shuffle a vector, its constant indices below 16 or with the
    // top bit set (0), which the engines take as a single instruction.
    out[0] = RowVec{wasm_i8x16_swizzle(y, greySpread_[0])};
    out[1] = RowVec{wasm_i8x16_swizzle(y, greySpread_[1])};
    out[2] = RowVec{wasm_i8x16_swizzle(y, greySpread_[2])};
    out[3] = RowVec{wasm_i8x16_swizzle(y, greySpread_[3])};
  }

  // The four vectors' pixels coloured from their lumas by `packed`, which
  // takes all sixteen at once, so that an effect's colours cost a vector's
  // instructions rather than four; `each` does the same to one vector of
  // grey pixels, for the rare steps taken a vector at a time. Byte 0 is
  // left 0. The sixteen pixels' lumas are packed into one vector for the
  // hit test and the lookups.
  template <class Packed, class Each>
  HWY_INLINE void ColourQuad(const uint8_t *HWY_RESTRICT pixels, RowVec (&out)[4],
                             const Packed &packed, const Each &each) const {
    v128_t y;
    if (HWY_UNLIKELY(!PackedLumas(pixels, y))) {
      GreyEach(pixels, out);
      for (size_t c = 0; c < 4; ++c) out[c] = each(out[c]);
      return;
    }
    Spread(packed(y), out);
  }

 private:
  // The sixteen lumas of the four vectors at `pixels`, unless a hit among
  // them is not neutral (false).
  template <bool kFew = false>
  HWY_INLINE bool PackedLumas(const uint8_t *HWY_RESTRICT pixels, v128_t &y) const {
    const RowTag d;
    RowVec in[4];
    for (size_t c = 0; c < 4; ++c) in[c] = hn::LoadU(d, pixels + 16 * c);
    // Two vectors at a time down to 16-bit lanes, which keeps fewer vectors
    // live than four: the quotients, the hits, and red and blue as bytes.
    auto pair = [this](const RowVec &a, const RowVec &b, v128_t &quotients, v128_t &hits,
                       v128_t &reds) HWY_ATTR {
      const Parts first = PartsOf(a.raw), second = PartsOf(b.raw);
      // A quotient's high half is negative, so it narrows to 0.
      quotients = wasm_u8x16_narrow_i16x8(first.quotient, second.quotient);
      hits = wasm_i16x8_narrow_i32x4(first.hit, second.hit);
      reds = wasm_v128_and(wasm_u8x16_narrow_i16x8(first.redBlue, second.redBlue),
                           wasm_i16x8_const_splat(0xFF));
    };
    v128_t q01, h01, r01, q23, h23, r23;
    pair(in[0], in[1], q01, h01, r01);
    pair(in[2], in[3], q23, h23, r23);
    const v128_t q = wasm_u8x16_narrow_i16x8(q01, q23);
    const v128_t hit = wasm_i8x16_narrow_i16x8(h01, h23);
    // Every hit neutral: its quotient is its red byte (see above).
    if (wasm_v128_any_true(wasm_v128_and(hit, wasm_v128_xor(q, wasm_u8x16_narrow_i16x8(r01, r23)))))
      return false;
    const v128_t hitValues = wasm_v128_and(q, hit);
    if constexpr (kFew) {
      y = wasm_i8x16_add(q, FewLowered(hitValues));
    } else {
      y = wasm_i8x16_add(q, NeutralLowered(hitValues));
    }
    return true;
  }

  // Each pixel's colour bytes into bytes 1 to 3 of its lane, byte 0 left 0,
  // by interleaves: red with 0 below it, green with blue, then the two.
  HWY_INLINE static void Spread(const Colours &k, RowVec (&out)[4]) {
    const v128_t zero = wasm_i32x4_const_splat(0);
    const v128_t lowZero =
        wasm_i8x16_shuffle(zero, k.red, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
    const v128_t highZero = wasm_i8x16_shuffle(zero, k.red, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28,
                                               13, 29, 14, 30, 15, 31);
    const v128_t low =
        wasm_i8x16_shuffle(k.green, k.blue, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
    const v128_t high = wasm_i8x16_shuffle(k.green, k.blue, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28,
                                           13, 29, 14, 30, 15, 31);
    out[0] = RowVec{wasm_i16x8_shuffle(lowZero, low, 0, 8, 1, 9, 2, 10, 3, 11)};
    out[1] = RowVec{wasm_i16x8_shuffle(lowZero, low, 4, 12, 5, 13, 6, 14, 7, 15)};
    out[2] = RowVec{wasm_i16x8_shuffle(highZero, high, 0, 8, 1, 9, 2, 10, 3, 11)};
    out[3] = RowVec{wasm_i16x8_shuffle(highZero, high, 4, 12, 5, 13, 6, 14, 7, 15)};
  }

  struct Parts {
    v128_t redBlue;   // red and blue as the 16-bit halves of each lane
    v128_t twice;     // 2T
    v128_t quotient;  // q in the low 16 bits, 0xCB40 above
    v128_t hit;       // 2T = 2D q
  };

  HWY_INLINE Parts PartsOf(v128_t p) const {
    Parts parts;
    // Each 16-bit half of a lane is two bytes: [no colour, red] and [green,
    // blue]. Their high bytes are red and blue; green's weight pairs with
    // the low bytes, whose first is left out by a weight of 0.
    parts.redBlue = wasm_u16x8_shr(p, 8);
    const v128_t green = wasm_v128_and(p, wasm_i16x8_const_splat(0xFF));
    parts.twice = wasm_i32x4_add(wasm_i32x4_dot_i16x8(parts.redBlue, redBlue_),
                                 wasm_i32x4_dot_i16x8(green, green_));
    const v128_t scaled =
        wasm_f32x4_mul(wasm_f32x4_convert_i32x4(wasm_i32x4_add(parts.twice, offset_)), reciprocal_);
    parts.quotient = wasm_f32x4_add(scaled, magic_);
    parts.hit = wasm_i32x4_eq(parts.twice, wasm_i32x4_dot_i16x8(parts.quotient, twiceDenominator_));
    return parts;
  }

  // -1 in each byte whose value v is a lowered neutral colour: bit v % 8 of
  // byte v / 8 of the form's 32-byte table, each looked up by a byte
  // shuffle, which gives 0 for an index past its 16 bytes. Black is never
  // lowered, so a byte that must not be lowered is given as 0.
  HWY_INLINE v128_t NeutralLowered(v128_t values) const {
    // Shifted as 16-bit lanes, which WebAssembly has, and masked.
    const v128_t byteIndex = wasm_v128_and(wasm_u16x8_shr(values, 3), bytes31_);
    const v128_t bytes =
        wasm_v128_or(wasm_i8x16_swizzle(neutralLow_, byteIndex),
                     wasm_i8x16_swizzle(neutralHigh_, wasm_i8x16_sub(byteIndex, bytes16_)));
    const v128_t bit = wasm_i8x16_swizzle(bitOf_, wasm_v128_and(values, bytes7_));
    return wasm_i8x16_eq(wasm_v128_and(bytes, bit), bit);
  }

  // The same for a form with at most four lowered neutral colours (see
  // ExactLuma), by a compare with each: fewer instructions than the lookup.
  HWY_INLINE v128_t FewLowered(v128_t values) const {
    return wasm_v128_or(
        wasm_v128_or(wasm_i8x16_eq(values, few_[0]), wasm_i8x16_eq(values, few_[1])),
        wasm_v128_or(wasm_i8x16_eq(values, few_[2]), wasm_i8x16_eq(values, few_[3])));
  }

  // Luma in byte 0 of each 32-bit lane; the other bytes need not be 0.
  HWY_INLINE PixelLanes Lanes(RowVec pixels) const {
    const Parts parts = PartsOf(pixels.raw);
    const v128_t neutralHit =
        wasm_i32x4_eq(parts.twice, wasm_i32x4_dot_i16x8(parts.redBlue, twiceDenominator_));
    if (HWY_UNLIKELY(wasm_v128_any_true(wasm_v128_xor(parts.hit, neutralHit))))
      return Gathered(pixels.raw, parts);
    const v128_t lowered = NeutralLowered(wasm_v128_and(parts.quotient, neutralHit));
    return PixelLanes{wasm_i32x4_add(parts.quotient, lowered)};
  }

  // The grey pixels a vector at a time, for the rare steps with a hit that is not
  // neutral; apart, and loading the pixels again, so that the common steps
  // keep nothing live for it.
  HWY_NOINLINE void GreyEach(const uint8_t *HWY_RESTRICT pixels, RowVec (&out)[4]) const {
    for (size_t c = 0; c < 4; ++c)
      out[c] = GreyPixels(
          hn::And(Lanes(hn::LoadU(RowTag(), pixels + 16 * c)), hn::Set(PixelLaneTag(), 0xFF)));
  }

  // Luma for a vector holding a hit that is not neutral: each hit lane's
  // lowered bit from the form's byte table at its (R, G).
  HWY_NOINLINE PixelLanes Gathered(v128_t p, const Parts &parts) const {
    const PixelLaneTag d32;
    const WordTag du;
    const auto pixels = hn::Vec<WordTag>{p};
    const auto rg = hn::Or(hn::And(pixels, hn::Set(du, 0xFF00u)),
                           hn::And(hn::ShiftRight<16>(pixels), hn::Set(du, 0xFFu)));
    const auto bytes = hn::GatherOffset(d32, reinterpret_cast<const int32_t *>(form_.loweredBytes),
                                        hn::BitCast(d32, rg));
    const auto lowered = hn::And(hn::And(bytes, hn::Set(d32, 1)), PixelLanes{parts.hit});
    return hn::Sub(PixelLanes{parts.quotient}, lowered);
  }

  const ExactLuma &form_;
  v128_t redBlue_, green_, twiceDenominator_, offset_;
  v128_t reciprocal_;
  v128_t neutralLow_, neutralHigh_;
  v128_t magic_ = wasm_f32x4_const_splat(-12582912.0f);
  v128_t bytes31_ = wasm_i8x16_const_splat(31), bytes16_ = wasm_i8x16_const_splat(16);
  v128_t bytes7_ = wasm_i8x16_const_splat(7);
  v128_t few_[4] = {wasm_i8x16_splat(static_cast<int8_t>(form_.fewLowered[0])),
                    wasm_i8x16_splat(static_cast<int8_t>(form_.fewLowered[1])),
                    wasm_i8x16_splat(static_cast<int8_t>(form_.fewLowered[2])),
                    wasm_i8x16_splat(static_cast<int8_t>(form_.fewLowered[3]))};
  v128_t greySpread_[4] = {
      wasm_i8x16_const(-128, 0, 0, 0, -128, 1, 1, 1, -128, 2, 2, 2, -128, 3, 3, 3),
      wasm_i8x16_const(-128, 4, 4, 4, -128, 5, 5, 5, -128, 6, 6, 6, -128, 7, 7, 7),
      wasm_i8x16_const(-128, 8, 8, 8, -128, 9, 9, 9, -128, 10, 10, 10, -128, 11, 11, 11),
      wasm_i8x16_const(-128, 12, 12, 12, -128, 13, 13, 13, -128, 14, 14, 14, -128, 15, 15, 15)};
  v128_t bitOf_ = wasm_i8x16_const(1, 2, 4, 8, 16, 32, 64, -128, 0, 0, 0, 0, 0, 0, 0, 0);
};

#endif  // HWY_WASM

}  // namespace HWY_NAMESPACE
}  // namespace tinct
HWY_AFTER_NAMESPACE();

#endif  // per-target include guard
