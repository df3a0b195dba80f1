/*
 * Holds the table of valid plug-in calls and builds the pictures that each one needs. A row names
 * a method, the depths of its source and mask, and a function that puts the call's objects into
 * that method's argument order. MakeCallObjects comes first, because the row's function only
 * passes on what it finds in the CallObjects, followed by the progress handler where the method
 * takes one. Bytes flattens a picture's rows so that results can be compared. The table is built
 * once, is read-only, and is the only state kept between calls.
 */
#include "method_calls.h"

#include "tests/support/row_bytes.h"

namespace tinct::test {
namespace {

// Nine columns make 24-bit rows of exactly 3 * 9 + 1 bytes, a whole number
// of words, so a guarded buffer of the host's rows ends at the last row's
// last colour byte; tight rows are 3 * 9 bytes, and end one byte before it.
constexpr int32_t kWidth = 9, kHeight = 23;
constexpr int32_t kFillWidth = 5, kFillHeight = 4;

PictureOptions RowsOf(int32_t w, int32_t depth, bool tight) {
  // Zero leaves the row length to the host.
  return {tight ? TightRowBytes(w, depth) : 0, {}};
}

Picture Patterned(Host &host, int32_t w, int32_t h, int32_t depth, int32_t shift, bool tight) {
  Picture p = host.newPicture(w, h, depth, RowsOf(w, depth, tight));
  // The shift keeps a fill from repeating the source beneath it: with shift 7 the fill's pixel (0,
  // 0) is Pattern(7, 7), while the source pixel at (3, 2) is Pattern(3, 4). A picture that was not
  // made is returned empty, unfilled.
  if (p) p.fill([shift](int32_t x, int32_t y) { return Pattern(x + shift, y * 2 + shift); });
  return p;
}

// Some pixels black (full effect), the rest varied.
Picture MaskOf(Host &host, int32_t w, int32_t h, int32_t depth, bool tight) {
  Picture p = host.newPicture(w, h, depth, RowsOf(w, depth, tight));
  if (p)
    p.fill([depth](int32_t x, int32_t y) {
      // One bit can hold only black or white, so there the pixels off the black diagonals are
      // plain white; deeper masks get intermediate weights from the pattern.
      return (x + y) % 3 == 0 ? Rgb{} : depth == 1 ? Rgb{255, 255, 255} : Pattern(3 * x, y);
    });
  return p;
}

}  // namespace

const std::vector<MethodCall> &MethodCalls() {
  // A function-local static is initialised once, even when several threads arrive together. The
  // rows' lambdas capture nothing, which lets them convert to the plain function pointer in
  // MethodCall.
  static const std::vector<MethodCall> calls = {
      {"InvertPicture_32_mask1", "InvertPicture", 32, 1, false, false,
       [](const CallObjects &o, const Object &p) {
         return std::vector<Value>{o.src, o.mask, p};
       }},
      {"InvertPicture_1_mask1", "InvertPicture", 1, 1, false, false,
       [](const CallObjects &o, const Object &p) {
         return std::vector<Value>{o.src, o.mask, p};
       }},
      {"GrayScale_24_mask32", "GrayScale", 24, 32, false, false,
       [](const CallObjects &o, const Object &p) {
         // The integer picks the grey conversion; the GrayScale rows pass 0, 2 and 3, so that
         // luminance, average and weighted sum each get a call.
         return std::vector<Value>{o.src, 0, o.mask, p};
       }},
      {"GrayScale_32_mask24_average", "GrayScale", 32, 24, false, false,
       [](const CallObjects &o, const Object &p) {
         return std::vector<Value>{o.src, 2, o.mask, p};
       }},
      {"Brightness_32_mask24", "Brightness", 32, 24, false, false,
       [](const CallObjects &o, const Object &p) {
         return std::vector<Value>{o.src, 20, o.mask, p};
       }},
      {"Contrast_24_mask32", "Contrast", 24, 32, false, false,
       [](const CallObjects &o, const Object &p) {
         return std::vector<Value>{o.src, 30, o.mask, p};
       }},
      {"ColorFilter_32_mask32", "ColorFilter", 32, 32, false, false,
       [](const CallObjects &o, const Object &p) {
         return std::vector<Value>{o.src, 30, 0, -40, o.mask, p};
       }},
      {"Blend_32_mask32", "Blend", 32, 32, true, true,
       [](const CallObjects &o, const Object &p) {
         return std::vector<Value>{o.src, o.fill, 0.5, o.mask, o.location, o.size, p};
       }},
      {"Blend_24_mask1", "Blend", 24, 1, true, true,
       [](const CallObjects &o, const Object &p) {
         return std::vector<Value>{o.src, o.fill, 0.75, o.mask, o.location, o.size, p};
       }},
      {"Sepia_32_mask24", "Sepia", 32, 24, false, false,
       [](const CallObjects &o, const Object &p) {
         return std::vector<Value>{o.src, 20, o.mask, p};
       }},
      {"EnsurePictureBits_24_to_32", "EnsurePictureBits", 24, 0, false, false,
       [](const CallObjects &o, const Object &) {
         return std::vector<Value>{o.src, 32};
       }},
      {"EnsurePictureBits_32_kept", "EnsurePictureBits", 32, 0, false, false,
       [](const CallObjects &o, const Object &) {
         return std::vector<Value>{o.src, 32};
       }},
      {"EnsurePictureCompatible_8_to_32", "EnsurePictureCompatible", 8, 0, false, false,
       [](const CallObjects &o, const Object &) { return std::vector<Value>{o.src}; }},
      {"InvertPicture_24_tight_mask1", "InvertPicture", 24, 1, false, false,
       [](const CallObjects &o, const Object &p) {
         return std::vector<Value>{o.src, o.mask, p};
       },
       true},
      {"GrayScale_24_tight_mask24", "GrayScale", 24, 24, false, false,
       [](const CallObjects &o, const Object &p) {
         return std::vector<Value>{o.src, 3, o.mask, p};
       },
       true},
      {"Sepia_24_tight", "Sepia", 24, 0, false, false,
       [](const CallObjects &o, const Object &p) {
         // With a mask depth of 0 MakeCallObjects leaves the mask default-made, and that empty
         // picture fills the mask's place.
         return std::vector<Value>{o.src, 30, o.mask, p};
       },
       true},
      {"Blend_24_tight", "Blend", 24, 0, true, true,
       [](const CallObjects &o, const Object &p) {
         return std::vector<Value>{o.src, o.fill, 0.6, o.mask, o.location, o.size, p};
       },
       true},
      {"Blend_24_tight_mask32", "Blend", 24, 32, true, true,
       [](const CallObjects &o, const Object &p) {
         return std::vector<Value>{o.src, o.fill, 0.5, o.mask, o.location, o.size, p};
       },
       true},
      {"EnsurePictureBits_24_tight_to_32", "EnsurePictureBits", 24, 0, false, false,
       [](const CallObjects &o, const Object &) {
         return std::vector<Value>{o.src, 32};
       },
       true},
  };
  return calls;
}

CallObjects MakeCallObjects(Host &host, const MethodCall &call) {
  CallObjects o;
  const bool tight = call.tightRows;
  o.src = Patterned(host, kWidth, kHeight, call.srcDepth, 0, tight);
  if (call.blend) {
    // Placed so that the rectangle is clipped on no side and the copy of the
    // source shows around it; on tight rows it ends on the source's last
    // pixel, so that it takes in each row's last byte.
    o.fill = Patterned(host, kFillWidth, kFillHeight, call.srcDepth, 7, tight);
    // On tight rows this is (4, 19), so the 5 x 4 fill covers columns 4 to 8 and rows 19 to 22. At
    // (3, 2) it covers columns 3 to 7 and rows 2 to 5.
    o.location = tight ? host.newPoint(kWidth - kFillWidth, kHeight - kFillHeight)
                       : host.newPoint(3, 2);
    o.size = host.newPoint(kFillWidth, kFillHeight);
    // A blend's mask has the size of the fill, not of the source.
    if (call.maskDepth) o.mask = MaskOf(host, kFillWidth, kFillHeight, call.maskDepth, tight);
  } else if (call.maskDepth) {
    o.mask = MaskOf(host, kWidth, kHeight, call.maskDepth, tight);
  }
  return o;
}

std::vector<uint8_t> Bytes(const Picture &picture) {
  std::vector<uint8_t> bytes;
  // Whole rows are taken, padding and lead bytes included, so two pictures with equal colours
  // still differ here if their unused bytes do.
  for (int32_t y = 0; y < picture.height(); ++y)
    bytes.insert(bytes.end(), picture.row(y), picture.row(y) + picture.rowBytes());
  return bytes;
}

}  // namespace tinct::test
