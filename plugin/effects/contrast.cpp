// Contrast: stretches or flattens every colour byte around the middle value 128.
//
// Compiled once for every vector target (see brightness.cpp); the plain rule
// is defined on the first pass only and the entry and kernels under HWY_ONCE.
#include <cmath>
#include "plugin/picture/vector_targets.h"

#include "effects.h"
#include "kernels.h"
#include "plugin/picture/channel.h"
#include "plugin/picture/effect_frame.h"

#ifndef TINCT_EFFECTS_CONTRAST_RULE_
#define TINCT_EFFECTS_CONTRAST_RULE_
#include "plugin/picture/byte_line.h"

namespace tinct {
namespace {

// k = ((Value + 100) / 100)^2: 0 flattens to grey, 1 keeps, 4 is the steepest.
double ContrastFactor(int32_t Value) {
  const double q = (Value + 100.0) / 100.0;
  return q * q;
}

struct ContrastPixel {
  double k;
  // One rounding for the product and the sum: rounding the product first
  // lifts results such as 79.99999999999999 (-20 on 53) to the next byte.
  uint8_t Channel(int32_t c) const {
    return ClampToByte(std::fma(static_cast<double>(c - 128), k, 128.0));
  }
  void operator()(const uint8_t *s, uint8_t *d) const {
    for (int c = 1; c <= 3; ++c) d[c] = Channel(s[c]);
  }
};

// A channel's result depends on its byte alone, so the call's rule is a table
// of 256 bytes, filled by the rule. Vectors that look bytes up in a table of
// 256 apply it as it is; others apply a line that gives every byte of the
// table, when there is one (there is for every Value).
struct ContrastTable {
  alignas(64) uint8_t byte[256];
  bool hasLine;
  ByteLine line;

  explicit ContrastTable(const ContrastPixel &rule) {
    for (int32_t c = 0; c < 256; ++c) byte[c] = rule.Channel(c);
    hasLine = FitByteLine(byte, static_cast<int32_t>(std::lround(rule.k * (1 << ByteLine::kShift))),
                          &line);
  }
};

// The table applied to one pixel: the rule's bytes without its double
// arithmetic, for the pixels of a row that fill no vector.
struct ContrastTablePixel {
  const uint8_t *byte;
  void operator()(const uint8_t *s, uint8_t *d) const {
    for (int c = 1; c <= 3; ++c) d[c] = byte[s[c]];
  }
};

}  // namespace
}  // namespace tinct
#endif

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "plugin/effects/contrast.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "plugin/picture/vector_byte_line-inl.h"
#include "plugin/picture/vector_byte_table-inl.h"
#include "plugin/picture/vector_masked-inl.h"
#include "plugin/picture/vector_uniform-inl.h"

HWY_BEFORE_NAMESPACE();
namespace tinct {
namespace HWY_NAMESPACE {

// The table by lookups where the target has them, else by its line; with
// neither, the plain rows do every pixel.
template <class Rows>
HWY_INLINE bool WithContrastOp(const ContrastTable &table, const Rows &rows) {
#if HWY_TARGET == HWY_AVX3_DL
  rows(ByteTableOp(table.byte));
  return true;
#elif TINCT_X86_VECTOR_TARGET
  if (!table.hasLine) return false;
  rows(ByteLineOp{table.line});
  return true;
#else
  (void)table;
  (void)rows;
  return false;
#endif
}

// The pixels that fill no vector, and every pixel where the target has no
// vector form, take the table: the rule's double arithmetic on the last
// pixels of each 24-bit row cost more than the vectors of the rest.
void ContrastRow(const uint8_t *s, uint8_t *d, int32_t width, int32_t bpp, bool stream,
                 const ContrastTable &table) {
  const auto plain = PerPixel(ContrastTablePixel{table.byte});
  if (!WithContrastOp(
          table, [&](const auto &op) HWY_ATTR { UniformRow(s, d, width, bpp, stream, op, plain); }))
    plain(s, d, width, bpp);
}

void ContrastMaskedRow(const uint8_t *s, uint8_t *d, const uint8_t *m, int32_t width, int32_t bpp,
                       int32_t maskBpp, bool stream, const ContrastTable &table) {
  const auto plain = PerPixelMasked(ContrastTablePixel{table.byte});
  if (!WithContrastOp(table, [&](const auto &op) HWY_ATTR {
        UniformMaskedRow(s, d, m, width, bpp, maskBpp, stream, op, plain);
      }))
    plain(s, d, m, width, bpp, maskBpp);
}

}  // namespace HWY_NAMESPACE
}  // namespace tinct
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace tinct {

HWY_EXPORT(ContrastRow);
HWY_EXPORT(ContrastMaskedRow);

namespace {

void ContrastCode(const EffectCall &c, int32_t Value) {
  const ContrastPixel rule{ContrastFactor(Value)};
  const ContrastTable table(rule);
  const bool stream = StreamOutput(c);
  PlainWalk(c, ChooseRow(PerPixel(rule),
                         [&table, stream](const uint8_t *s, uint8_t *d, int32_t w, int32_t bpp) {
                           HWY_DYNAMIC_DISPATCH(ContrastRow)(s, d, w, bpp, stream, table);
                         }));
}

void ContrastMaskedCode(const EffectCall &c, int32_t Value) {
  const ContrastPixel rule{ContrastFactor(Value)};
  const ContrastTable table(rule);
  const bool stream = StreamOutput(c);
  MaskedWalk(c, ChooseRow(PerPixelMasked(rule),
                          [&table, stream](const uint8_t *s, uint8_t *d, const uint8_t *m,
                                           int32_t w, int32_t bpp, int32_t maskBpp) {
                            HWY_DYNAMIC_DISPATCH(ContrastMaskedRow)
                            (s, d, m, w, bpp, maskBpp, stream, table);
                          }));
}

}  // namespace

void ContrastCode(const uint8_t *src, int32_t srcSkip, uint8_t *dst, int32_t dstSkip, int32_t width,
                  int32_t height, int32_t bytesPerPixel, int32_t Value, REALProgressProc proc,
                  REALobjectStruct *progress) {
  ContrastCode({src, srcSkip, dst, dstSkip, width, height, bytesPerPixel, proc, progress}, Value);
}

void ContrastMaskedCode(const uint8_t *src, int32_t srcSkip, uint8_t *dst, int32_t dstSkip,
                        int32_t width, int32_t height, int32_t bytesPerPixel, int32_t Value,
                        REALpictureStruct *mask, REALpictureDescription *maskDesc,
                        REALProgressProc proc, REALobjectStruct *progress, unsigned char) {
  ContrastMaskedCode(
      {src, srcSkip, dst, dstSkip, width, height, bytesPerPixel, proc, progress, mask, maskDesc},
      Value);
}

REALpictureStruct *Contrast(REALpictureStruct *src, int32_t Value, REALpictureStruct *mask,
                            REALobjectStruct *progress) {
  if (Value < -100 || Value > 100) return nullptr;
  if (!src) return nullptr;
  return RunEffect(
      src, mask, progress, [Value](const EffectCall &c) { ContrastCode(c, Value); },
      [Value](const EffectCall &c) { ContrastMaskedCode(c, Value); });
}

}  // namespace tinct
#endif  // HWY_ONCE
