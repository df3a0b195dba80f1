#include "command_line.h"

#include <CLI/CLI.hpp>

#include <algorithm>

#include "method_options.h"
#include "platform/host/declaration.h"
#include "suggest.h"

namespace tinct::cli {
namespace {

// What follows "NAME: " or "Could not convert: NAME = " in the parser's
// messages names the option at fault.
std::string Between(const std::string &text, std::string_view before, std::string_view after) {
  // A missing `before` starts the result at the beginning of the text, and a missing `after` lets
  // it run to the end. From "Could not convert: --quiet = x" the two marks of a conversion error
  // leave "--quiet".
  const size_t start = text.find(before) == std::string::npos ? 0
                                                              : text.find(before) + before.size();
  const size_t end = text.find(after, start);
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The parser's complaint in the command's own words. Only these arise:
// every option takes one text or is a flag, and unknown arguments are let
// through and judged by Unknown.
std::string InOurWords(const CLI::ParseError &e) {
  const std::string what = e.what();
  if (dynamic_cast<const CLI::ArgumentMismatch *>(&e)) {
    const std::string option = MessageName(Between(what, "", ": "));
    if (what.find("missing") != std::string::npos) return option + " needs a value";
    return option + " is given more than once";
  }
  if (dynamic_cast<const CLI::ConversionError *>(&e))
    return MessageName(Between(what, "Could not convert: ", " = ")) + " takes no value";
  return "the command line cannot be read";
}

void RunParser(CLI::App &app, const std::vector<std::string> &args, const std::string &method) {
  // CLI11 takes a vector of arguments in reverse order, last one first.
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::ParseError &e) {
    throw UsageError(InOurWords(e), method);
  }
}

// Every name the parser knows, for suggestions.
std::vector<std::string> OptionNames(const CLI::App &app) {
  std::vector<std::string> names;
  for (const CLI::Option *o : app.get_options()) {
    for (const std::string &n : o->get_lnames()) names.push_back("--" + n);
    for (const std::string &n : o->get_snames()) names.push_back("-" + n);
  }
  return names;
}

// Throws for the first argument the parser did not take.
void Unknown(const CLI::App &app, const std::string &method) {
  for (const std::string &arg : app.remaining()) {
    if (arg == "--") continue;  // the end of the options, kept by the parser
    // Cuts a value off the name, so "--foo=3" is reported as "--foo". Without an equals sign the
    // whole argument is kept.
    const std::string name = arg.substr(0, arg.find('='));
    throw UsageError("unknown option " + name + DidYouMean(name, OptionNames(app)), method);
  }
}

// The result points into `methods`, so it is valid only while that vector is left unchanged.
const host::Method *FindMethod(const std::vector<host::Method> &methods, std::string_view name) {
  for (const host::Method &m : methods)
    if (host::EqualsIgnoreCase(m.name, name)) return &m;
  return nullptr;
}

constexpr std::string_view kCommandWords[] = {"list", "help", "demo"};

bool IsCommandWord(std::string_view word) {
  return std::find(std::begin(kCommandWords), std::end(kCommandWords), word) !=
         std::end(kCommandWords);
}

// `commands` says whether a command word would have been accepted in this place, and so whether
// one may be suggested.
UsageError NoMethod(const std::string &name, const std::vector<host::Method> &methods,
                    bool commands) {
  std::vector<std::string> known;
  for (const host::Method &m : methods) known.push_back(m.name);
  if (commands) known.insert(known.end(), std::begin(kCommandWords), std::end(kCommandWords));
  const std::string close = DidYouMean(name, known);
  return UsageError("no method " + name + " is registered" +
                    (close.empty() ? " (tinct list shows them)" : close));
}

}  // namespace

namespace {

// A parser of the global options and the words, for a pass over `args`.
struct ParserPass {
  CLI::App app;
  RawGlobals raw;
  std::vector<std::string> words;
  ParserPass() { app.set_help_flag(); }
  void Finish() {
    AddGlobals(app, raw);
    app.add_option("words", words);
    app.allow_extras();
  }
};

// The first pass: the command word, whatever options a method may add. A
// fault in the options waits for the second pass, which names the method.
std::string CommandWord(const std::vector<std::string> &args,
                        const std::vector<host::Method> &methods) {
  ParserPass pass;
  pass.Finish();
  try {
    RunParser(pass.app, args, "");
  } catch (const UsageError &) {
    // The parser stored no word: the first that names a command will do.
    const auto end = std::find(args.begin(), args.end(), "--");
    const auto named = std::find_if(args.begin(), end, [&](const std::string &a) {
      return IsCommandWord(a) || FindMethod(methods, a);
    });
    if (named == end) throw;
    return *named;
  }
  if (pass.words.empty()) throw UsageError("no command given");
  return pass.words.front();
}

// list, help or demo, and their words.
CommandLine ParseCommand(const std::vector<std::string> &args,
                         const std::vector<host::Method> &methods, const std::string &command) {
  CommandLine out;
  ParserPass pass;
  pass.Finish();
  RunParser(pass.app, args, "");
  Unknown(pass.app, "");
  out.globals = CheckGlobals(pass.raw);
  const std::vector<std::string> &words = pass.words;
  unsigned usedBy = kByList;
  if (command == "list") {
    if (words.size() > 1) throw UsageError("list takes no arguments");
    out.kind = CommandLine::List;
  } else if (command == "help") {
    if (words.size() > 2) throw UsageError("help takes one method name");
    out.kind = CommandLine::Help;
    usedBy = kByHelp;
    if (words.size() == 2) {
      out.method = FindMethod(methods, words[1]);
      if (!out.method) throw NoMethod(words[1], methods, false);
      out.topic = out.method->name;
    }
  } else {
    if (words.size() > 2) throw UsageError("demo takes at most one directory");
    out.kind = CommandLine::Demo;
    usedBy = kByDemo;
    out.topic = words.size() == 2 ? words[1] : "tinct-demo";
  }
  out.warnings = UnusedGlobals(out.globals, usedBy, command);
  return out;
}

// A call of `method`: its options from its declaration beside the global ones.
CommandLine ParseCall(const std::vector<std::string> &args, const host::Method &method) {
  CommandLine out;
  const Signature signature = calls::SignatureOf(method);
  ParserPass pass;
  MethodOptions options;
  AddMethodOptions(pass.app, signature, options);
  pass.Finish();
  RunParser(pass.app, args, method.name);
  Unknown(pass.app, method.name);
  out.kind = CommandLine::Call;
  out.method = &method;
  try {
    out.globals = CheckGlobals(pass.raw);
    out.warnings = UnusedGlobals(out.globals, kByCall, method.name);
    out.call = BuildCall(signature, options, {pass.words.begin() + 1, pass.words.end()},
                         out.globals, out.warnings);
  } catch (const UsageError &e) {
    throw UsageError(e.what(), method.name);
  }
  return out;
}

}  // namespace

CommandLine Parse(const std::vector<std::string> &args, const std::vector<host::Method> &methods) {
  CommandLine out;
  const auto end = std::find(args.begin(), args.end(), "--");
  if (std::any_of(args.begin(), end, IsHelpOption)) {
    out.kind = CommandLine::Help;
    for (const std::string &a : args)
      if ((out.method = FindMethod(methods, a))) {
        out.topic = out.method->name;
        break;
      }
    return out;
  }
  if (std::any_of(args.begin(), end, IsVersionOption)) {
    // The versions depend on the plug-in and the host and nothing else.
    for (size_t i = 0; i < args.size();) {
      const size_t words = IsVersionOption(args[i]) ? 1 : LoadingOptionWords(args, i);
      if (!words)
        throw UsageError("unknown argument " + args[i] +
                         ": --version takes only --plugin and --host-version");
      i += words;
    }
    out.kind = CommandLine::Version;
    return out;
  }
  const std::string command = CommandWord(args, methods);
  if (IsCommandWord(command)) return ParseCommand(args, methods, command);
  const host::Method *method = FindMethod(methods, command);
  if (!method) throw NoMethod(command, methods, true);
  return ParseCall(args, *method);
}

}  // namespace tinct::cli
