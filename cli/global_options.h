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

#include "image/image.h"

namespace CLI {
class App;
}  // namespace CLI

namespace tinct::cli {

// The commands an option has an effect on, as a set of bits.
enum UsedBy : unsigned {
  kByCall = 1,
  kByDemo = 2,
  kByList = 4,
  kByHelp = 8,
  kByAll = 15,
};

// The global options' values. Each starts at its default from the table.
struct Globals {
  Globals();

  std::string plugin;  // empty: beside the executable
  double hostVersion;
  std::string output;
  unsigned jobs;     // 0: one per core
  unsigned threads;  // for each file; 0: the cores, shared among a batch's files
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
  bool lossless;         // WebP output coded without loss
  // JPEG (and WebP) chroma subsampling; none given: a JPEG input's own, else 4:2:0.
  std::optional<image::Subsampling> subsampling;
  bool toSrgb;      // every picture with a profile converted to sRGB
  bool autoOrient;  // every picture turned upright by its EXIF orientation first
  bool fillAlpha;   // a fill picture's transparency is its mask (--fill-alpha ignore: not)
  // A mask the method will not apply fails the file (--mask-mismatch keep: the call goes on).
  bool maskErrors;
  uint64_t given = 0;  // a bit per option of the table: on the command line
};

// Whether the option of that name (any of its names) was given.
bool Given(const Globals &globals, std::string_view name);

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

// How many of the words from args[i] are an option that says how to load the
// plug-in (--plugin PATH, --host-version=V): 0, 1 or 2.
size_t LoadingOptionWords(const std::vector<std::string> &args, size_t i);

// Whether `arg` asks for help (-h, --help), or for the versions.
bool IsHelpOption(std::string_view arg);
bool IsVersionOption(std::string_view arg);

// How messages name the option that has `name` among its names: by its
// first ("-o" for --output); other names as they are.
std::string MessageName(std::string_view name);

// A warning for each option given that has no effect on `command` (one of
// UsedBy), which messages call `commandName`.
std::vector<std::string> UnusedGlobals(const Globals &globals, unsigned command,
                                       std::string_view commandName);

// The lines of `tinct --help` that list the options.
std::string GlobalOptionsHelp();

}  // namespace tinct::cli
