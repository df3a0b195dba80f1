#include "rgba.h"

#include <cstring>

namespace tinct::wasm {

// As 32-bit little-endian words, an RGBA pixel is A<<24|B<<16|G<<8|R and
// a host pixel B<<24|G<<16|R<<8|X: one shift each way, with the byte that
// stays merged back in. Written on words so that the compiler keeps it in
// vector lanes.
void RgbaToHostRow(const uint8_t *rgba, uint8_t *row, size_t width) {
  for (size_t x = 0; x < width; ++x) {
    uint32_t in, out;
    std::memcpy(&in, rgba + 4 * x, 4);
    std::memcpy(&out, row + 4 * x, 4);
    out = (in << 8) | (out & 0xFFu);
    std::memcpy(row + 4 * x, &out, 4);
  }
}

void HostRowToRgb(const uint8_t *row, uint8_t *rgba, size_t width) {
  for (size_t x = 0; x < width; ++x) {
    uint32_t in, out;
    std::memcpy(&in, row + 4 * x, 4);
    std::memcpy(&out, rgba + 4 * x, 4);
    out = (in >> 8) | (out & 0xFF000000u);
    std::memcpy(rgba + 4 * x, &out, 4);
  }
}

}  // namespace tinct::wasm
