// A plain model of what every method gives back: its argument checks, its
// mask rules, its placement and its arithmetic, written pixel by pixel with
// no shared code from the plug-in, for comparing with its results byte for
// byte. Pictures are taken in the host's layouts: 32-bit pixels are a byte of
// no colour then red, green, blue; 24-bit rows start with one unused byte and
// pixel x's channels are bytes 3x+1 to 3x+3; one-bit rows start with the top
// bit.
//
// Rows may be of any length from the shortest: a 24-bit row of 3 x width
// bytes shares its last pixel's blue byte with the next row's lead byte, and
// on the last row that byte lies past the buffer. Such a byte is never read
// and never written: where a rule needs it, it reads as 0.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace tinct::model {

// A picture as the host holds it. Reading a byte past the buffer gives 0.
struct Pic {
  bool present = false;  // false: nil
  bool pixMap = true;    // false: a picture that is not a pixel map (no pixels to lock)
  int32_t width = 0, height = 0;
  int32_t depth = 0;  // bits per pixel; for other pictures, the description's depth word
  int32_t rowBytes = 0;
  std::vector<uint8_t> bytes;  // height rows of rowBytes

  uint8_t at(int32_t y, size_t offset) const {
    const size_t i = static_cast<size_t>(y) * static_cast<size_t>(rowBytes) + offset;
    return i < bytes.size() ? bytes[i] : 0;
  }
};

struct Point {
  bool present = false;
  int32_t x = 0, y = 0;
};

using Calls = std::vector<std::pair<int32_t, int32_t>>;

struct Args {
  Pic src, mask, fill;    // fill: Blend's; mask: the mask or Blend's fill mask
  int32_t ints[3] = {};   // the Integer parameters in order
  double opacity = 0.0;   // Blend
  Point location, size;   // Blend
  bool progress = false;  // an object with an OnProgress routine is given
};

struct Result {
  enum Kind {
    Nil,
    Pixels,      // a new picture holding `bytes`
    SameSource,  // the source itself, with one reference added
    Conversion,  // a new picture of `depth` into which the host has drawn the source
  } kind = Nil;
  int32_t width = 0, height = 0, depth = 0;
  std::vector<uint8_t> bytes;
  // For an opacity that is not a number, either end of the range is right.
  std::vector<uint8_t> alternative;
  Calls progress;
};

// How the host lays out the rows of the pictures it makes for the plug-in:
// the minimal row rounded up to whole words, the minimal row, or the tight
// one (24-bit rows of 3 x width bytes), then `extra` bytes more.
struct NewRows {
  enum Base { Words, Minimal, Tight } base = Words;
  int32_t extra = 0;
};

// The row length the host gives a new picture.
int32_t HostRowBytes(int32_t width, int32_t depth, NewRows rows);

// What `method` gives for `args` on a host that makes new rows by `rows`.
Result Expect(std::string_view method, const Args &args, NewRows rows);

// The per-pixel rules, exposed for checking the model against listed values.
struct Rgb {
  int32_t r, g, b;
  friend bool operator==(const Rgb &, const Rgb &) = default;
};
Rgb BrightnessOf(Rgb c, int32_t value);
Rgb ContrastOf(Rgb c, int32_t value);
Rgb ColorFilterOf(Rgb c, int32_t red, int32_t green, int32_t blue);
int32_t GreyOf(Rgb c, int32_t type);
Rgb SepiaOf(Rgb c, int32_t value);
int32_t MaskWeighted(int32_t effect, int32_t maskByte, int32_t source);
int32_t BlendMix(int32_t source, int32_t fill, double opacity);
int32_t BlendMasked(int32_t source, int32_t fill, double opacity, int32_t maskRed);

}  // namespace tinct::model
