// The calls of the demo: for each method the arguments it shows off, as a
// call built directly and as the words of the command line that would make
// it (its caption on the contact sheet).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_line.h"

namespace tinct::cli::demo {

// One argument after the main input: the parameter it gives and its value.
// A picture's `file` names one of the demo's inputs ("mask.png"), empty for
// the main picture; its `bits`, when not 0, the depth it is loaded at.
struct DemoArgument {
  std::string_view param;
  Argument value;
};

// The method's demo arguments; for a method the demo does not know, 0 for
// each Integer and 0.5 for each Double.
std::vector<DemoArgument> DemoArguments(const host::Method &method);

// Where each of the demo's inputs is, by its name.
using InputPath = std::function<std::string(std::string_view name)>;

// The command-line words of the arguments: "--value", "60", "--mask", and
// the path of the input it names.
std::vector<std::string> DemoWords(const std::vector<DemoArgument> &arguments,
                                   const InputPath &path);

// The call on `source` (when the method's first parameter is a picture)
// that the words would make, written to `output`.
Call DemoCall(const host::Method &method, const std::string &source, const InputPath &path);

}  // namespace tinct::cli::demo
