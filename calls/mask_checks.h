// Why a mask of a call will not be applied, found before the call: too
// small for the part of the picture it serves, at a depth the method does
// not apply, or on a picture the method applies no mask to. Such a call is
// not made unless the caller asks for the method's own result anyway
// (MaskMismatch::Keep): the method would hand back the picture unprocessed,
// or processed without the mask, and a front end that wrote it would pass
// off that picture as the one asked for. As data, so that each front end
// says it in its own names: the command by its options, the Python package
// by its parameters.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "arguments.h"
#include "signature.h"

namespace tinct::calls {

// A picture's size and depth as the checks see them; depth 0 for nil.
// `orientation`: the EXIF orientation it is shown at but was not turned by
// (1 when upright or turned), which may explain a mask of swapped sides.
struct Shape {
  int32_t width = 0, height = 0, depth = 0;
  int orientation = 1;
};
std::vector<Shape> ShapesOf(const std::vector<host::Picture> &pictures);

struct MaskProblem {
  enum Kind {
    Smaller,       // than the part of the served picture it must cover
    Depth,         // a depth the method applies no mask at
    IgnoredThere,  // the method ignores masks on a picture of the served one's depth
  } kind;
  size_t mask, served;  // parameters
  Shape maskShape, servedShape;
  // Smaller: the size it must cover, and the Point that crops the served
  // picture to it (-1: none).
  int32_t needWidth = 0, needHeight = 0;
  int crop = -1;
};

// Each mask of a call that will not be applied, given the shapes of the
// pictures passed for the call's parameters.
std::vector<MaskProblem> MaskProblems(const Signature &signature, const std::vector<Argument> &args,
                                      const std::vector<Shape> &pictures);

// How a front end names a parameter in its messages, the setting that
// chooses a picture's depth ("--mask-bits", "mask_depth"), the setting that
// turns pictures upright ("--auto-orient"; empty where it has none) and the
// one that asks for the method's result anyway ("--mask-mismatch keep").
struct Names {
  std::function<std::string(size_t param)> parameter;
  std::function<std::string(size_t param)> depthSetting;
  std::string autoOrient;
  std::string keep;
};

// What a front end does with a mask that will not be applied.
enum class MaskMismatch {
  Error,  // the call is not made
  Keep,   // the call is made, with a warning, and its result kept
};
// "error" or "keep", as both front ends spell the choice; none for another word.
std::optional<MaskMismatch> MaskMismatchNamed(std::string_view word);

// Why the mask will not be applied, without the front end's prefix: "--mask
// (10x10) is smaller than the picture (20x20): Brightness will not apply it".
std::string MaskWarning(const Signature &signature, const MaskProblem &problem, const Names &names);

// The verdict on a call's masks, in the order of its parameters: with
// MaskMismatch::Error every problem is an error ("..., Brightness will not
// apply it (--mask-mismatch keep: ...)") and the call must not be made; with
// Keep each is a warning and the call goes on.
struct MaskVerdict {
  std::vector<std::string> errors, warnings;
};
MaskVerdict CheckMasks(const Signature &signature, const std::vector<Argument> &args,
                       const std::vector<Shape> &pictures, const Names &names, MaskMismatch choice);

}  // namespace tinct::calls
