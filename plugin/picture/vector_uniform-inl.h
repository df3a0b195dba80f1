// Rows of a rule applied to every colour byte alike, or by channel, with no
// mask: the colour bytes of a row as one run of whole vectors.

// Per-target include guard: foreach_target.h flips HWY_TARGET_TOGGLE before
// every re-inclusion.
#if defined(TINCT_PICTURE_VECTOR_UNIFORM_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef TINCT_PICTURE_VECTOR_UNIFORM_INL_H_
#undef TINCT_PICTURE_VECTOR_UNIFORM_INL_H_
#else
#define TINCT_PICTURE_VECTOR_UNIFORM_INL_H_
#endif

#include <hwy/cache_control.h>
#include <hwy/highway.h>
#include "plugin/picture/vector_targets.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "vector_rows-inl.h"

HWY_BEFORE_NAMESPACE();
namespace tinct {
namespace HWY_NAMESPACE {

#if !TINCT_VECTOR_TARGET
// The one-lane and emulated targets gain nothing over the plain rows, which
// then do every pixel: they are the fallback on processors without vectors.
template <class Op, class PlainRow>
HWY_INLINE void UniformRow(const uint8_t *src, uint8_t *dst, int32_t width, int32_t bpp, bool,
                           const Op &, const PlainRow &plain) {
  plain(src, dst, width, bpp);
}
#else

// Offset from `out` of the first address aligned for streaming stores.
HWY_INLINE size_t AlignedFrom(const uint8_t *out, size_t lanes) {
  return (lanes - reinterpret_cast<uintptr_t>(out) % lanes) % lanes;
}

// Runs `op` over whole vectors of a row, one vector from each of `srcs`
// (pictures laid out alike) at a time. 24-bit colour bytes sit at row offsets
// 1 to 3 * width, so they are one packed run, taken three vectors a step so
// that each of the three keeps its channel pattern; with `stream` its stores
// are aligned and bypass the caches, the bytes before the first aligned one
// copied from a vector on the stack. A 32-bit row is taken whole and byte 0
// of each pixel is written back as the destination held it, which reads
// every destination line anyway. Returns the pixels done.
template <class Op, class... Src>
HWY_INLINE int32_t ColourRunOf(uint8_t *HWY_RESTRICT dst, int32_t width, int32_t bpp, bool stream,
                               const Op &op, const Src *HWY_RESTRICT... srcs) {
  const RowTag d;
  const size_t lanes = hn::Lanes(d);
  const size_t pixels = static_cast<size_t>(width);
  // The channel table covers vectors up to its size.
  if (kTakesChannels<Op, VecFor<Src>...> && lanes > sizeof kChannelOfLane.lane) return 0;
  size_t i = 0;
  if (bpp == 3) {
    const size_t bytes = 3 * pixels;
    if (bytes < lanes) return 0;
    uint8_t *HWY_RESTRICT o = dst + 1;
    if (stream) {
      // The bytes before the first aligned vector, as an edge (see StoreEdge).
      i = AlignedFrom(o, lanes);
      if (i != 0) {
        alignas(64) uint8_t head[HWY_MAX_BYTES];
        hn::StoreU(Apply(op, d, RunChannels(d, 0), hn::LoadU(d, srcs + 1)...), d, head);
        std::memcpy(o, head, i);
      }
    }
    const RowVec c0 = RunChannels(d, i % 3), c1 = RunChannels(d, (i + lanes) % 3),
                 c2 = RunChannels(d, (i + 2 * lanes) % 3);
    auto put = [stream, d, o](RowVec v, size_t at) HWY_ATTR {
      if (stream)
        hn::Stream(v, d, o + at);
      else
        hn::StoreU(v, d, o + at);
    };
    for (; i + 3 * lanes <= bytes; i += 3 * lanes) {
      const RowVec a = Apply(op, d, c0, hn::LoadU(d, srcs + 1 + i)...);
      const RowVec b = Apply(op, d, c1, hn::LoadU(d, srcs + 1 + i + lanes)...);
      const RowVec c = Apply(op, d, c2, hn::LoadU(d, srcs + 1 + i + 2 * lanes)...);
      put(a, i);
      put(b, i + lanes);
      put(c, i + 2 * lanes);
    }
    if (i + lanes <= bytes) {
      put(Apply(op, d, c0, hn::LoadU(d, srcs + 1 + i)...), i);
      i += lanes;
      if (i + lanes <= bytes) {
        put(Apply(op, d, c1, hn::LoadU(d, srcs + 1 + i)...), i);
        i += lanes;
      }
    }
    if (stream) hwy::FlushStream();
    return static_cast<int32_t>(i / 3);
  }
  if (bpp == 4) {
    const size_t bytes = 4 * pixels;
    const auto noColour = NoColourLanes(d);
    const RowVec channels = PixelChannels(d);
    for (; i + lanes <= bytes; i += lanes) {
      const RowVec result = Apply(op, d, channels, hn::LoadU(d, srcs + i)...);
      hn::StoreU(hn::IfThenElse(noColour, hn::LoadU(d, dst + i), result), d, dst + i);
    }
    return static_cast<int32_t>(i / 4);
  }
  return 0;
}

template <class Op>
HWY_INLINE int32_t ColourRun(const uint8_t *HWY_RESTRICT src, uint8_t *HWY_RESTRICT dst,
                             int32_t width, int32_t bpp, bool stream, const Op &op) {
  return ColourRunOf(dst, width, bpp, stream, op, src);
}

template <class Op, class PlainRow>
HWY_INLINE void UniformRow(const uint8_t *src, uint8_t *dst, int32_t width, int32_t bpp,
                           bool stream, const Op &op, const PlainRow &plain) {
  const int32_t done = ColourRun(src, dst, width, bpp, stream, op);
  const ptrdiff_t at = ptrdiff_t{done} * bpp;
  plain(src + at, dst + at, width - done, bpp);
}

#endif  // vector targets

}  // namespace HWY_NAMESPACE
}  // namespace tinct
HWY_AFTER_NAMESPACE();

#endif  // per-target include guard
