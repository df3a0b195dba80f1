#include "command_line.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <limits>

#include "declaration.h"
#include "method_options.h"
#include "text.h"

namespace tinct::cli {
namespace {

// The global options as text, checked after the parse so that every bad
// value gets a reason in our words.
struct RawGlobals {
  std::string plugin, hostVersion, output, jobs, quality, pngCompression, format, maxPixels, bits, progressLog;
  bool progress = false, quiet = false, help = false;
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
    else
      throw UsageError("--format: '" + raw.format + "' is not png or jpg");
  }
  if (!raw.maxPixels.empty())
    g.maxPixels = ParseCount(raw.maxPixels, "--max-pixels", 1, std::numeric_limits<uint64_t>::max());
  if (!raw.bits.empty()) g.bits = ParseBits(raw.bits, "--bits");
  g.progress = raw.progress;
  g.quiet = raw.quiet;
  g.progressLog = raw.progressLog;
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

}  // namespace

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
