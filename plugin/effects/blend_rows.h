// Blend's rows: the plain rule, the reference of the vector rows, and the row
// operations a walk is handed, vector or plain, in place or copying.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "plugin/picture/effect_frame.h"
#include "plugin/picture/kbitmap.h"
#include "plugin/picture/one_bit_mask.h"
#include "plugin/picture/rectangle_walk.h"

namespace tinct {

struct BlendWeights {
  int32_t src;
  int32_t fill;
};

// Truncated once per call; for an opacity in 0-1 the two add up to 255 or 256,
// so a mix of two bytes never exceeds 255.
inline BlendWeights WeightsFor(double opacity) {
  return {static_cast<int32_t>((1.0 - opacity) * 256.0), static_cast<int32_t>(opacity * 256.0)};
}

inline uint8_t Mix(BlendWeights w, int32_t source, int32_t fill) {
  return static_cast<uint8_t>((w.src * source + w.fill * fill) >> 8);
}

inline void MixPixel(BlendWeights w, const uint8_t *s, uint8_t *d, const uint8_t *f) {
  for (int c = 1; c <= 3; ++c) d[c] = Mix(w, s[c], f[c]);
}

// What the entry's copy puts into the output for `n` pixels of `bpp` bytes
// from s: all four bytes of 32-bit pixels, the colour bytes (1 to 3 of each)
// of 24-bit ones.
inline void CopyPixels(const uint8_t *s, uint8_t *d, int64_t n, int32_t bpp) {
  if (n <= 0) return;
  const ptrdiff_t from = 4 - bpp;
  std::memcpy(d + from, s + from, static_cast<size_t>(n) * static_cast<size_t>(bpp));
}

// The plain rows, the reference of the vector rows and their tails: `n`
// pixels from s, d and f, whose pixels are `bpp` and `fbpp` bytes apart.
struct BlendRows {
  int32_t bpp, fbpp;
  BlendWeights w;

  void Mixed(const uint8_t *s, uint8_t *d, const uint8_t *f, int64_t n) const {
    for (int64_t i = 0; i < n; ++i, s += bpp, d += bpp, f += fbpp) MixPixel(w, s, d, f);
  }

  // Under a 32-bit mask whose pixel for s is at m: weighted by its red byte.
  void Masked(const uint8_t *s, uint8_t *d, const uint8_t *f, const uint8_t *m, int64_t n) const {
    for (int64_t i = 0; i < n; ++i, s += bpp, d += bpp, f += fbpp, m += 4) {
      const int32_t weight = m[1];
      if (weight == 255) continue;
      MixPixel(w, s, d, f);
      if (weight != 0)
        for (int c = 1; c <= 3; ++c) d[c] = MaskWeight(d[c], weight, s[c]);
    }
  }

  // Under a one-bit mask row whose bit for s is column u.
  void OneBit(const uint8_t *s, uint8_t *d, const uint8_t *f, const uint8_t *maskRow, int64_t u,
              int64_t n) const {
    for (int64_t i = 0; i < n; ++i, s += bpp, d += bpp, f += fbpp)
      if (MaskBit(maskRow, static_cast<int32_t>(u + i))) MixPixel(w, s, d, f);
  }
};

// The rows of one kernel call, decided once for it: vector or plain rows
// (while plain rows are forced), streaming stores for a large rectangle, and
// whether each row first takes the source's copy (`copying`: the output is
// not read, what the rule leaves shows the source). Copying rows give the
// bytes of the copy followed by the rows in place.
struct BlendRowOps {
  BlendRows rows;
  bool plain, stream, copying;

  void Mixed(const uint8_t *s, uint8_t *d, const uint8_t *f, int64_t n) const;
  void Masked(const uint8_t *s, uint8_t *d, const uint8_t *f, const uint8_t *m, int64_t n) const;
  void OneBit(const uint8_t *s, uint8_t *d, const uint8_t *f, const uint8_t *maskRow, int64_t u,
              int64_t n) const;
};

BlendRowOps RowOpsFor(const BlendArea &a, bool copying);

}  // namespace tinct
