// The luma sum that gray scale's luminance and sepia share, and an integer
// form of it that gives the same value for every colour, for the two weight
// sets the effects pass.
#pragma once

#include <cmath>
#include <cstdint>

namespace tinct {

struct LumaWeights {
  double red, green, blue;
};

// Green's product is rounded on its own, red's and blue's are each fused with
// the sum so far; this order decides which neutral greys lose a step. The
// result is not negative for weights that are not, so truncation toward zero
// is a floor.
inline int32_t Luma(const LumaWeights &w, int32_t red, int32_t green, int32_t blue) {
  const double t = w.green * green;
  const double u = std::fma(w.red, static_cast<double>(red), t);
  const double v = std::fma(w.blue, static_cast<double>(blue), u);
  return static_cast<int32_t>(v);
}

// Luma in integers, for weights that are the doubles nearest p / D (integers
// p and D). The double sum then lies far closer than 1 / D to the exact sum
// (pR R + pG G + pB B) / D, so luma is that sum's floor, except where the sum
// is a whole number (a "hit"): there the double sum may fall just short and
// give one less. The form:
//   S = wR R + wG G + wB B, each w = ceil(p / D * 2^23);
//   luma = S >> 23, less one on a hit whose colour is lowered.
// S exceeds the exact sum times 2^23 by less than 2^23 / D: so the shift is
// the floor, and S % 2^23 is under 2^23 / D on a hit and at least that
// anywhere else. Every weight exceeds its fraction, so S % 2^23 is 0 for
// black alone, whose double sum is exactly 0 and never lowered. A hit's blue byte follows from its
// red and green (at most one in 0-255), so one bit for each (R, G) marks the lowered hits.
struct ExactLuma {
  static constexpr int kShift = 23;
  // The weights as the fractions p / D they are nearest, for vector rows
  // that take the exact sum (each p and D below 2^14).
  struct {
    int32_t red, green, blue, denominator;
  } fraction;
  int32_t red, green, blue;
  uint32_t hitBelow;
  uint32_t lowered[256 * 256 / 32];  // bit (R << 8 | G) % 32 of word (R << 8 | G) / 32
  // The same as a byte each, 1 where lowered, for vector rows that have a
  // gather but no per-lane shift; three more bytes, so that a 32-bit load
  // at any (R, G) stays inside.
  uint8_t loweredBytes[256 * 256 + 3];
  // The lowered bits of the neutral colours (R = G = B = v), bit v % 8 of
  // byte v / 8: the hits that photographs have most of, white and the greys,
  // for vector rows that look up bytes in registers but gather slowly.
  alignas(16) uint8_t neutralLowered[32];
  // The lowered neutral colours' values when there are one to four (the
  // last repeated to fill), for vector rows that compare with each rather
  // than look the table up; fewNeutralLowered is false (and the values 0)
  // for a form with none or more.
  uint8_t fewLowered[4];
  bool fewNeutralLowered;
};

// Luma of one colour by the integer form: the same value as Luma with the
// form's weights, for every colour (proved over all of them by the exact
// tests). A remainder of 0 is black's alone, whose bit is never set.
inline int32_t LumaOf(const ExactLuma &form, int32_t red, int32_t green, int32_t blue) {
  const auto sum = static_cast<uint32_t>(form.red * red + form.green * green + form.blue * blue);
  const auto luma = static_cast<int32_t>(sum >> ExactLuma::kShift);
  if ((sum & ((1u << ExactLuma::kShift) - 1)) >= form.hitBelow) return luma;
  const auto rg = static_cast<uint32_t>(red << 8 | green);
  return luma - static_cast<int32_t>(form.lowered[rg / 32] >> rg % 32 & 1u);
}

// The integer form of luma for `w`, built from the double rule on first use;
// null for weights it does not know, which take the double rule.
const ExactLuma *ExactLumaFor(const LumaWeights &w);

}  // namespace tinct
