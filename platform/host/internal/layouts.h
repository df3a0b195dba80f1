// The host's pixel layouts, one per depth, with the drawing rules that turn
// a colour into each depth's pixel:
//   32: four bytes, a byte with no colour, then red, green, blue;
//   24: a row starts with one unused byte, then red, green, blue per pixel, so
//       pixel x's channels are at row offsets 3x+1, 3x+2, 3x+3;
//   16: a big-endian word, an unused bit then 5 bits each of red, green, blue,
//       each widened on reading by repeating its top bits;
//    8: one grey byte, 0 black, the rounded luma;
//    1: pixels from the most significant bit, a set bit black, set where the
//       truncated luma is below 128.
// They are inline templates so that the drawing gets one tight loop for each
// pair of depths instead of a dispatch per pixel. Reach(x) is how many bytes
// from the row's start pixel x's bytes run to.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/host/host.h"

namespace tinct::host {

// Luma in thousandths; at most 255000, so int32 holds it.
inline int32_t Luma(Rgb c) { return 299 * c.r + 587 * c.g + 114 * c.b; }

inline uint8_t Expand5(unsigned v) { return static_cast<uint8_t>((v << 3) | (v >> 2)); }

template <int Depth>
struct Layout;

// 32- and 24-bit pixels keep red, green and blue at bytes 1 to 3 of each
// step; only the step differs.
template <int BytesPerPixel>
struct ChannelBytes {
  static int64_t Reach(int64_t x) { return BytesPerPixel * x + 4; }
  static Rgb Read(const uint8_t *row, ptrdiff_t x) {
    const uint8_t *p = row + BytesPerPixel * x;
    return {p[1], p[2], p[3]};
  }
  static void Write(uint8_t *row, ptrdiff_t x, Rgb c) {
    uint8_t *p = row + BytesPerPixel * x;
    p[1] = c.r, p[2] = c.g, p[3] = c.b;
  }
};

template <>
struct Layout<32> : ChannelBytes<4> {};

template <>
struct Layout<24> : ChannelBytes<3> {};

template <>
struct Layout<16> {
  static int64_t Reach(int64_t x) { return 2 * x + 2; }
  static Rgb Read(const uint8_t *row, ptrdiff_t x) {
    const uint8_t *p = row + 2 * x;
    const unsigned word = (unsigned{p[0]} << 8) | p[1];
    return {Expand5((word >> 10) & 31), Expand5((word >> 5) & 31), Expand5(word & 31)};
  }
  static void Write(uint8_t *row, ptrdiff_t x, Rgb c) {
    uint8_t *p = row + 2 * x;
    const unsigned word = ((c.r >> 3u) << 10) | ((c.g >> 3u) << 5) | (c.b >> 3u);
    p[0] = static_cast<uint8_t>(word >> 8);
    p[1] = static_cast<uint8_t>(word);
  }
};

template <>
struct Layout<8> {
  static int64_t Reach(int64_t x) { return x + 1; }
  static Rgb Read(const uint8_t *row, ptrdiff_t x) { return {row[x], row[x], row[x]}; }
  static void Write(uint8_t *row, ptrdiff_t x, Rgb c) {
    row[x] = static_cast<uint8_t>((Luma(c) + 500) / 1000);
  }
};

template <>
struct Layout<1> {
  static int64_t Reach(int64_t x) { return x / 8 + 1; }
  static Rgb Read(const uint8_t *row, ptrdiff_t x) {
    const uint8_t v = (row[x >> 3] >> (7 - (x & 7))) & 1 ? 0 : 255;
    return {v, v, v};
  }
  static void Write(uint8_t *row, ptrdiff_t x, Rgb c) {
    const auto bit = static_cast<uint8_t>(0x80u >> (x & 7));
    uint8_t &byte = row[x >> 3];
    byte = static_cast<uint8_t>(Luma(c) / 1000 < 128 ? byte | bit : byte & ~bit);
  }
};

// Calls f(Layout<depth>{}) for a depth the host knows; false for any other.
template <class F>
bool WithLayout(int32_t depth, F &&f) {
  switch (depth) {
    case 32: f(Layout<32>{}); return true;
    case 24: f(Layout<24>{}); return true;
    case 16: f(Layout<16>{}); return true;
    case 8: f(Layout<8>{}); return true;
    case 1: f(Layout<1>{}); return true;
    default: return false;
  }
}

}  // namespace tinct::host
