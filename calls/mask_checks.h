// Why a mask of a call will not be applied, found before the call: too
// small for the part of the picture it serves, at a depth the method does
// not apply, or on a picture the method applies no mask to. As data, so that
// each front end says it in its own names: the command by its options, the
// Python package by its parameters.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "arguments.h"
#include "signature.h"

namespace tinct::calls {

// A picture's size and depth as the checks see them; depth 0 for nil.
struct Shape {
  int32_t width = 0, height = 0, depth = 0;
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

// How a front end names a parameter in its warnings, and the setting that
// chooses a picture's depth ("--mask-bits", "mask_depth").
struct Names {
  std::function<std::string(size_t param)> parameter;
  std::function<std::string(size_t param)> depthSetting;
};

// The warning for a problem, without the front end's prefix: "--mask
// (10x10) is smaller than the picture (20x20): Brightness will not apply it".
std::string MaskWarning(const Signature &signature, const MaskProblem &problem, const Names &names);

// Every warning of a call, in the order of its parameters.
std::vector<std::string> MaskWarnings(const Signature &signature, const std::vector<Argument> &args,
                                      const std::vector<Shape> &pictures, const Names &names);

}  // namespace tinct::calls
