/*
 * Works out what a method should return from plain copies of its arguments. Expect checks the
 * parameter ranges and passes the per-pixel rule to ColourEffect, or goes to Invert, Blend or
 * Ensure; these check the pictures and, except for Ensure, fill an Output that becomes the Result.
 * Three outcomes must be kept apart: refused arguments give nil, an unfit mask still gives a new
 * picture but without the effect, and the rest give the computed pixels. Truncation and the order
 * of rounding count, since results are compared byte for byte.
 */
#include "reference.h"

#include <algorithm>
#include <cmath>

#include "tests/support/row_bytes.h"

namespace tinct::model {
namespace {

size_t PixelOffset(int32_t x, int32_t depth) {
  // The place of a pixel's lead byte, with the channels in the three bytes after it. Pixel 2
  // starts at 8 in a 32-bit row and at 6 in a 24-bit one. Other depths count as 24, so callers
  // check the depth first.
  return static_cast<size_t>(x) * static_cast<size_t>(depth == 32 ? 4 : 3);
}

Rgb Get(const Pic &p, int32_t x, int32_t y) {
  const size_t px = PixelOffset(x, p.depth);
  return {p.at(y, px + 1), p.at(y, px + 2), p.at(y, px + 3)};
}

bool Bit(const Pic &p, int32_t x, int32_t y) {
  // Pixel 10 is in byte 1, at bit 5 counted from the lowest.
  return (p.at(y, static_cast<size_t>(x >> 3)) >> (7 - (x & 7))) & 1;
}

int32_t Clamp(int32_t v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// A clamped conversion the way the effects store a floating-point channel:
// below 0 is 0, above 255 is 255, anything else truncates.
template <class F>
int32_t StoreReal(F x) {
  // The limits are tested before the cast because converting a value that does not fit an int32_t
  // is undefined.
  return x < F(0) ? 0 : x > F(255) ? 255 : static_cast<int32_t>(x);
}

// What the host makes for a new picture: zero-filled rows of its own length.
// A byte past the buffer is not written.
struct Output {
  int32_t width, height, depth, rowBytes;
  std::vector<uint8_t> bytes;
  Output(int32_t w, int32_t h, int32_t d, NewRows rows)
      : width(w), height(h), depth(d), rowBytes(HostRowBytes(w, d, rows)),
        bytes(static_cast<size_t>(h) * static_cast<size_t>(rowBytes), 0) {}
  void set(int32_t y, size_t offset, int32_t v) {
    const size_t i = static_cast<size_t>(y) * static_cast<size_t>(rowBytes) + offset;
    // The check is against the buffer, not the row. In a tight 24-bit row 2 pixels wide, 6 bytes
    // long, the last blue has offset 6 and lands in byte 0 of the next row; only on the last row
    // is it dropped.
    if (i < bytes.size()) bytes[i] = static_cast<uint8_t>(v);
  }
  void put(int32_t x, int32_t y, Rgb c) {
    const size_t px = PixelOffset(x, depth);
    set(y, px + 1, c.r), set(y, px + 2, c.g), set(y, px + 3, c.b);
  }
  Result result(Calls progress, bool reported) && {
    Result r;
    r.kind = Result::Pixels;
    r.width = width, r.height = height, r.depth = depth;
    r.bytes = std::move(bytes);
    // The closing report of height out of height comes even when the mask was refused and no rows
    // were walked.
    progress.emplace_back(height, height);
    if (reported) r.progress = std::move(progress);
    return r;
  }
};

// The rows of a walk from `first` to `end` (exclusive) that report progress.
Calls RowReports(int64_t first, int64_t end, int32_t total) {
  Calls c;
  for (int64_t y = std::max<int64_t>(first, 0); y < end; ++y)
    if (y % 20 == 0) c.emplace_back(static_cast<int32_t>(y), total);
  return c;
}

bool ColourDepth(int32_t d) { return d == 32 || d == 24; }

template <class Rule>
Result ColourEffect(const Args &a, NewRows rows, Rule rule) {
  const Pic &s = a.src, &m = a.mask;
  if (!s.present || !s.pixMap || !ColourDepth(s.depth)) return {};
  Output out(s.width, s.height, s.depth, rows);
  // A mask is measured by its description, then its pixels must lock.
  const bool applied = !m.present || (m.width >= s.width && m.height >= s.height &&
                                      ColourDepth(m.depth) && m.pixMap);
  // An unfit mask gives the new picture with its zero bytes, not nil and not a copy of the source.
  if (!applied) return std::move(out).result({}, a.progress);
  for (int32_t y = 0; y < s.height; ++y)
    for (int32_t x = 0; x < s.width; ++x) {
      const Rgb sc = Get(s, x, y);
      Rgb e = rule(sc);
      if (m.present) {
        const Rgb mc = Get(m, x, y);
        // A black mask pixel takes the effect unchanged. Weighting it would lose one, as 200 * 255
        // >> 8 is 199; a channel that is 0 beside a non-zero one does go that way.
        if (mc.r | mc.g | mc.b)
          e = {MaskWeighted(e.r, mc.r, sc.r), MaskWeighted(e.g, mc.g, sc.g),
               MaskWeighted(e.b, mc.b, sc.b)};
      }
      out.put(x, y, e);
    }
  return std::move(out).result(RowReports(0, s.height, s.height), a.progress);
}

Result Invert(const Args &a, NewRows rows) {
  const Pic &s = a.src, &m = a.mask;
  if (!s.present || !s.pixMap || (s.depth != 32 && s.depth != 24 && s.depth != 1)) return {};
  Output out(s.width, s.height, s.depth, rows);
  const Calls reports = RowReports(0, s.height, s.height);
  if (s.depth == 1) {
    // Whole rows, but never more than the output's row holds.
    const int32_t n = std::min(s.rowBytes, out.rowBytes);
    for (int32_t y = 0; y < s.height; ++y)
      for (int32_t i = 0; i < n; ++i) {
        const auto at = static_cast<size_t>(i);
        out.set(y, at, 255 - s.at(y, at));
      }
    return std::move(out).result(reports, a.progress);
  }
  const bool masked = m.present;
  if (masked && !(m.pixMap && m.depth == 1 && m.width >= s.width && m.height >= s.height))
    return std::move(out).result({}, a.progress);
  for (int32_t y = 0; y < s.height; ++y)
    for (int32_t x = 0; x < s.width; ++x) {
      const Rgb c = Get(s, x, y);
      // A set mask bit inverts the pixel, a clear one keeps the source's colour.
      out.put(x, y, !masked || Bit(m, x, y) ? Rgb{255 - c.r, 255 - c.g, 255 - c.b} : c);
    }
  return std::move(out).result(reports, a.progress);
}

// The copy of the source into the output, row after row: each row's lead
// byte and colour bytes, a byte past the output not written and one past
// the source copied as 0. With tight output rows a row's last blue byte is
// the next row's lead byte, so the next row's copy overwrites it.
void CopySource(const Pic &s, Output &out) {
  const auto count = static_cast<size_t>(test::MinimalRowBytes(s.width, s.depth));
  for (int32_t y = 0; y < s.height; ++y)
    for (size_t i = 0; i < count; ++i) out.set(y, i, s.at(y, i));
}

// Needs an opacity from 0 to 1 and two pixel maps of one colour depth, which Blend sees to. When
// an unmasked fill covers the source exactly the copy is left out, so the lead bytes of 32-bit
// pixels stay 0 instead of taking the source's.
Result BlendAt(const Args &a, NewRows rows, double opacity) {
  const Pic &s = a.src, &f = a.fill, &m = a.mask;
  Output out(s.width, s.height, s.depth, rows);
  const int64_t lx = a.location.present ? a.location.x : 0;
  const int64_t ly = a.location.present ? a.location.y : 0;
  int64_t sx = f.width, sy = f.height;
  if (a.size.present) {
    // A negative or too large size means the whole fill; 0 stays 0 and leaves the rectangle empty.
    sx = a.size.x > f.width || a.size.x < 0 ? f.width : a.size.x;
    sy = a.size.y > f.height || a.size.y < 0 ? f.height : a.size.y;
  }
  // The whole copy comes first, then the blend of the rectangle.
  if (!(lx == 0 && ly == 0 && sx == s.width && sy == s.height && !m.present)) CopySource(s, out);

  // The rectangle, in sums that cannot wrap.
  const int64_t right = std::min<int64_t>(lx + sx, s.width);
  const int64_t bottom = std::min<int64_t>(ly + sy, s.height);
  const int64_t top = std::max<int64_t>(ly, 0), fillTop = ly < 0 ? -ly : 0;
  // With location -10, a 30 wide fill and a source 100 wide, the walk covers x 0 to 19 and starts
  // at fill column 10.
  const int64_t left = std::max<int64_t>(lx, 0), fillLeft = lx < 0 ? -lx : 0;

  enum { All, ByRed, ByBit, None } rule = All;
  if (m.present) {
    // The mask must cover the size asked for, even where the source's edge cuts the rectangle
    // short. If it does not, the result is the copy alone.
    if (!m.pixMap || (m.depth != 32 && m.depth != 1) || m.width < sx || m.height < sy)
      rule = None;
    else
      rule = m.depth == 32 ? ByRed : ByBit;
  }
  if (rule == None) return std::move(out).result({}, a.progress);
  for (int64_t y = top; y < bottom; ++y)
    for (int64_t x = left; x < right; ++x) {
      // The mask is read at the fill's coordinates, so it moves with the fill and not with the
      // source.
      const auto u = static_cast<int32_t>(fillLeft + (x - left));
      const auto v = static_cast<int32_t>(fillTop + (y - top));
      const auto X = static_cast<int32_t>(x), Y = static_cast<int32_t>(y);
      const Rgb sc = Get(s, X, Y), fc = Get(f, u, v);
      if (rule == ByBit && !Bit(m, u, v)) continue;
      const int32_t red = rule == ByRed ? Get(m, u, v).r : 0;
      if (red == 255) continue;  // the output keeps what the copy put there
      out.put(X, Y,
              {BlendMasked(sc.r, fc.r, opacity, red), BlendMasked(sc.g, fc.g, opacity, red),
               BlendMasked(sc.b, fc.b, opacity, red)});
    }
  return std::move(out).result(RowReports(top, bottom, static_cast<int32_t>(bottom)), a.progress);
}

Result Blend(const Args &a, NewRows rows) {
  const Pic &s = a.src, &f = a.fill;
  if (!s.present || !f.present || !s.pixMap || !f.pixMap) return {};
  if (!ColourDepth(s.depth) || s.depth != f.depth) return {};
  double opacity = a.opacity;
  if (opacity > 1.0) opacity = 1.0;
  if (opacity < 0.0) opacity = 0.0;
  // NaN passes both comparisons above unchanged. Its weights cannot be computed, so both ends are
  // modelled, with 0 as the main result and 1 as the alternative.
  if (!std::isnan(opacity)) return BlendAt(a, rows, opacity);
  Result r = BlendAt(a, rows, 0.0);
  r.alternative = BlendAt(a, rows, 1.0).bytes;
  return r;
}

// A picture that is no pixel map is converted even if its depth qualifies. The depth is not
// checked here, so a 0 or a negative one is passed on, and CallOnce lets the host decide whether
// it can be made.
Result Ensure(const Pic &s, bool qualifies, int32_t depth) {
  Result r;
  if (!s.present) return r;
  if (s.pixMap && qualifies) {
    r.kind = Result::SameSource;
    return r;
  }
  r.kind = Result::Conversion;
  r.width = s.width, r.height = s.height, r.depth = depth;
  return r;
}

}  // namespace

int32_t HostRowBytes(int32_t width, int32_t depth, NewRows rows) {
  const int32_t minimal = test::MinimalRowBytes(width, depth);
  // A minimal row of 7 bytes becomes 8 in words. The extra bytes come after the rounding, so 3
  // more make 11.
  const int32_t base = rows.base == NewRows::Words     ? (minimal + 3) / 4 * 4
                       : rows.base == NewRows::Minimal ? minimal
                                                       : test::TightRowBytes(width, depth);
  return base + rows.extra;
}

Rgb BrightnessOf(Rgb c, int32_t value) {
  return {Clamp(c.r + value), Clamp(c.g + value), Clamp(c.b + value)};
}

Rgb ContrastOf(Rgb c, int32_t value) {
  const double q = (value + 100.0) / 100.0;
  const double k = q * q;
  // Spreads the channel around 128: at value 100 k is 4, so 150 gives 22 * 4 + 128 = 216 and 200
  // is cut to 255; at -100 all become 128. The fused step rounds once; two roundings could
  // truncate to another integer.
  auto one = [k](int32_t v) { return StoreReal(std::fma(static_cast<double>(v - 128), k, 128.0)); };
  return {one(c.r), one(c.g), one(c.b)};
}

Rgb ColorFilterOf(Rgb c, int32_t red, int32_t green, int32_t blue) {
  return {Clamp(c.r + red), Clamp(c.g + green), Clamp(c.b + blue)};
}

int32_t GreyOf(Rgb c, int32_t type) {
  // The cast makes negative types large, so they fall to the last formula with 3 and up. For 200,
  // 100, 50 types 0 and 1 give 117, type 2 gives 116 and the rest 122.
  if (static_cast<uint32_t>(type) <= 1) {
    const double t = 0.7154 * c.g;
    const double u = std::fma(0.2125, static_cast<double>(c.r), t);
    const double v = std::fma(0.0721, static_cast<double>(c.b), u);
    return static_cast<int32_t>(v) & 0xFF;
  }
  if (type == 2) return (c.r + c.g + c.b) / 3;
  return (3 * c.r + 4 * c.g + 2 * c.b) / 9;
}

Rgb SepiaOf(Rgb c, int32_t value) {
  const double t = c.g * 0.587;
  const double u = std::fma(static_cast<double>(c.r), 0.299, t);
  const double v = std::fma(static_cast<double>(c.b), 0.114, u);
  // The grey is cut to an integer before the tint is added, and the sums are narrowed to float
  // before they are stored; both steps can change the result by one. Grey 100 with value 20 gives
  // 119, 94, 77.
  const auto y = static_cast<double>(static_cast<int32_t>(v));
  const double i = value * 0.956;
  const auto red = static_cast<float>(y + i);
  const auto green = static_cast<float>(std::fma(-static_cast<double>(value), 0.272, y));
  const auto blue = static_cast<float>(std::fma(-static_cast<double>(value), 1.105, y));
  return {StoreReal(red), StoreReal(green), StoreReal(blue)};
}

int32_t MaskWeighted(int32_t effect, int32_t maskByte, int32_t source) {
  // Dividing by 256 while the weights add up to 255 loses a little: effect and source both 255
  // give 254 under any mask byte.
  return (effect * (255 - maskByte) + maskByte * source) >> 8;
}

int32_t BlendMix(int32_t source, int32_t fill, double opacity) {
  // Each weight is truncated by itself, so their sum can be 255. Opacity 0.3 gives 179 and 76, and
  // two channels of 200 mix to 199. At 0 and 1 the source or the fill comes through exactly.
  const auto srcWeight = static_cast<int32_t>((1.0 - opacity) * 256.0);
  const auto fillWeight = static_cast<int32_t>(opacity * 256.0);
  return (srcWeight * source + fillWeight * fill) >> 8;
}

int32_t BlendMasked(int32_t source, int32_t fill, double opacity, int32_t maskRed) {
  if (maskRed == 255) return source;  // the copy of the source stays
  const int32_t mix = BlendMix(source, fill, opacity);
  // Rounds twice: source 100 and fill 200 at 0.5 mix to 150, and a mask red of 64 then gives 35050
  // >> 8 = 136.
  return maskRed == 0 ? mix : MaskWeighted(mix, maskRed, source);
}

// The ranges include their limits and are checked before the pictures, so a value outside gives
// nil whatever the source is. GrayScale has no range, and a name not listed gives nil.
Result Expect(std::string_view method, const Args &a, NewRows rows) {
  const int32_t *p = a.ints;
  if (method == "Brightness") {
    if (p[0] < -255 || p[0] > 255) return {};
    return ColourEffect(a, rows, [&](Rgb c) { return BrightnessOf(c, p[0]); });
  }
  if (method == "Contrast") {
    if (p[0] < -100 || p[0] > 100) return {};
    return ColourEffect(a, rows, [&](Rgb c) { return ContrastOf(c, p[0]); });
  }
  if (method == "ColorFilter") {
    for (int i = 0; i < 3; ++i)
      if (p[i] < -255 || p[i] > 255) return {};
    return ColourEffect(a, rows, [&](Rgb c) { return ColorFilterOf(c, p[0], p[1], p[2]); });
  }
  if (method == "GrayScale")
    return ColourEffect(a, rows, [&](Rgb c) {
      const int32_t y = GreyOf(c, p[0]);
      return Rgb{y, y, y};
    });
  if (method == "Sepia") {
    if (p[0] < 10 || p[0] > 55) return {};
    return ColourEffect(a, rows, [&](Rgb c) { return SepiaOf(c, p[0]); });
  }
  if (method == "InvertPicture") return Invert(a, rows);
  if (method == "Blend") return Blend(a, rows);
  if (method == "EnsurePictureBits") return Ensure(a.src, a.src.depth == p[0], p[0]);
  if (method == "EnsurePictureCompatible") return Ensure(a.src, ColourDepth(a.src.depth), 32);
  return {};
}

}  // namespace tinct::model
