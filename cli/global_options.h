// The options that apply to every command (-o, --bits, --quiet...). One
// table in global_options.cpp says for each its names, where its value goes
// and how it is checked, its default and its line of help; the parser, the
// checks, the defaults and `tinct --help` are all read from it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/image/image.h"

namespace CLI {
class App;
}  // namespace CLI

namespace tinct::cli {

// The global options' values. Each starts at its default from the table.
struct Globals {
  Globals();

  std::string plugin;  // empty: beside the executable
  double hostVersion;
  std::string output;
  unsigned jobs;  // 0: one per core
  int quality;
  int pngCompression;  // zlib level: fast by default, 9 for the smallest files
  std::optional<image::Format> format;
  uint64_t maxPixels;
  uint64_t maxMemory;  // bytes; 0: DefaultMaxMemory()
  int bits;
  bool progress;
  bool quiet;
  std::string progressLog;
  image::FailOn failOn;  // which decoder reports fail a file
  bool overwrite;        // a batch may write over its inputs
};

// The global options as the parser found them, one slot per option of the
// table: checked only after the parse, so that every bad value gets a
// reason in our words.
struct RawGlobals {
  RawGlobals();

  struct Slot {
    std::string text;
    bool on = false;  // a flag
  };
  std::vector<Slot> slots;
};

// Adds the global options to `app`, into `raw`, skipping any that a
// method's parameter already claims: the parameter wins.
void AddGlobals(CLI::App &app, RawGlobals &raw);

// The values of the options found. Throws UsageError for the first bad one.
Globals CheckGlobals(const RawGlobals &raw);

// What is needed before the plug-in is loaded: the options that say how to
// load it, found without the parser (which needs the plug-in's methods).
// Throws UsageError.
Globals ParseLoading(const std::vector<std::string> &args);

// Whether `arg` asks for help (-h, --help).
bool IsHelpOption(std::string_view arg);

// The lines of `tinct --help` that list the options.
std::string GlobalOptionsHelp();

}  // namespace tinct::cli
