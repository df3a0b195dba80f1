/*
 * Holds a constant table of notes on the picture methods and looks them up by name. FindNote scans
 * the table for a method, and its result goes to ParamText, which scans that note's parameters.
 * Both compare names without regard to case and return an empty result when nothing matches, so a
 * method without a note needs no special handling in ParamText. The table is built during static
 * initialisation, so neither lookup that reaches it may run from another file's static
 * initialiser. Afterwards it does not change, which keeps the returned pointers and views valid
 * while the program runs.
 */
#include "method_notes.h"

#include "platform/host/declaration.h"

namespace tinct::cli {
namespace {

// Shared by the entries whose source parameter takes the same depths; an entry with other limits,
// such as InvertPicture or Blend, spells out its own text.
constexpr std::string_view kColourSource =
    "the picture to change; the method takes 32- or 24-bit pictures";
constexpr std::string_view kColourMask =
    "optional 24- or 32-bit mask, at least as large as the picture: a black pixel gives "
    "the full effect, a white one keeps the source, channel by channel";

// The effects work pixel by pixel, a mask's pixel weighting the one it covers.
constexpr StripRule kPerPixel{true};
// The host draws the picture anew pixel by pixel, but in a rectangle of
// 16-bit sides: a longer side makes the whole call fail.
constexpr StripRule kDrawn{true, "", 32767};

// Entries are filled by position in the order of MethodNote's fields, so a field added in the
// middle shifts every entry. InvertPicture shows two similar lists: the first {1} says a mask is
// applied at one bit, the second that a one-bit picture ignores it. The views must point to
// literals, as a temporary string would leave them dangling. Demo options have to match the
// declared parameter names, so "Value" becomes "--value". For Blend, a location of 256,192 on a
// strip that starts at row 100 becomes 256,92. Under kDrawn, a picture 40000 pixels wide is called
// whole.
const std::vector<MethodNote> kNotes = {
    {"InvertPicture",
     "The negative of a picture: every colour byte v becomes 255 - v; in a one-bit picture "
     "every bit is flipped.",
     {{"p", "the picture to invert: 32, 24 or 1 bit"},
      {"mask",
       "optional one-bit mask, at least as large as the picture: pixels under black are "
       "inverted, pixels under white copied; ignored on a one-bit picture"}},
     {1},
     "",
     {1},
     {"--mask", "MASK1"},
     kPerPixel},
    {"GrayScale",
     "Shades of grey: every pixel's red, green and blue become one grey value.",
     {{"src", kColourSource},
      {"grayscaleTypeValue",
       "any integer: 0 or 1 luminance (0.2125 R + 0.7154 G + 0.0721 B), 2 the average "
       "(R + G + B) / 3, any other value the weighted average (3 R + 4 G + 2 B) / 9"},
      {"mask", kColourMask}},
     {24, 32},
     "",
     {},
     {"--grayscaletypevalue", "0", "--mask", "MASK"},
     kPerPixel},
    {"Brightness",
     "Lighter or darker: one amount added to the red, green and blue of every pixel, "
     "clamped to 0-255.",
     {{"src", kColourSource},
      {"Value", "-255 to 255: the amount added to each channel; 0 copies the colours"},
      {"mask", kColourMask}},
     {24, 32},
     "",
     {},
     {"--value", "60", "--mask", "MASK"},
     kPerPixel},
    {"Contrast",
     "More or less contrast: every channel stretched or compressed around the middle "
     "value 128.",
     {{"src", kColourSource},
      {"Value",
       "-100 to 100: 0 leaves the picture alone, -100 makes it flat grey 128, 100 "
       "quadruples the slope"},
      {"mask", kColourMask}},
     {24, 32},
     "",
     {},
     {"--value", "50", "--mask", "MASK"},
     kPerPixel},
    {"ColorFilter",
     "Shifts red, green and blue by three independent amounts, clamped to 0-255.",
     {{"src", kColourSource},
      {"red", "-255 to 255: added to every red byte"},
      {"green", "-255 to 255: added to every green byte"},
      {"blue", "-255 to 255: added to every blue byte"},
      {"mask", kColourMask}},
     {24, 32},
     "",
     {},
     {"--red", "40", "--green", "0", "--blue", "-50", "--mask", "MASK"},
     kPerPixel},
    {"Blend",
     "Lays a fill picture over the picture at a place and mixes the two by an opacity; "
     "outside the fill picture the result is a copy of the source.",
     {{"src", "the picture to blend into; 32 or 24 bits, the same depth as the fill picture"},
      {"fillPicture", "the picture laid over it, at the same depth (both 32 or both 24 bits)"},
      {"opacity",
       "0.0 (source only) to 1.0 (fill picture only); values outside are clamped"},
      {"fillMask",
       "optional mask aligned with the fill picture, covering the part of it that is used: "
       "32-bit (its red byte weights, black blends fully, white keeps the source) or one-bit "
       "(black blends, white keeps the source)"},
      {"location",
       "X,Y: where the fill picture's top-left corner lies on the picture (default 0,0); "
       "may be negative or outside"},
      {"size",
       "X,Y: use only the top-left X by Y pixels of the fill picture (default, or a value "
       "below 0 or beyond the fill picture: all of it)"}},
     {32, 1},
     "size",
     {},
     {"--fillpicture", "FILL", "--opacity", "0.6", "--fillmask", "FILLMASK", "--location",
      "256,192"},
     // The fill picture lies where its location puts it: on a strip, as
     // many rows higher as the strip starts below the picture's top.
     {true, "location"}},
    {"Sepia",
     "A warm brown tint of adjustable strength, built from each pixel's luma.",
     {{"source", kColourSource},
      {"value", "10 to 55: the strength of the tint"},
      {"mask", kColourMask}},
     {24, 32},
     "",
     {},
     {"--value", "30", "--mask", "MASK"},
     kPerPixel},
    {"EnsurePictureBits",
     "The picture at a wanted depth: returned as it is when it has that depth, otherwise "
     "redrawn by the host at that depth.",
     {{"src", "the picture"},
      {"depth", "the wanted bits per pixel: 1, 8, 16, 24 or 32 (the host makes no others)"}},
     {},
     "",
     {},
     {"--depth", "8"},
     kDrawn},
    {"EnsurePictureCompatible",
     "A picture that the colour effects accept: a 24- or 32-bit picture as it is, any other "
     "redrawn at 32 bits.",
     {{"src", "the picture"}},
     {},
     "",
     {},
     {"--src-bits", "16"},
     kDrawn},
};

}  // namespace

// A linear search that returns the first match, so a second entry with the same name would never
// be found. The pointer leads into the table itself: callers must not free it, and it stays good
// because the vector is const and never reallocates.
const MethodNote *FindNote(std::string_view method) {
  for (const MethodNote &n : kNotes)
    if (host::EqualsIgnoreCase(n.method, method)) return &n;
  return nullptr;
}

// Accepts the null that FindNote gives for an unknown method, so the two calls can be chained
// without a check between them. An empty view therefore means either that the method has no note
// or that its note lacks this parameter.
std::string_view ParamText(const MethodNote *note, std::string_view param) {
  if (!note) return {};
  for (const ParamNote &p : note->params)
    if (host::EqualsIgnoreCase(p.name, param)) return p.text;
  return {};
}

}  // namespace tinct::cli
