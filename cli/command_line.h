// The command line: global options, the commands list, help and demo, and
// method calls whose options come from the method's declaration.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "calls/arguments.h"
#include "calls/signature.h"
#include "global_options.h"
#include "values.h"

namespace tinct::cli {

// The command speaks of calls in the words of calls/.
using calls::Argument;
using calls::Parameter;
using calls::ParamKind;
using calls::Signature;

struct Call {
  Signature signature;
  std::vector<Argument> args;       // one per parameter
  std::vector<std::string> inputs;  // the main picture's files; several make a batch
};

struct CommandLine {
  enum Kind { Help, List, Demo, Call, Version } kind = Help;
  Globals globals;
  std::string
      topic;  // Help: a method's declared name (empty: the general help); Demo: the directory
  // Help: the method of the topic (null for the general help); Call: the
  // method called. Found once, here.
  const host::Method *method = nullptr;
  std::optional<cli::Call> call;
  // Options given that have no effect on the command, one line each.
  std::vector<std::string> warnings;
};

// The whole command line, with the methods the plug-in registered. Throws
// UsageError.
CommandLine Parse(const std::vector<std::string> &args, const std::vector<host::Method> &methods);

}  // namespace tinct::cli
