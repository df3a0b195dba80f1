// Compiled once for every vector target (foreach_target.h includes it again
// per target); the entry points are defined once, under HWY_ONCE, and choose
// the target at run time. Each row's tail, shorter than a vector, takes the
// plain loops, which are also the whole rule on targets without vectors.
#include "pixel_rows.h"

#include <algorithm>

#ifndef TINCT_PYTHON_PIXEL_ROWS_PLAIN_
#define TINCT_PYTHON_PIXEL_ROWS_PLAIN_
namespace tinct::python {
namespace {

void ToPictureTail(const uint8_t *in, int channels, bool oneBit, uint8_t *out, size_t from,
                   size_t width) {
  const auto step = static_cast<size_t>(channels);
  for (size_t x = from; x < width; ++x) {
    uint8_t *o = out + 4 * x;
    const uint8_t *i = in + step * x;
    o[0] = 0;
    if (oneBit) {
      o[1] = o[2] = o[3] = *i ? 0 : 255;
    } else if (channels >= 3) {
      o[1] = i[0], o[2] = i[1], o[3] = i[2];
    } else {
      o[1] = o[2] = o[3] = i[0];
    }
  }
}

void FromPictureTail(const uint8_t *row, uint8_t *out, size_t from, size_t width,
                     const uint8_t *alpha, size_t alphaStep) {
  const size_t step = alpha ? 4 : 3;
  for (size_t x = from; x < width; ++x) {
    uint8_t *o = out + step * x;
    const uint8_t *p = row + 4 * x;
    o[0] = p[1], o[1] = p[2], o[2] = p[3];
    if (alpha) o[3] = alpha[alphaStep * x];
  }
}

}  // namespace
}  // namespace tinct::python
#endif

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "python/src/pixel_rows.cpp"
#include <hwy/cache_control.h>
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace tinct::python {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// The scalar target's "vectors" are one lane: its rows are the plain loops.
#define TINCT_PYTHON_VECTORS (HWY_TARGET != HWY_SCALAR)

// At most 256 bits: RGB rows move 48 bytes of pixels a step, and 512-bit
// loads and stores at that stride split cache lines three times in four,
// which made the rows slower than at half the width.
using Bytes = hn::CappedTag<uint8_t, 32>;

void ToPictureRowT(const uint8_t *in, int channels, bool oneBit, uint8_t *out, size_t width) {
  size_t x = 0;
#if TINCT_PYTHON_VECTORS
  const Bytes d8;
  const hn::Repartition<uint32_t, decltype(d8)> d32;
  const size_t n = hn::Lanes(d8);
  const auto zero = hn::Zero(d8);
  if (oneBit) {
    for (; x + n <= width; x += n) {
      const auto c = hn::VecFromMask(d8, hn::Eq(hn::LoadU(d8, in + x), zero));
      hn::StoreInterleaved4(zero, c, c, c, d8, out + 4 * x);
    }
  } else if (channels == 4) {
    // Little-endian words: RGBA is a | b | g | r from the top byte down, and
    // the host's pixel is b | g | r | 0.
    const size_t words = hn::Lanes(d32);
    for (; x + words <= width; x += words) {
      const auto pixels = hn::BitCast(d32, hn::LoadU(d8, in + 4 * x));
      hn::StoreU(hn::BitCast(d8, hn::ShiftLeft<8>(pixels)), d8, out + 4 * x);
    }
  } else if (channels == 3) {
    // Each block of 16 bytes takes the next 12 of the row (four words moved
    // across blocks, then one byte shuffle within each): a vector of pixels
    // costs one load, two shuffles and one store. The load reads a quarter
    // of a vector beyond the pixels it converts, so it stops short of the
    // row's end.
    const size_t words = hn::Lanes(d32);
    int32_t spread[hn::MaxLanes(d32)];
    for (size_t i = 0; i < words; ++i) spread[i] = static_cast<int32_t>(3 * (i / 4) + i % 4);
    const auto toBlocks = hn::SetTableIndices(d32, spread);
    alignas(16) static constexpr uint8_t kToPixels[16] = {0x80, 0, 1, 2, 0x80, 3, 4,  5,
                                                          0x80, 6, 7, 8, 0x80, 9, 10, 11};
    const auto toPixels = hn::LoadDup128(d8, kToPixels);
    for (; 3 * x + n <= 3 * width; x += words) {
      const auto blocks =
          hn::TableLookupLanes(hn::BitCast(d32, hn::LoadU(d8, in + 3 * x)), toBlocks);
      hn::StoreU(hn::TableLookupBytesOr0(hn::BitCast(d8, blocks), toPixels), d8, out + 4 * x);
    }
  } else if (channels == 2) {
    for (; x + n <= width; x += n) {
      hn::Vec<decltype(d8)> grey, alpha;
      hn::LoadInterleaved2(d8, in + 2 * x, grey, alpha);
      hn::StoreInterleaved4(zero, grey, grey, grey, d8, out + 4 * x);
    }
  } else {
    for (; x + n <= width; x += n) {
      const auto grey = hn::LoadU(d8, in + x);
      hn::StoreInterleaved4(zero, grey, grey, grey, d8, out + 4 * x);
    }
  }
#endif
  ToPictureTail(in, channels, oneBit, out, x, width);
}

void FromPictureRowT(const uint8_t *row, uint8_t *out, size_t width, const uint8_t *alpha,
                     size_t alphaStep, bool stream) {
  size_t x = 0;
#if TINCT_PYTHON_VECTORS
  const Bytes d8;
  const hn::Repartition<uint32_t, decltype(d8)> d32;
  const size_t n = hn::Lanes(d8);
  if (!alpha) {
    // The reverse of ToPictureRowT's RGB: each block's colour bytes packed
    // into its first 12, the blocks' packed words moved together. The store
    // writes a quarter of a vector beyond the pixels, which the next one
    // overwrites, so it stops short of the row's end too.
    const size_t words = hn::Lanes(d32);
    int32_t gather[hn::MaxLanes(d32)];
    for (size_t j = 0; j < words; ++j)
      gather[j] = static_cast<int32_t>(4 * j < 3 * words ? 4 * (j / 3) + j % 3 : words - 1);
    const auto together = hn::SetTableIndices(d32, gather);
    alignas(16) static constexpr uint8_t kPack[16] = {1,  2,  3,  5,  6,  7,  9,  10,
                                                      11, 13, 14, 15, 15, 15, 15, 15};
    const auto pack = hn::LoadDup128(d8, kPack);
    for (; 3 * x + n <= 3 * width; x += words) {
      const auto packed = hn::TableLookupBytes(hn::LoadU(d8, row + 4 * x), pack);
      hn::StoreU(hn::BitCast(d8, hn::TableLookupLanes(hn::BitCast(d32, packed), together)), d8,
                 out + 3 * x);
    }
  } else if (alphaStep == 4) {
    // The alpha comes from an RGBA array: its top byte of each word.
    const size_t words = hn::Lanes(d32);
    const uint8_t *source = alpha - 3;
    const auto top = hn::Set(d32, 0xFF000000u);
    auto rgba = [&](size_t at) HWY_ATTR {
      const auto pixels = hn::BitCast(d32, hn::LoadU(d8, row + 4 * at));
      const auto given = hn::BitCast(d32, hn::LoadU(d8, source + 4 * at));
      return hn::BitCast(d8, hn::Or(hn::ShiftRight<8>(pixels), hn::And(given, top)));
    };
    const auto address = reinterpret_cast<uintptr_t>(out);
    if (stream && address % 4 == 0) {
      // Past the caches from the first aligned vector: a result this large
      // would not stay in them, and the stores then need not read each line
      // of the result first.
      const size_t head = std::min(width, (n - address % n) % n / 4);
      FromPictureTail(row, out, 0, head, alpha, alphaStep);
      for (x = head; x + words <= width; x += words) hn::Stream(rgba(x), d8, out + 4 * x);
      hwy::FlushStream();
    } else {
      for (; x + words <= width; x += words) hn::StoreU(rgba(x), d8, out + 4 * x);
    }
  } else if (alphaStep == 2) {
    const uint8_t *source = alpha - 1;
    for (; x + n <= width; x += n) {
      hn::Vec<decltype(d8)> unused, r, g, b, grey, a;
      hn::LoadInterleaved4(d8, row + 4 * x, unused, r, g, b);
      hn::LoadInterleaved2(d8, source + 2 * x, grey, a);
      hn::StoreInterleaved4(r, g, b, a, d8, out + 4 * x);
    }
  }
#else
  (void)stream;
#endif
  FromPictureTail(row, out, x, width, alpha, alphaStep);
}

#undef TINCT_PYTHON_VECTORS

}  // namespace HWY_NAMESPACE
}  // namespace tinct::python
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace tinct::python {

HWY_EXPORT(ToPictureRowT);
HWY_EXPORT(FromPictureRowT);

void ToPictureRow(const uint8_t *in, int channels, bool oneBit, uint8_t *out, size_t width) {
  HWY_DYNAMIC_DISPATCH(ToPictureRowT)(in, channels, oneBit, out, width);
}

void FromPictureRow(const uint8_t *row, uint8_t *out, size_t width, const uint8_t *alpha,
                    size_t alphaStep, bool stream) {
  HWY_DYNAMIC_DISPATCH(FromPictureRowT)(row, out, width, alpha, alphaStep, stream);
}

}  // namespace tinct::python
#endif
