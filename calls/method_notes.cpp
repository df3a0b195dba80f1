/*
 * Holds the table of what is known about particular methods and turns its entries into help text.
 * Each entry joins prose with the rules behind it, and the prose carries placeholders that
 * ParamText fills from those same rules, so a limit is changed in one place. FindNote and
 * FindParamNote look entries up by name without regard to case and return pointers into the
 * constant table, which stay valid while the program runs. The small formatters at the end write
 * depths and numbers alike for help and messages.
 */
#include "method_notes.h"

#include <charconv>
#include <iterator>

#include "platform/host/declaration.h"

namespace tinct::calls {
namespace {

using Range = ParamRules::Range;

// The source parameter of the colour effects, whose name differs between methods. The order of the
// depths is the order the help lists them in: "32-bit or 24-bit".
ParamNote ColourSource(std::string_view name) {
  return {name,
          "the picture to change; the method takes {depths} pictures",
          {.required = true, .depths = {32, 24}}};
}

// The mask carries no rules of its own: {maskdepths} is filled from the method's maskDepths, so
// each method using this needs that list. By the formula, e = 200, s = 100 and m = 128 give (200 *
// 127 + 128 * 100) >> 8 = 149, and m = 255 gives 25500 >> 8 = 99, one below the source.
ParamNote ColourMask() {
  return {"mask",
          "optional {maskdepths} mask, at least as large as the picture, weighting the effect "
          "channel by channel: a black pixel gives the full effect; under any other each byte "
          "is (e * (255 - m) + m * s) >> 8 of the effect e, the source s and the mask byte m, "
          "so that white gives the source one lower (s - 1 for s >= 1), not the source itself"};
}

// An integer parameter with limits. The text should contain {range}, since the limits are shown
// only through it.
ParamNote Amount(std::string_view name, std::string_view text, Range range) {
  return {name, text, {.range = range}};
}

// The effects work pixel by pixel, a mask's pixel weighting the one it covers.
constexpr StripRule kPerPixel{true};
// The host draws the picture anew pixel by pixel, but in a rectangle of
// 16-bit sides: a longer side makes the whole call fail.
constexpr StripRule kDrawn{true, "", 32767};

// Entries are filled by position, in the order of MethodNote's fields: method, summary,
// parameters, mask depths, cropping Point, depths that ignore a mask, strip rule, makesGrey. An
// empty "" or {} therefore holds a place and cannot be dropped while a later field follows.
// Parameter names have to match the declared ones apart from case, or their text and rules are not
// found.
const std::vector<MethodNote> kNotes = {
    {"InvertPicture",
     "The negative of a picture: every colour byte v becomes 255 - v; in a one-bit picture "
     "every bit is flipped.",
     {{"p", "the picture to invert: {depths}", {.required = true, .depths = {32, 24, 1}}},
      {"mask",
       "optional {maskdepths} mask, at least as large as the picture: pixels under black are "
       "inverted, pixels under white copied; ignored on a one-bit picture"}},
     {1},
     "",
     {1},
     kPerPixel},
    {"GrayScale",
     "Shades of grey: every pixel's red, green and blue become one grey value.",
     {ColourSource("src"),
      {"grayscaleTypeValue",
       "any integer: 0 or 1 luminance (0.2125 R + 0.7154 G + 0.0721 B), 2 the average "
       "(R + G + B) / 3, any other value the weighted average (3 R + 4 G + 2 B) / 9"},
      ColourMask()},
     {24, 32},
     "",
     {},
     kPerPixel,
     true},
    {"Brightness",
     "Lighter or darker: one amount added to the red, green and blue of every pixel, "
     "clamped to 0-255.",
     {ColourSource("src"),
      Amount("Value", "{range}: the amount added to each channel; 0 copies the colours",
             {-255, 255}),
      ColourMask()},
     {24, 32},
     "",
     {},
     kPerPixel},
    {"Contrast",
     "More or less contrast: every channel stretched or compressed around the middle "
     "value 128.",
     {ColourSource("src"),
      Amount("Value",
             "{range}: 0 leaves the picture alone, -100 makes it flat grey 128, 100 "
             "quadruples the slope",
             {-100, 100}),
      ColourMask()},
     {24, 32},
     "",
     {},
     kPerPixel},
    {"ColorFilter",
     "Shifts red, green and blue by three independent amounts, clamped to 0-255.",
     {ColourSource("src"), Amount("red", "{range}: added to every red byte", {-255, 255}),
      Amount("green", "{range}: added to every green byte", {-255, 255}),
      Amount("blue", "{range}: added to every blue byte", {-255, 255}), ColourMask()},
     {24, 32},
     "",
     {},
     kPerPixel},
    {"Blend",
     "Lays a fill picture over the picture at a place and mixes the two by an opacity; "
     "outside the fill picture the result is a copy of the source.",
     {{"src",
       "the picture to blend into; {depths}, the same depth as the fill picture",
       {.required = true, .depths = {32, 24}}},
      {"fillPicture",
       "the picture laid over it, at the same depth ({depths}, both alike)",
       {.required = true, .depths = {32, 24}, .sameDepthAs = "src"}},
      {"opacity",
       "{least} (source only) to {most} (fill picture only); values outside are clamped",
       {.clamp = ParamRules::Clamp{0.0, 1.0, 0.0}}},
      {"fillMask",
       "optional mask aligned with the fill picture, covering the part of it that is used: "
       "32-bit (its red byte weights, black blends fully, white keeps the source) or one-bit "
       "(black blends, white keeps the source); omitted, the fill picture's transparency "
       "serves as its mask (see --fill-alpha)"},
      {"location",
       "X,Y: where the fill picture's top-left corner lies on the picture (default 0,0); "
       "may be negative or outside"},
      {"size",
       "X,Y: use only the top-left X by Y pixels of the fill picture (default, or a value "
       "below 0 or beyond the fill picture: all of it)"}},
     {32, 1},
     "size",
     {},
     // The fill picture lies where its location puts it: on a strip, as
     // many rows higher as the strip starts below the picture's top.
     {true, "location"}},
    {"Sepia",
     "A warm brown tint of adjustable strength, built from each pixel's luma.",
     {ColourSource("source"), Amount("value", "{range}: the strength of the tint", {10, 55}),
      ColourMask()},
     {24, 32},
     "",
     {},
     kPerPixel},
    {"EnsurePictureBits",
     "The picture at a wanted depth: returned as it is when it has that depth, otherwise "
     "redrawn by the host at that depth.",
     {{"src", "the picture", {.required = true}},
      {"depth",
       "the wanted bits per pixel: {choices} (the host makes no others)",
       {.choices = {std::begin(kHostDepths), std::end(kHostDepths)}}}},
     {},
     "",
     {},
     kDrawn},
    {"EnsurePictureCompatible",
     "A picture that the colour effects accept: a 24- or 32-bit picture as it is, any other "
     "redrawn at 32 bits.",
     {{"src", "the picture", {.required = true}}},
     {},
     "",
     {},
     kDrawn},
};

// Replaces every occurrence of `from`, which must not be empty. The search resumes behind the
// inserted text, so a replacement that contains `from` is not expanded again.
void ReplaceAll(std::string &text, std::string_view from, std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

std::string DepthWord(int depth) { return depth == 1 ? "one-bit" : std::to_string(depth) + "-bit"; }

}  // namespace

const MethodNote *FindNote(std::string_view method) {
  for (const MethodNote &n : kNotes)
    if (host::EqualsIgnoreCase(n.method, method)) return &n;
  return nullptr;
}

// Takes a null note, so the result of FindNote can be passed straight in.
const ParamNote *FindParamNote(const MethodNote *note, std::string_view param) {
  if (!note) return nullptr;
  for (const ParamNote &p : note->params)
    if (host::EqualsIgnoreCase(p.name, param)) return &p;
  return nullptr;
}

std::string ParamText(const MethodNote *note, std::string_view param) {
  const ParamNote *p = FindParamNote(note, param);
  if (!p) return {};
  std::string text(p->text);
  const ParamRules &r = p->rules;
  // Without a range or clamp rule the matching placeholders stay in the text as written, so a text
  // may use them only together with the rule.
  if (r.range)
    ReplaceAll(text, "{range}",
               std::to_string(r.range->least) + " to " + std::to_string(r.range->most));
  if (r.clamp) {
    ReplaceAll(text, "{least}", Decimal(r.clamp->least));
    ReplaceAll(text, "{most}", Decimal(r.clamp->most));
  }
  // These lists are filled in even when empty, which removes the placeholder. The opening brace is
  // part of the search, so {depths} does not match inside {maskdepths}.
  ReplaceAll(text, "{choices}", Choices(r.choices));
  ReplaceAll(text, "{depths}", Depths(r.depths));
  ReplaceAll(text, "{maskdepths}", Depths(note->maskDepths));
  return text;
}

// The test for the first entry comes before the one for the last, so a single depth gets no " or
// ": {1} gives "one-bit", {32, 24, 1} gives "32-bit, 24-bit or one-bit", and an empty list gives
// an empty string.
std::string Depths(const std::vector<int> &depths) {
  std::string out;
  for (size_t i = 0; i < depths.size(); ++i)
    out += (i == 0 ? "" : i + 1 == depths.size() ? " or " : ", ") + DepthWord(depths[i]);
  return out;
}

std::string Decimal(double value) {
  char text[32];
  // Without a format, to_chars writes the shortest digits that read back as the same double, and
  // does so regardless of locale: 0.5 gives "0.5", but 1.0 gives just "1".
  const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
  std::string out(text, ec == std::errc() ? end : text);
  // A whole number gets ".0" so that it reads as a real one. The letters e and n leave exponents,
  // "inf" and "nan" as they are.
  if (out.find_first_of(".en") == std::string::npos) out += ".0";
  return out;
}

std::string Bits(int depth) { return depth == 1 ? "one bit" : std::to_string(depth) + " bits"; }

// Joined as in Depths, with bare numbers: the host's depths give "1, 8, 16, 24 or 32".
std::string Choices(const std::vector<int> &values) {
  std::string out;
  for (size_t i = 0; i < values.size(); ++i)
    out += (i == 0 ? "" : i + 1 == values.size() ? " or " : ", ") + std::to_string(values[i]);
  return out;
}

}  // namespace tinct::calls
