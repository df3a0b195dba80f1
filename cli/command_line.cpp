#include "command_line.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

#include "declaration.h"

namespace tinct::cli {
namespace {

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char &c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

// The global options as text, checked after the parse so that every bad
// value gets a reason in our words.
struct RawGlobals {
  std::string plugin, hostVersion, output, jobs, quality, pngCompression, format, maxPixels, bits, progressLog;
  std::string failOn, fillAlpha, subsampling;
  bool progress = false, quiet = false, help = false, overwrite = false, autoOrient = false,
       toSrgb = false, lossless = false;
};

// Adds the global options, skipping any that a method's parameter already
// claims: the parameter wins.
void AddGlobals(CLI::App &app, RawGlobals &raw) {
  auto add = [&](const std::string &names, std::string &into) {
    try {
      app.add_option(names, into);
    } catch (const CLI::OptionAlreadyAdded &) {
    }
  };
  auto flag = [&](const std::string &names, bool &into) {
    try {
      app.add_flag(names, into);
    } catch (const CLI::OptionAlreadyAdded &) {
    }
  };
  add("--plugin", raw.plugin);
  add("--host-version", raw.hostVersion);
  add("-o,--output", raw.output);
  add("-j,--jobs", raw.jobs);
  add("--quality", raw.quality);
  add("--png-compression", raw.pngCompression);
  add("--format", raw.format);
  add("--max-pixels", raw.maxPixels);
  add("--bits", raw.bits);
  add("--progress-log", raw.progressLog);
  add("--fail-on", raw.failOn);
  add("--fill-alpha", raw.fillAlpha);
  flag("--auto-orient", raw.autoOrient);
  flag("--to-srgb", raw.toSrgb);
  flag("--lossless", raw.lossless);
  add("--subsampling", raw.subsampling);
  flag("--overwrite", raw.overwrite);
  flag("--progress", raw.progress);
  flag("--quiet", raw.quiet);
  flag("-h,--help", raw.help);
}

void RunParser(CLI::App &app, const std::vector<std::string> &args, const std::string &method) {
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::ParseError &e) {
    throw UsageError(e.what(), method);
  }
}

uint64_t ParseCount(const std::string &text, const std::string &what, uint64_t least,
                    uint64_t most) {
  const std::string_view t = Trim(text);
  uint64_t value = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
  if (t.empty() || ec == std::errc::invalid_argument || end != t.data() + t.size())
    throw UsageError(what + ": '" + text + "' is not a whole number");
  if (ec == std::errc::result_out_of_range || value < least || value > most)
    throw UsageError(what + ": " + text + " is out of range (" + std::to_string(least) + " to " +
                     std::to_string(most) + ")");
  return value;
}

int ParseBits(const std::string &text, const std::string &what) {
  const auto bits = static_cast<int>(ParseCount(text, what, 1, 32));
  if (bits != 1 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
    throw UsageError(what + ": " + text + " is not a depth (1, 8, 16, 24 or 32)");
  return bits;
}

Globals CheckGlobals(const RawGlobals &raw) {
  Globals g;
  g.plugin = raw.plugin;
  if (!raw.hostVersion.empty()) g.hostVersion = ParseDouble(raw.hostVersion, "--host-version");
  g.output = raw.output;
  if (!raw.jobs.empty()) g.jobs = static_cast<unsigned>(ParseCount(raw.jobs, "-j", 1, 1024));
  if (!raw.quality.empty()) g.quality = static_cast<int>(ParseCount(raw.quality, "--quality", 1, 100));
  if (!raw.pngCompression.empty())
    g.pngCompression = static_cast<int>(ParseCount(raw.pngCompression, "--png-compression", 0, 9));
  if (!raw.format.empty()) {
    const std::string f = Lower(raw.format);
    if (f == "png")
      g.format = image::Format::Png;
    else if (f == "jpg" || f == "jpeg")
      g.format = image::Format::Jpeg;
    else if (f == "tif" || f == "tiff")
      g.format = image::Format::Tiff;
    else if (f == "webp")
      g.format = image::Format::Webp;
    else if (f == "gif")
      throw UsageError("--format: GIF files are read, not written (png, jpg, tiff or webp)");
    else
      throw UsageError("--format: '" + raw.format + "' is not png, jpg, tiff or webp");
  }
  if (!raw.maxPixels.empty())
    g.maxPixels = ParseCount(raw.maxPixels, "--max-pixels", 1, std::numeric_limits<uint64_t>::max());
  if (!raw.bits.empty()) g.bits = ParseBits(raw.bits, "--bits");
  g.progress = raw.progress;
  g.quiet = raw.quiet;
  g.progressLog = raw.progressLog;
  if (!raw.failOn.empty()) {
    const std::string level = Lower(raw.failOn);
    static const std::pair<const char *, image::FailOn> kLevels[] = {
        {"none", image::FailOn::None},
        {"truncated", image::FailOn::Truncated},
        {"error", image::FailOn::Error},
        {"warning", image::FailOn::Warning}};
    const auto *found = std::find_if(std::begin(kLevels), std::end(kLevels),
                                     [&](const auto &l) { return level == l.first; });
    if (found == std::end(kLevels))
      throw UsageError("--fail-on: '" + raw.failOn + "' is not none, truncated, error or warning");
    g.failOn = found->second;
  }
  g.overwrite = raw.overwrite;
  g.autoOrient = raw.autoOrient;
  g.toSrgb = raw.toSrgb;
  g.lossless = raw.lossless;
  if (!raw.subsampling.empty()) {
    const std::string_view s = Trim(raw.subsampling);
    if (s == "444" || s == "4:4:4")
      g.subsampling = image::Subsampling::S444;
    else if (s == "422" || s == "4:2:2")
      g.subsampling = image::Subsampling::S422;
    else if (s == "420" || s == "4:2:0")
      g.subsampling = image::Subsampling::S420;
    else
      throw UsageError("--subsampling: '" + raw.subsampling + "' is not 444, 422 or 420");
  }
  if (!raw.fillAlpha.empty()) {
    const std::string use = Lower(raw.fillAlpha);
    if (use != "mask" && use != "ignore")
      throw UsageError("--fill-alpha: '" + raw.fillAlpha + "' is not mask or ignore");
    g.fillAlpha = use == "mask";
  }
  return g;
}

const host::Method *FindMethod(const std::vector<host::Method> &methods, std::string_view name) {
  for (const host::Method &m : methods)
    if (host::EqualsIgnoreCase(m.name, name)) return &m;
  return nullptr;
}

bool IsCommandWord(std::string_view word) {
  return word == "list" || word == "help" || word == "demo";
}

// The options of one method call: one per parameter that the user gives,
// plus --NAME-bits for each picture.
struct MethodOptions {
  std::vector<std::string> text;
  std::vector<std::string> bits;
  std::vector<CLI::Option *> given;
  std::vector<CLI::Option *> bitsGiven;
};

void AddMethodOptions(CLI::App &app, const Signature &s, MethodOptions &o) {
  const size_t n = s.params.size();
  o.text.resize(n);
  o.bits.resize(n);
  o.given.assign(n, nullptr);
  o.bitsGiven.assign(n, nullptr);
  for (size_t i = 0; i < n; ++i) {
    const Parameter &p = s.params[i];
    if (p.kind == ParamKind::Progress || p.kind == ParamKind::Nil) continue;
    const std::string name = "--" + Lower(p.name);
    o.given[i] = app.add_option(name, o.text[i])->ignore_case();
    if (p.kind == ParamKind::Picture)
      o.bitsGiven[i] = app.add_option(name + "-bits", o.bits[i])->ignore_case();
  }
}

cli::Call BuildCall(const Signature &s, const MethodOptions &o, const std::vector<std::string> &inputs,
                    const Globals &g) {
  cli::Call call;
  call.signature = s;
  const std::string &method = s.name();
  if (!inputs.empty() && s.mainPicture < 0)
    throw UsageError(method + " takes no picture file as its first argument", method);
  for (size_t i = 0; i < s.params.size(); ++i) {
    const Parameter &p = s.params[i];
    const std::string option = "--" + Lower(p.name);
    const bool given = o.given[i] && o.given[i]->count() > 0;
    Argument a;
    switch (p.kind) {
      case ParamKind::Picture: {
        const int bits = o.bitsGiven[i]->count() > 0 ? ParseBits(o.bits[i], option + "-bits")
                         : p.oneBitOnly              ? 1
                                                     : g.bits;
        if (static_cast<int>(i) == s.mainPicture) {
          if (given && !inputs.empty())
            throw UsageError("the picture is given both as " + inputs.front() + " and as " + option,
                             method);
          call.inputs = given ? std::vector<std::string>{o.text[i]} : inputs;
          if (call.inputs.empty()) break;  // nil
        } else if (!given) {
          break;
        }
        a.kind = Argument::File;
        a.file = o.text[i];
        a.bits = bits;
        break;
      }
      case ParamKind::Point:
        if (!given) break;
        a.kind = Argument::Point;
        ParsePoint(o.text[i], option, &a.x, &a.y);
        break;
      case ParamKind::Integer:
      case ParamKind::Double:
        if (!given)
          throw UsageError(method + " needs " + option + " (" + p.typeName + ")", method);
        if (p.kind == ParamKind::Integer) {
          a.kind = Argument::Integer;
          a.integer = ParseInteger(o.text[i], option);
        } else {
          a.kind = Argument::Double;
          a.real = ParseDouble(o.text[i], option);
        }
        break;
      case ParamKind::Progress:
        a.kind = Argument::Progress;
        break;
      case ParamKind::Nil:
        break;
    }
    call.args.push_back(std::move(a));
  }
  if (g.output.empty()) throw UsageError(method + " needs -o OUTPUT", method);
  return call;
}

}  // namespace

int32_t ParseInteger(const std::string &text, const std::string &what) {
  std::string_view t = Trim(text);
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  int64_t value = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
  const bool whole = !t.empty() && end == t.data() + t.size();
  if (!whole || ec == std::errc::invalid_argument)
    throw UsageError(what + ": '" + text + "' is not an integer");
  if (ec == std::errc::result_out_of_range || value < std::numeric_limits<int32_t>::min() ||
      value > std::numeric_limits<int32_t>::max())
    throw UsageError(what + ": " + std::string(Trim(text)) + " is out of the 32-bit range");
  return static_cast<int32_t>(value);
}

double ParseDouble(const std::string &text, const std::string &what) {
  std::string_view t = Trim(text);
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  double value = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
  if (t.empty() || ec == std::errc::invalid_argument || end != t.data() + t.size() ||
      !std::isfinite(value))
    throw UsageError(what + ": '" + text + "' is not a number");
  if (ec == std::errc::result_out_of_range)
    throw UsageError(what + ": " + std::string(Trim(text)) + " is out of range");
  return value;
}

void ParsePoint(const std::string &text, const std::string &what, int32_t *x, int32_t *y) {
  const size_t comma = text.find(',');
  if (comma == std::string::npos || text.find(',', comma + 1) != std::string::npos)
    throw UsageError(what + ": '" + text + "' is not X,Y");
  *x = ParseInteger(text.substr(0, comma), what + " X");
  *y = ParseInteger(text.substr(comma + 1), what + " Y");
}

Globals ParseLoading(const std::vector<std::string> &args) {
  RawGlobals raw;
  auto take = [&](size_t &i, const std::string &name, std::string &into) {
    const std::string &a = args[i];
    if (a == name && i + 1 < args.size())
      into = args[++i];
    else if (a.rfind(name + "=", 0) == 0)
      into = a.substr(name.size() + 1);
  };
  for (size_t i = 0; i < args.size() && args[i] != "--"; ++i) {
    take(i, "--plugin", raw.plugin);
    take(i, "--host-version", raw.hostVersion);
  }
  Globals g;
  g.plugin = raw.plugin;
  if (!raw.hostVersion.empty()) g.hostVersion = ParseDouble(raw.hostVersion, "--host-version");
  return g;
}

CommandLine Parse(const std::vector<std::string> &args, const std::vector<host::Method> &methods) {
  CommandLine out;
  const bool help = std::any_of(args.begin(), std::find(args.begin(), args.end(), "--"),
                                [](const std::string &a) { return a == "-h" || a == "--help"; });
  if (help) {
    out.kind = CommandLine::Help;
    for (const std::string &a : args)
      if (const host::Method *m = FindMethod(methods, a)) {
        out.topic = m->name;
        break;
      }
    return out;
  }

  // First pass: the command word, whatever options a method may add.
  RawGlobals raw;
  std::vector<std::string> words;
  {
    CLI::App app;
    app.set_help_flag();
    AddGlobals(app, raw);
    app.add_option("words", words);
    app.allow_extras();
    RunParser(app, args, "");
  }
  if (words.empty()) throw UsageError("no command given");
  const std::string command = words.front();

  if (IsCommandWord(command)) {
    CLI::App app;
    app.set_help_flag();
    raw = {};
    words.clear();
    AddGlobals(app, raw);
    app.add_option("words", words);
    RunParser(app, args, "");
    out.globals = CheckGlobals(raw);
    if (command == "list") {
      if (words.size() > 1) throw UsageError("list takes no arguments");
      out.kind = CommandLine::List;
    } else if (command == "help") {
      if (words.size() > 2) throw UsageError("help takes one method name");
      out.kind = CommandLine::Help;
      if (words.size() == 2) {
        const host::Method *m = FindMethod(methods, words[1]);
        if (!m) throw UsageError("no method " + words[1] + " is registered (tinct list shows them)");
        out.topic = m->name;
      }
    } else {
      if (words.size() > 2) throw UsageError("demo takes at most one directory");
      out.kind = CommandLine::Demo;
      out.topic = words.size() == 2 ? words[1] : "tinct-demo";
    }
    return out;
  }

  const host::Method *method = FindMethod(methods, command);
  if (!method) throw UsageError("no method " + command + " is registered (tinct list shows them)");
  const Signature signature = SignatureOf(*method);
  CLI::App app;
  app.set_help_flag();
  MethodOptions options;
  AddMethodOptions(app, signature, options);
  raw = {};
  words.clear();
  AddGlobals(app, raw);
  app.add_option("words", words);
  RunParser(app, args, method->name);
  out.kind = CommandLine::Call;
  try {
    out.globals = CheckGlobals(raw);
    out.call = BuildCall(signature, options, {words.begin() + 1, words.end()}, out.globals);
  } catch (const UsageError &e) {
    throw UsageError(e.what(), method->name);
  }
  return out;
}

}  // namespace tinct::cli
