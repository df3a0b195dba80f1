// What a front end knows about particular methods beyond their
// declarations: what they do, the rules their arguments must follow (for
// the command's help and the Python docstrings, and for the reason a call
// returned nil) and which mask depths they apply. A method missing from
// the table still works, with a generic help, no depth warnings and no
// reasons. The plug-in checks its arguments on its own; the bounds test
// holds the two together.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tinct::calls {

// The depths the host makes pictures at.
inline constexpr int kHostDepths[] = {1, 8, 16, 24, 32};

// The rules one parameter must follow, or the method returns nil. The help
// text shows them through placeholders, so that help and reasons read one
// copy: {range} "LEAST to MOST", {depths} "32-bit or 24-bit", {choices}
// "1, 8 or 16", {least} and {most} the ends of a clamp ("0.0"), and on the
// method's masks {maskdepths}.
struct ParamRules {
  struct Range {
    int64_t least, most;
  };
  struct Clamp {
    double least, most;
    double nanAs;  // what NaN is taken as
  };
  std::optional<Range> range;  // Integer: refused outside
  std::optional<Clamp> clamp;  // Double: taken as the nearer end outside
  std::vector<int> choices;    // Integer: refused when none of these
  bool required = false;       // Picture: refused when nil
  std::vector<int> depths;     // Picture: refused at any other depth
  // Picture: refused unless it has the depth of this parameter.
  std::string_view sameDepthAs;
};

struct ParamNote {
  std::string_view name;  // as declared; matched without regard to case
  std::string_view text;
  ParamRules rules;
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
  StripRule strips;  // unknown methods are called whole
  // Every pixel of its result has red = green = blue where no mask brings
  // the source's colours back: written grey then (see MakesGrey).
  bool makesGrey = false;
};

// The note for a method, by name without regard to case; null when none.
const MethodNote *FindNote(std::string_view method);
// The note on one parameter of a method; null when none.
const ParamNote *FindParamNote(const MethodNote *note, std::string_view param);
// The help on one parameter, its rules filled in; empty when none.
std::string ParamText(const MethodNote *note, std::string_view param);

// Depths as the messages list them: "24-bit or 32-bit", "one-bit".
std::string Depths(const std::vector<int> &depths);
// A rule's number as the help shows it: "0.0", "0.5", "1.0".
std::string Decimal(double value);
// One depth as an amount: "8 bits", "one bit".
std::string Bits(int depth);
// Numbers as the messages list them: "1, 8 or 16".
std::string Choices(const std::vector<int> &values);

}  // namespace tinct::calls
