#include "command_line.h"

#include <CLI/CLI.hpp>

#include <algorithm>

#include "platform/host/declaration.h"
#include "method_options.h"

namespace tinct::cli {
namespace {

void RunParser(CLI::App &app, const std::vector<std::string> &args, const std::string &method) {
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::ParseError &e) {
    throw UsageError(e.what(), method);
  }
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

CommandLine Parse(const std::vector<std::string> &args, const std::vector<host::Method> &methods) {
  CommandLine out;
  const bool help = std::any_of(args.begin(), std::find(args.begin(), args.end(), "--"), IsHelpOption);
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
