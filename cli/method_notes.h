// What the command knows about particular methods beyond their declarations:
// what they do and their ranges (for help), which mask depths they apply and
// the arguments of the demo. A method missing from the table still works,
// with a generic help and no depth warnings.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace tinct::cli {

struct ParamNote {
  std::string_view name;  // as declared; matched without regard to case
  std::string_view text;
};

// Whether a method may be called on strips of a picture's rows, each strip a
// picture of its own, with every output row as one call on the whole picture
// would give it. Its masks come in the matching strips; its other pictures
// and values are passed as they are, except the Point named below.
struct StripRule {
  bool strips = false;  // each output pixel depends on its own row's pixels only
  // A Point that places something on the picture: moved up by each strip's first row.
  std::string_view shiftedPoint;
  // A picture with a longer side is called whole: the method's result
  // depends on the whole picture's size there.
  int32_t longestSide = INT32_MAX;
};

struct MethodNote {
  std::string_view method;
  std::string_view summary;
  std::vector<ParamNote> params;
  // Depths at which the method applies a mask; empty when unknown.
  std::vector<int> maskDepths;
  // A Point parameter that crops the picture a mask serves, so that a mask
  // only needs to cover the cropped size.
  std::string_view maskCroppedBy;
  // Depths of the served picture on which the method ignores any mask.
  std::vector<int> depthsIgnoringMask;
  // The demo's arguments after the main input; MASK, MASK1, FILL and
  // FILLMASK stand for the demo's own pictures.
  std::vector<std::string_view> demo;
  StripRule strips;  // unknown methods are called whole
};

// The note for a method, by name without regard to case; null when none.
const MethodNote *FindNote(std::string_view method);
// The note on one parameter of a method; empty when none.
std::string_view ParamText(const MethodNote *note, std::string_view param);

}  // namespace tinct::cli
