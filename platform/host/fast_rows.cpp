// Row loops for 32-bit pictures drawn into the other depths and back. A
// 32-bit pixel is handled as one little-endian word (its unused byte in bits
// 0-7, red, green and blue above), so that channels come out with shifts and
// masks, which vectorise, instead of byte loads. Loops that cannot vectorise
// as they stand go in two passes over a chunk of pixels through a buffer on
// the stack: one that vectorises, one over whole bytes. Pixels before a
// row's first whole one-bit byte, and after its last, take the layouts'
// per-pixel rules, which leave the other bits of those bytes alone. The
// loops are plain code, compiled once for each of Highway's targets and
// chosen at run time, so that the vectoriser gets each processor's widest
// lanes and the multiplies that baseline x86 lacks.
#include "fast_rows.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

#include "layouts.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "platform/host/fast_rows.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace tinct::host {
namespace HWY_NAMESPACE {
namespace {

// Pixels a two-pass loop handles at a time: a multiple of 8, small enough
// for its buffer to stay in the first-level cache.
constexpr int32_t kChunk = 256;

uint32_t Load32(const uint8_t *p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

void Store32(uint8_t *p, uint32_t v) { std::memcpy(p, &v, sizeof v); }

uint16_t Load16(const uint8_t *p) {
  uint16_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

void Store16(uint8_t *p, uint16_t v) { std::memcpy(p, &v, sizeof v); }

// Luma() of a 32-bit pixel as 256 t + low (low below 256), worked out on
// 16-bit values, so that it vectorises on 16-bit lanes, which every target
// multiplies natively: 299 r + 587 g + 114 b = 256 (r + 2 g) + s with
// s = 43 r + 75 g + 114 b, below 2^16, and t = r + 2 g + s / 256.
struct Luma16 {
  uint16_t t, low;
};

Luma16 LumaOf(const uint8_t *pixel) {
  const uint16_t lo = Load16(pixel), hi = Load16(pixel + 2);  // unused and red; green and blue
  const auto r = static_cast<uint16_t>(lo >> 8), g = static_cast<uint16_t>(hi & 0xFF),
             b = static_cast<uint16_t>(hi >> 8);
  const auto s = static_cast<uint16_t>(43 * r + 75 * g + 114 * b);
  return {static_cast<uint16_t>(r + 2 * g + (s >> 8)), static_cast<uint16_t>(s & 0xFF)};
}

// Luma() / 1000 < 128, the one-bit rule's black: luma < 500 x 256.
bool IsBlack(Luma16 luma) { return luma.t < 500; }

// (Luma() + 500) / 1000, the grey, in two exact steps of 16-bit values:
// (luma + 500) / 8 = 32 t + (low + 500) / 8, below 2^15, then / 125.
uint8_t GreyOf(Luma16 luma) {
  const auto eighth = static_cast<uint16_t>(32 * luma.t + ((luma.low + 500) >> 3));
  return static_cast<uint8_t>(eighth / 125);
}

// A target pixel word with the colour bits of `rgb` (red in bits 8-15) and
// the unused byte the target already holds, which drawing never writes.
uint32_t WithColour(uint32_t target, uint32_t rgb) { return (target & 0xFF) | rgb; }

// Eight 0/1 bytes as one one-bit byte, the first in its top bit: the
// multiply moves bit 0 of byte k to bit 63 - k, with no carries between the
// partial products.
uint8_t PackFlags(const uint8_t *flags) {
  uint64_t v;
  std::memcpy(&v, flags, sizeof v);
  return static_cast<uint8_t>((v * 0x8040201008040201u) >> 56);
}

// The reverse: byte k of the eight written is nonzero where bit 7 - k of
// `bits` is set.
void UnpackBits(uint8_t bits, uint8_t *flags) {
  const uint64_t v = (bits * uint64_t{0x0101010101010101u}) & 0x0102040810204080u;
  std::memcpy(flags, &v, sizeof v);
}

template <int From, int To>
void ByPixel(const uint8_t *src, uint8_t *dst, int32_t x0, int32_t x1, int32_t sx0) {
  for (int32_t x = x0, sx = sx0; x < x1; ++x, ++sx)
    Layout<To>::Write(dst, x, Layout<From>::Read(src, sx));
}

// The first pixel of the first whole one-bit byte in x0..x1-1, and the end
// of the last; equal when the columns hold none.
struct WholeBytes {
  int32_t first, end;
  WholeBytes(int32_t x0, int32_t x1)
      : first(std::min(x1, (x0 + 7) & ~7)), end(std::max(first, x1 & ~7)) {}
};

void BlackFlags(const uint8_t *__restrict src, uint8_t *__restrict flags, int32_t n) {
  for (int32_t i = 0; i < n; ++i) flags[i] = IsBlack(LumaOf(src + 4 * i)) ? 1 : 0;
}

void Row32To1(const uint8_t *src, uint8_t *dst, int32_t x0, int32_t x1, int32_t sx0) {
  const WholeBytes whole(x0, x1);
  ByPixel<32, 1>(src, dst, x0, whole.first, sx0);
  uint8_t flags[kChunk];
  for (int32_t x = whole.first; x < whole.end; x += kChunk) {
    const int32_t n = std::min(kChunk, whole.end - x);
    BlackFlags(src + 4 * ptrdiff_t{sx0 + (x - x0)}, flags, n);
    uint8_t *bytes = dst + x / 8;
    for (int32_t i = 0; i < n / 8; ++i) bytes[i] = PackFlags(flags + 8 * i);
  }
  ByPixel<32, 1>(src, dst, whole.end, x1, sx0 + (whole.end - x0));
}

void BitsTo32(const uint8_t *__restrict flags, uint8_t *__restrict dst, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    uint8_t *p = dst + 4 * i;
    Store32(p, WithColour(Load32(p), flags[i] ? 0 : 0xFFFFFF00u));
  }
}

// Source bytes are taken whole once the source column is at a byte's start;
// the target, a word per pixel, needs no alignment.
void Row1To32(const uint8_t *src, uint8_t *dst, int32_t x0, int32_t x1, int32_t sx0) {
  const int32_t lead = std::min(x1 - x0, (8 - (sx0 & 7)) & 7);
  ByPixel<1, 32>(src, dst, x0, x0 + lead, sx0);
  int32_t x = x0 + lead, sx = sx0 + lead;
  uint8_t flags[kChunk];
  while (x1 - x >= 8) {
    const int32_t n = std::min(kChunk, (x1 - x) & ~7);
    for (int32_t i = 0; i < n / 8; ++i) UnpackBits(src[sx / 8 + i], flags + 8 * i);
    BitsTo32(flags, dst + 4 * ptrdiff_t{x}, n);
    x += n, sx += n;
  }
  ByPixel<1, 32>(src, dst, x, x1, sx);
}

void Row32To8(const uint8_t *__restrict src, uint8_t *__restrict dst, int32_t x0, int32_t x1,
              int32_t sx0) {
  const uint8_t *s = src + 4 * ptrdiff_t{sx0};
  uint8_t *d = dst + x0;
  for (int32_t i = 0, n = x1 - x0; i < n; ++i) d[i] = GreyOf(LumaOf(s + 4 * i));
}

void Row8To32(const uint8_t *__restrict src, uint8_t *__restrict dst, int32_t x0, int32_t x1,
              int32_t sx0) {
  const uint8_t *s = src + sx0;
  uint8_t *d = dst + 4 * ptrdiff_t{x0};
  for (int32_t i = 0, n = x1 - x0; i < n; ++i)
    Store32(d + 4 * i, WithColour(Load32(d + 4 * i), s[i] * 0x01010100u));
}

// A 16-bit word is big-endian: the byte swap of the little-endian load.
uint32_t Swap16(uint32_t v) { return ((v & 0xFF) << 8) | (v >> 8); }

uint32_t Widen5(uint32_t v) { return (v << 3) | (v >> 2); }

void Row32To16(const uint8_t *__restrict src, uint8_t *__restrict dst, int32_t x0, int32_t x1,
               int32_t sx0) {
  const uint8_t *s = src + 4 * ptrdiff_t{sx0};
  uint8_t *d = dst + 2 * ptrdiff_t{x0};
  for (int32_t i = 0, n = x1 - x0; i < n; ++i) {
    const uint32_t p = Load32(s + 4 * i);
    const uint32_t word = (((p >> 11) & 31) << 10) | (((p >> 19) & 31) << 5) | (p >> 27);
    Store16(d + 2 * i, static_cast<uint16_t>(Swap16(word)));
  }
}

void Row16To32(const uint8_t *__restrict src, uint8_t *__restrict dst, int32_t x0, int32_t x1,
               int32_t sx0) {
  const uint8_t *s = src + 2 * ptrdiff_t{sx0};
  uint8_t *d = dst + 4 * ptrdiff_t{x0};
  for (int32_t i = 0, n = x1 - x0; i < n; ++i) {
    const uint32_t w = Swap16(Load16(s + 2 * i));
    const uint32_t rgb = Widen5((w >> 10) & 31) << 8 | Widen5((w >> 5) & 31) << 16 |
                         Widen5(w & 31) << 24;
    Store32(d + 4 * i, WithColour(Load32(d + 4 * i), rgb));
  }
}

// 24-bit rows move four pixels, twelve bytes, as three words; the rest of a
// row goes pixel by pixel, so that no word reaches past its last pixel.
void Row32To24(const uint8_t *__restrict src, uint8_t *__restrict dst, int32_t x0, int32_t x1,
               int32_t sx0) {
  const uint8_t *s = src + 4 * ptrdiff_t{sx0};
  uint8_t *d = dst + 3 * ptrdiff_t{x0} + 1;
  const int32_t n = x1 - x0, whole = n & ~3;
  for (int32_t i = 0; i < whole; i += 4) {
    const uint32_t c0 = Load32(s + 4 * i) >> 8, c1 = Load32(s + 4 * i + 4) >> 8;
    const uint32_t c2 = Load32(s + 4 * i + 8) >> 8, c3 = Load32(s + 4 * i + 12) >> 8;
    Store32(d + 3 * i, c0 | c1 << 24);
    Store32(d + 3 * i + 4, c1 >> 8 | c2 << 16);
    Store32(d + 3 * i + 8, c2 >> 16 | c3 << 8);
  }
  ByPixel<32, 24>(src, dst, x0 + whole, x1, sx0 + whole);
}

void Row24To32(const uint8_t *__restrict src, uint8_t *__restrict dst, int32_t x0, int32_t x1,
               int32_t sx0) {
  const uint8_t *s = src + 3 * ptrdiff_t{sx0} + 1;
  uint8_t *d = dst + 4 * ptrdiff_t{x0};
  const int32_t n = x1 - x0, whole = n & ~3;
  for (int32_t i = 0; i < whole; i += 4) {
    const uint32_t w0 = Load32(s + 3 * i), w1 = Load32(s + 3 * i + 4), w2 = Load32(s + 3 * i + 8);
    const uint32_t rgb[4] = {w0 & 0xFFFFFF, w0 >> 24 | (w1 & 0xFFFF) << 8,
                             w1 >> 16 | (w2 & 0xFF) << 16, w2 >> 8};
    for (int k = 0; k < 4; ++k) {
      uint8_t *p = d + 4 * (i + k);
      Store32(p, WithColour(Load32(p), rgb[k] << 8));
    }
  }
  ByPixel<24, 32>(src, dst, x0 + whole, x1, sx0 + whole);
}

}  // namespace

FastRowFn FastRowOfTarget(int32_t sourceDepth, int32_t targetDepth) {
  if (sourceDepth == 32) {
    switch (targetDepth) {
      case 1: return &Row32To1;
      case 8: return &Row32To8;
      case 16: return &Row32To16;
      case 24: return &Row32To24;
      default: return nullptr;
    }
  }
  if (targetDepth != 32) return nullptr;
  switch (sourceDepth) {
    case 1: return &Row1To32;
    case 8: return &Row8To32;
    case 16: return &Row16To32;
    case 24: return &Row24To32;
    default: return nullptr;
  }
}

}  // namespace HWY_NAMESPACE
}  // namespace tinct::host
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace tinct::host {

HWY_EXPORT(FastRowOfTarget);

FastRowFn FastRowFor(int32_t sourceDepth, int32_t targetDepth) {
  if constexpr (std::endian::native != std::endian::little) return nullptr;
  return HWY_DYNAMIC_DISPATCH(FastRowOfTarget)(sourceDepth, targetDepth);
}

}  // namespace tinct::host
#endif  // HWY_ONCE
