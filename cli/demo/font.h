// A small bitmap font for the contact sheet's captions.
#pragma once

#include <cstdint>

namespace tinct::cli::demo {

constexpr int kGlyphWidth = 5;
constexpr int kGlyphHeight = 9;  // the two bottom rows hold descenders

// The rows of `c`'s glyph (bit 4 the leftmost column); characters outside
// printable ASCII show as '?'.
const uint8_t *Glyph(char c);

}  // namespace tinct::cli::demo
