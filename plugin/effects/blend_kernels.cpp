// Blend's rows on every vector target, and the row operations that choose
// among them for a kernel call (the walks are in blend_walk.cpp).
//
// This unit is compiled once for every vector target (foreach_target.h
// includes it again per target); the row operations once, under HWY_ONCE.
#include <cstdint>

#include "plugin/effects/blend_rows.h"
#include "plugin/picture/effect_frame.h"
#include "plugin/picture/rectangle_walk.h"

#undef HWY_TARGET_INCLUDE
// Names this file itself, since foreach_target.h includes whatever path is given here once per
// target; any other path would leave those targets without these rows.
#define HWY_TARGET_INCLUDE "plugin/effects/blend_kernels.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "plugin/effects/blend_vector-inl.h"

// Functions from here to HWY_AFTER_NAMESPACE are compiled with the current target's instructions
// enabled, which the inlined vector code needs.
HWY_BEFORE_NAMESPACE();
namespace tinct {
namespace HWY_NAMESPACE {

// HWY_EXPORT takes a plain function name, so each form of the row templates gets a named function.
void BlendRow(const uint8_t *s, uint8_t *d, const uint8_t *f, int64_t n, BlendRows rows,
              bool stream) {
  BlendRowOf<false>(s, d, f, n, rows, stream);
}
void BlendRowCopying(const uint8_t *s, uint8_t *d, const uint8_t *f, int64_t n, BlendRows rows,
                     bool stream) {
  BlendRowOf<true>(s, d, f, n, rows, stream);
}
// m advances 4 bytes a pixel even where s and d advance 3.
void BlendMaskedRow(const uint8_t *s, uint8_t *d, const uint8_t *f, const uint8_t *m, int64_t n,
                    BlendRows rows, bool stream) {
  BlendMaskedRowOf<false>(s, d, f, m, n, rows, stream);
}
void BlendMaskedRowCopying(const uint8_t *s, uint8_t *d, const uint8_t *f, const uint8_t *m,
                           int64_t n, BlendRows rows, bool stream) {
  BlendMaskedRowOf<true>(s, d, f, m, n, rows, stream);
}
// maskRow is the start of the mask's row and u the first pixel's column in it, whereas s, d and f
// already point at the first pixel.
void BlendOneBitRow(const uint8_t *s, uint8_t *d, const uint8_t *f, const uint8_t *maskRow,
                    int64_t u, int64_t n, BlendRows rows, bool stream) {
  BlendOneBitRowOf<false>(s, d, f, maskRow, u, n, rows, stream);
}
void BlendOneBitRowCopying(const uint8_t *s, uint8_t *d, const uint8_t *f, const uint8_t *maskRow,
                           int64_t u, int64_t n, BlendRows rows, bool stream) {
  BlendOneBitRowOf<true>(s, d, f, maskRow, u, n, rows, stream);
}

}  // namespace HWY_NAMESPACE
}  // namespace tinct
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace tinct {

// Each export builds a table of the per-target functions, so it must stand in the namespace around
// HWY_NAMESPACE and before the dispatches that use it.
HWY_EXPORT(BlendRow);
HWY_EXPORT(BlendRowCopying);
HWY_EXPORT(BlendMaskedRow);
HWY_EXPORT(BlendMaskedRowCopying);
HWY_EXPORT(BlendOneBitRow);
HWY_EXPORT(BlendOneBitRowCopying);

BlendRowOps RowOpsFor(const BlendArea &a, bool copying) {
  // An opacity of 0.3 gives weights 179 and 76; source 100 and fill 200 then mix to (17900 +
  // 15200) >> 8 = 129.
  return {{a.bytesPerPixel, a.fillBytesPerPixel, WeightsFor(a.opacity)},
          gPlainRows.load(std::memory_order_relaxed),
          StreamArea(a),
          copying};
}

void BlendRowOps::Mixed(const uint8_t *s, uint8_t *d, const uint8_t *f, int64_t n) const {
  if (plain) {
    // The copy must come first: the mix writes only bytes 1 to 3, so byte 0 of a 32-bit pixel
    // comes from the copy, and a later copy would erase the blend.
    if (copying) CopyPixels(s, d, n, rows.bpp);
    rows.Mixed(s, d, f, n);
  } else if (copying) {
    HWY_DYNAMIC_DISPATCH(BlendRowCopying)(s, d, f, n, rows, stream);
  } else {
    HWY_DYNAMIC_DISPATCH(BlendRow)(s, d, f, n, rows, stream);
  }
}

void BlendRowOps::Masked(const uint8_t *s, uint8_t *d, const uint8_t *f, const uint8_t *m,
                         int64_t n) const {
  if (plain) {
    if (copying) CopyPixels(s, d, n, rows.bpp);
    // Pixels with mask weight 255 are skipped here, so d must already hold the source.
    rows.Masked(s, d, f, m, n);
  } else if (copying) {
    HWY_DYNAMIC_DISPATCH(BlendMaskedRowCopying)(s, d, f, m, n, rows, stream);
  } else {
    HWY_DYNAMIC_DISPATCH(BlendMaskedRow)(s, d, f, m, n, rows, stream);
  }
}

// With the fill placed at x = -5, the walk passes u = 5, so the first pixel tests mask bit 5.
void BlendRowOps::OneBit(const uint8_t *s, uint8_t *d, const uint8_t *f, const uint8_t *maskRow,
                         int64_t u, int64_t n) const {
  if (plain) {
    if (copying) CopyPixels(s, d, n, rows.bpp);
    rows.OneBit(s, d, f, maskRow, u, n);
  } else if (copying) {
    HWY_DYNAMIC_DISPATCH(BlendOneBitRowCopying)(s, d, f, maskRow, u, n, rows, stream);
  } else {
    HWY_DYNAMIC_DISPATCH(BlendOneBitRow)(s, d, f, maskRow, u, n, rows, stream);
  }
}

}  // namespace tinct
#endif  // HWY_ONCE
