// RGBA bytes to and from the rows of a 32-bit host picture, whose pixels
// are a byte that carries no colour, then red, green and blue.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tinct::wasm {

// Colour bytes 1 to 3 of each pixel from RGBA; byte 0 stays as it was.
void RgbaToHostRow(const uint8_t *rgba, uint8_t *row, size_t width);
// Colour from a host row into RGBA, whose alpha stays as it was.
void HostRowToRgb(const uint8_t *row, uint8_t *rgba, size_t width);
// The alpha of `count` RGBA pixels of `from` into those of `to`, whose
// colour stays as it was.
void CarryAlpha(const uint8_t *from, uint8_t *to, size_t count);

}  // namespace tinct::wasm
