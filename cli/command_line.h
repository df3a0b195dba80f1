// The command line: global options, the commands list, help and demo, and
// method calls whose options come from the method's declaration.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "image/image.h"
#include "signature.h"

namespace tinct::cli {

// A command line that cannot be carried out: exit status 2, one line of
// reason, and a pointer to the help that explains it.
class UsageError : public std::runtime_error {
 public:
  explicit UsageError(const std::string &reason, std::string method = {})
      : std::runtime_error(reason), method_(std::move(method)) {}
  // The method whose help to point at; empty for the general help.
  const std::string &method() const { return method_; }

 private:
  std::string method_;
};

struct Globals {
  std::string plugin;  // empty: beside the executable
  double hostVersion = 6.0;
  std::string output;
  unsigned jobs = 0;  // 0: one per core
  int quality = 90;
  int pngCompression = 1;  // zlib level: fast by default, 9 for the smallest files
  std::optional<image::Format> format;
  uint64_t maxPixels = 268435456;
  int bits = 32;
  bool progress = false;
  bool quiet = false;
  std::string progressLog;
  image::FailOn failOn = image::FailOn::Warning;  // which decoder reports fail a file
  bool overwrite = false;                          // a batch may write over its inputs
  bool autoOrient = false;  // every picture turned upright by its EXIF orientation first
  bool toSrgb = false;      // every picture with a profile converted to sRGB
  bool lossless = false;    // WebP output coded without loss
  // JPEG (and WebP) chroma subsampling; none given: a JPEG input's own, else 4:2:0.
  std::optional<image::Subsampling> subsampling;
  bool fillAlpha = true;  // a fill picture's transparency is its mask (--fill-alpha ignore: not)
};

struct Argument {
  enum Kind { Nil, File, Point, Integer, Double, Progress } kind = Nil;
  std::string file;  // File; the main picture's is set per input
  int bits = 32;     // File: the depth it is loaded at
  int32_t x = 0, y = 0;
  int32_t integer = 0;
  double real = 0;
};

struct Call {
  Signature signature;
  std::vector<Argument> args;      // one per parameter
  std::vector<std::string> inputs;  // the main picture's files; several make a batch
};

struct CommandLine {
  enum Kind { Help, List, Demo, Call } kind = Help;
  Globals globals;
  std::string topic;  // Help: a method's declared name (empty: the general help); Demo: the directory
  std::optional<cli::Call> call;
};

// What is needed before the plug-in is loaded: the options that say how to
// load it. Throws UsageError.
Globals ParseLoading(const std::vector<std::string> &args);

// The whole command line, with the methods the plug-in registered. Throws
// UsageError.
CommandLine Parse(const std::vector<std::string> &args, const std::vector<host::Method> &methods);

// The parameters' values from their text; each throws UsageError naming `what`.
int32_t ParseInteger(const std::string &text, const std::string &what);
double ParseDouble(const std::string &text, const std::string &what);
void ParsePoint(const std::string &text, const std::string &what, int32_t *x, int32_t *y);

}  // namespace tinct::cli
