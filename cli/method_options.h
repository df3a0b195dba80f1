// The options of a method call: how each parameter is spelt on the command
// line, their CLI11 set-up, and the call they make.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "command_line.h"

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace tinct::cli {

// The option that gives a parameter: "--" and its name in lower case (the
// parser takes any case).
std::string OptionOf(std::string_view param);
// The option that gives the depth a picture parameter is loaded at, from
// the parameter's option.
std::string BitsOptionOf(std::string_view option);

// The text of one method call's options: one per parameter that the user
// gives, plus the depth of each picture.
struct MethodOptions {
  std::vector<std::string> text;
  std::vector<std::string> bits;
  std::vector<CLI::Option *> given;
  std::vector<CLI::Option *> bitsGiven;
};

void AddMethodOptions(CLI::App &app, const Signature &signature, MethodOptions &options);

// The call the options make with the positional `inputs`; adds to
// `warnings` a line for each option given that has no effect on it.
// Throws UsageError.
Call BuildCall(const Signature &signature, const MethodOptions &options,
               const std::vector<std::string> &inputs, const Globals &globals,
               std::vector<std::string> &warnings);

}  // namespace tinct::cli
