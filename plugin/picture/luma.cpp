#include "luma.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <iterator>
#include <vector>

namespace tinct {
namespace {

// Weights as fractions p / denominator.
struct Fraction {
  int32_t red, green, blue, denominator;
};

// Gray scale's four-decimal BT.709 weights and sepia's luma weights.
constexpr Fraction kKnownWeights[] = {{2125, 7154, 721, 10000}, {299, 587, 114, 1000}};

bool IsNearest(double w, int32_t p, int32_t denominator) {
  return w == static_cast<double>(p) / denominator;
}

// Fills `out` from the fraction `f` of `w`, checking every claim of the form
// that the double rule can break: the bound on the scaled weights' excess,
// and that a hit's double sum is its quotient or one less. False if any
// fails.
bool Build(const LumaWeights &w, const Fraction &f, ExactLuma *out) {
  constexpr int64_t kOne = int64_t{1} << ExactLuma::kShift;
  const int64_t d = f.denominator;
  auto scaled = [&](int32_t p) { return (p * kOne + d - 1) / d; };
  out->red = static_cast<int32_t>(scaled(f.red));
  out->green = static_cast<int32_t>(scaled(f.green));
  out->blue = static_cast<int32_t>(scaled(f.blue));
  // The excess over the exact sum, times d, for the largest channel values.
  const int64_t excess = 255 * ((out->red * d - f.red * kOne) + (out->green * d - f.green * kOne) +
                                (out->blue * d - f.blue * kOne));
  if (excess >= kOne) return false;
  // Every weight must exceed its fraction, and stay below 3/4 of 2^23 for
  // the vector rows that take it in three signed byte digits.
  for (int32_t p : {f.red, f.green, f.blue})
    if (scaled(p) * d == p * kOne || scaled(p) >= 3 * kOne / 4) return false;
  if (255 * (int64_t{out->red} + out->green + out->blue) >= (int64_t{1} << 31)) return false;
  out->hitBelow = static_cast<uint32_t>((kOne + d - 1) / d);
  out->fraction = {f.red, f.green, f.blue, f.denominator};
  for (int32_t p : {f.red, f.green, f.blue, f.denominator})
    if (p >= 1 << 14) return false;

  // The blue byte whose weighted value has each residue, if any; two bytes
  // never share one as d / gcd(blue, d) exceeds 255 for both known sets.
  std::array<int16_t, 10000> blueOf;
  if (d > static_cast<int64_t>(blueOf.size())) return false;
  blueOf.fill(-1);
  for (int32_t b = 0; b < 256; ++b) {
    int16_t &slot = blueOf[static_cast<size_t>(f.blue * b % d)];
    if (slot >= 0) return false;
    slot = static_cast<int16_t>(b);
  }
  for (auto &word : out->lowered) word = 0;
  for (auto &byte : out->loweredBytes) byte = 0;
  for (auto &byte : out->neutralLowered) byte = 0;
  std::vector<uint8_t> few;
  for (int32_t r = 0; r < 256; ++r)
    for (int32_t g = 0; g < 256; ++g) {
      const int64_t partial = f.red * r + f.green * g;
      const int32_t b = blueOf[static_cast<size_t>((d - partial % d) % d)];
      if (b < 0) continue;
      const int64_t quotient = (partial + int64_t{f.blue} * b) / d;
      // Vector rows take a hit whose quotient is its red byte for a
      // neutral colour.
      if (quotient == r && (g != r || b != r)) return false;
      const int32_t luma = Luma(w, r, g, b);
      if (luma == quotient - 1) {
        const auto rg = static_cast<uint32_t>(r << 8 | g);
        out->lowered[rg / 32] |= 1u << rg % 32;
        out->loweredBytes[rg] = 1;
        if (r == g && g == b) {
          out->neutralLowered[r / 8] |= static_cast<uint8_t>(1u << r % 8);
          few.push_back(static_cast<uint8_t>(r));
        }
      } else if (luma != quotient) {
        return false;
      }
    }
  out->fewNeutralLowered = !few.empty() && few.size() <= std::size(out->fewLowered);
  for (size_t i = 0; i < std::size(out->fewLowered); ++i)
    out->fewLowered[i] = out->fewNeutralLowered ? few[std::min(i, few.size() - 1)] : 0;
  return true;
}

struct Built {
  bool valid;
  ExactLuma luma;
};

template <size_t kIndex>
const ExactLuma *Known(const LumaWeights &w) {
  static const Built built = [&w] {
    Built b{};
    b.valid = Build(w, kKnownWeights[kIndex], &b.luma);
    return b;
  }();
  return built.valid ? &built.luma : nullptr;
}

}  // namespace

const ExactLuma *ExactLumaFor(const LumaWeights &w) {
  auto matches = [&w](const Fraction &f) {
    return IsNearest(w.red, f.red, f.denominator) && IsNearest(w.green, f.green, f.denominator) &&
           IsNearest(w.blue, f.blue, f.denominator);
  };
  if (matches(kKnownWeights[0])) return Known<0>(w);
  if (matches(kKnownWeights[1])) return Known<1>(w);
  return nullptr;
}

}  // namespace tinct
