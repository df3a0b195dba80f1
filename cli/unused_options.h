// Options that have no effect on the outputs a call writes: --quality with
// no JPEG output, --format for an output named with its format, and so on.
#pragma once

#include <string>
#include <vector>

#include "global_options.h"

namespace tinct::cli {

// A warning for each, given the planned outputs and their formats; `batch`
// when the outputs go into a directory.
std::vector<std::string> UnusedForOutputs(const Globals &globals,
                                          const std::vector<std::string> &outputs,
                                          const std::vector<image::Format> &formats, bool batch);

}  // namespace tinct::cli
