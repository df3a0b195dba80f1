#include "global_options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <iterator>
#include <limits>
#include <variant>

#include "memory_budget.h"
#include "platform/host/host.h"
#include "text.h"
#include "values.h"

namespace tinct::cli {
namespace {

using Slot = RawGlobals::Slot;

// The kinds of option: each knows its field of Globals, its default, and
// how to check and store the text the parser found (`what` names the
// option in messages). An empty text leaves the default.

struct Text {
  std::string Globals::*field;  // empty by default
  void reset(Globals &g) const { (g.*field).clear(); }
  void store(Globals &g, const Slot &s, const std::string &) const { g.*field = s.text; }
};

struct Flag {
  bool Globals::*field;  // off by default
  void reset(Globals &g) const { g.*field = false; }
  void store(Globals &g, const Slot &s, const std::string &) const { g.*field = s.on; }
};

struct Number {
  double Globals::*field;
  double fallback;
  void reset(Globals &g) const { g.*field = fallback; }
  void store(Globals &g, const Slot &s, const std::string &what) const {
    if (!s.text.empty()) g.*field = ParseDouble(s.text, what);
  }
  // Shortest form, but with a point: 6.0 reads as a version, 6 would not.
  std::string shown() const {
    char text[32];
    const auto [end, ec] = std::to_chars(text, text + sizeof text, fallback);
    std::string out(text, ec == std::errc() ? end : text);
    if (out.find_first_of(".e") == std::string::npos) out += ".0";
    return out;
  }
};

// A whole number from `least` to `most`.
template <class T>
struct Count {
  T Globals::*field;
  T fallback;
  uint64_t least, most;
  void reset(Globals &g) const { g.*field = fallback; }
  void store(Globals &g, const Slot &s, const std::string &what) const {
    if (!s.text.empty()) g.*field = static_cast<T>(ParseCount(s.text, what, least, most));
  }
  std::string shown() const { return std::to_string(fallback); }
};

// A depth the host makes pictures at.
struct Depth {
  int Globals::*field;
  int fallback;
  void reset(Globals &g) const { g.*field = fallback; }
  void store(Globals &g, const Slot &s, const std::string &what) const {
    if (!s.text.empty()) g.*field = ParseBits(s.text, what);
  }
  std::string shown() const { return std::to_string(fallback); }
};

// png, jpg or jpeg in any case; none by default.
struct FileFormat {
  std::optional<image::Format> Globals::*field;
  void reset(Globals &g) const { (g.*field).reset(); }
  void store(Globals &g, const Slot &s, const std::string &what) const {
    if (s.text.empty()) return;
    const std::string f = Lower(s.text);
    if (f == "png")
      g.*field = image::Format::Png;
    else if (f == "jpg" || f == "jpeg")
      g.*field = image::Format::Jpeg;
    else
      throw UsageError(what + ": '" + s.text + "' is not png or jpg");
  }
};

// A decoder report level: none, truncated, error or warning, in any case.
struct FailLevel {
  image::FailOn Globals::*field;
  image::FailOn fallback;
  void reset(Globals &g) const { g.*field = fallback; }
  void store(Globals &g, const Slot &s, const std::string &what) const {
    if (s.text.empty()) return;
    static constexpr std::pair<std::string_view, image::FailOn> kLevels[] = {
        {"none", image::FailOn::None},
        {"truncated", image::FailOn::Truncated},
        {"error", image::FailOn::Error},
        {"warning", image::FailOn::Warning}};
    const std::string level = Lower(s.text);
    const auto *found = std::find_if(std::begin(kLevels), std::end(kLevels),
                                     [&](const auto &l) { return level == l.first; });
    if (found == std::end(kLevels))
      throw UsageError(what + ": '" + s.text + "' is not none, truncated, error or warning");
    g.*field = found->second;
  }
};

// An amount of memory (see ParseMemory); none given by default.
struct Memory {
  uint64_t Globals::*field;
  void reset(Globals &g) const { g.*field = 0; }
  void store(Globals &g, const Slot &s, const std::string &what) const {
    if (!s.text.empty()) g.*field = ParseMemory(s.text, what);
  }
};

// -h: Parse looks for it before the parser runs, so there is nothing to
// store; the parser only has to accept it.
struct HelpFlag {
  void reset(Globals &) const {}
  void store(Globals &, const Slot &, const std::string &) const {}
};

using Target =
    std::variant<Text, Flag, Number, Count<unsigned>, Count<int>, Count<uint64_t>, Depth, FileFormat, FailLevel,
                 Memory, HelpFlag>;

struct GlobalOption {
  std::string_view names;  // as CLI11 takes them; the first names the option in messages
  Target target;
  std::string_view value;  // what the help calls the value; empty for a flag
  std::string_view help;   // {default}, {least} and {most} stand for the target's
  int helpLine;            // its place in the help's list
  bool loading = false;    // found by ParseLoading, before the plug-in is loaded
};

constexpr bool kLoading = true;

// In the order the parser adds them and the checks run, which decides the
// message when several values are wrong. Constant, so that a Globals made
// during static initialisation finds the table already there.
constexpr GlobalOption kOptions[] = {
    {"--plugin", Text{&Globals::plugin}, "PATH",
     "the plug-in to load (default: tinct_plugin.so beside tinct)", 13, kLoading},
    {"--host-version", Number{&Globals::hostVersion, host::Options{}.version}, "V",
     "run the host at version V (default {default})", 14, kLoading},
    {"-o,--output", Text{&Globals::output}, "PATH",
     "the result (.png or .jpg/.jpeg; - is standard output);\na directory for several inputs", 1},
    {"-j,--jobs", Count<unsigned>{&Globals::jobs, 0, 1, 1024}, "N",
     "files at once in a batch (default: one per core)", 6},
    {"--quality", Count<int>{&Globals::quality, image::WriteOptions{}.jpegQuality, 1, 100}, "N",
     "JPEG quality, {least} to {most} (default {default})", 3},
    {"--png-compression", Count<int>{&Globals::pngCompression, image::WriteOptions{}.pngCompression, 0, 9},
     "N", "PNG compression, {least} to {most}: {default} (the default) is fast, {most} smallest", 4},
    {"--format", FileFormat{&Globals::format}, "png|jpg",
     "the output format (default: by the output's extension, or in\na batch each input's)", 2},
    {"--max-pixels",
     Count<uint64_t>{&Globals::maxPixels, image::ReadLimits{}.maxPixels, 1,
                     std::numeric_limits<uint64_t>::max()},
     "N", "refuse larger pictures before decoding, where they are processed whole\n(default {default})", 7},
    {"--max-memory", Memory{&Globals::maxMemory}, "SIZE",
     "the most memory tinct may take, such as 512M or 2G (default: half of\nwhat the machine has available)", 7},
    {"--fail-on", FailLevel{&Globals::failOn, image::ReadLimits{}.failOn}, "LEVEL",
     "the decoder reports that fail a file: none, truncated, error,\nor warning (the default: every report)", 8},
    {"--overwrite", Flag{&Globals::overwrite}, "", "let a batch write over its own inputs", 9},
    {"--bits", Depth{&Globals::bits, 32}, "N", "the depth every picture is loaded at (default {default})", 5},
    {"--progress-log", Text{&Globals::progressLog}, "FILE",
     "write each OnProgress call as a line \"value total\"\n(in a batch \"value total INPUT\")", 12},
    {"--progress", Flag{&Globals::progress}, "",
     "draw the progress bar even when standard error is no terminal", 10},
    {"--quiet", Flag{&Globals::quiet}, "", "say nothing but errors", 11},
    {"-h,--help", HelpFlag{}, "", "this help; tinct help METHOD for one method", 15},
};

std::vector<std::string_view> Names(const GlobalOption &o) {
  std::vector<std::string_view> names;
  for (std::string_view rest = o.names;;) {
    const size_t comma = rest.find(',');
    names.push_back(rest.substr(0, comma));
    if (comma == std::string_view::npos) return names;
    rest.remove_prefix(comma + 1);
  }
}

void Store(const GlobalOption &o, Globals &g, const Slot &s) {
  const std::string what(Names(o).front());
  std::visit([&](const auto &t) { t.store(g, s, what); }, o.target);
}

void ReplaceAll(std::string &text, std::string_view from, const std::string &to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// The option's help with the target's default and range filled in.
std::string HelpText(const GlobalOption &o) {
  std::string text(o.help);
  std::visit(
      [&](const auto &t) {
        if constexpr (requires { t.shown(); }) ReplaceAll(text, "{default}", t.shown());
        if constexpr (requires { t.least; }) {
          ReplaceAll(text, "{least}", std::to_string(t.least));
          ReplaceAll(text, "{most}", std::to_string(t.most));
        }
      },
      o.target);
  return text;
}

}  // namespace

Globals::Globals() {
  for (const GlobalOption &o : kOptions) std::visit([&](const auto &t) { t.reset(*this); }, o.target);
}

RawGlobals::RawGlobals() : slots(std::size(kOptions)) {}

void AddGlobals(CLI::App &app, RawGlobals &raw) {
  for (size_t i = 0; i < std::size(kOptions); ++i) {
    const GlobalOption &o = kOptions[i];
    const std::string names(o.names);
    const bool flag = std::holds_alternative<Flag>(o.target) || std::holds_alternative<HelpFlag>(o.target);
    try {
      if (flag)
        app.add_flag(names, raw.slots[i].on);
      else
        app.add_option(names, raw.slots[i].text);
    } catch (const CLI::OptionAlreadyAdded &) {
    }
  }
}

Globals CheckGlobals(const RawGlobals &raw) {
  Globals g;
  for (size_t i = 0; i < std::size(kOptions); ++i) Store(kOptions[i], g, raw.slots[i]);
  return g;
}

Globals ParseLoading(const std::vector<std::string> &args) {
  RawGlobals raw;
  auto take = [&](size_t &i, std::string_view name, std::string &into) {
    const std::string &a = args[i];
    if (a == name && i + 1 < args.size())
      into = args[++i];
    else if (a.rfind(std::string(name) + "=", 0) == 0)
      into = a.substr(name.size() + 1);
  };
  for (size_t i = 0; i < args.size() && args[i] != "--"; ++i)
    for (size_t o = 0; o < std::size(kOptions); ++o)
      if (kOptions[o].loading)
        for (std::string_view name : Names(kOptions[o])) take(i, name, raw.slots[o].text);
  Globals g;
  for (size_t o = 0; o < std::size(kOptions); ++o)
    if (kOptions[o].loading) Store(kOptions[o], g, raw.slots[o]);
  return g;
}

bool IsHelpOption(std::string_view arg) {
  for (const GlobalOption &o : kOptions)
    if (std::holds_alternative<HelpFlag>(o.target)) {
      const std::vector<std::string_view> names = Names(o);
      if (std::find(names.begin(), names.end(), arg) != names.end()) return true;
    }
  return false;
}

std::string GlobalOptionsHelp() {
  std::vector<const GlobalOption *> rows;
  for (const GlobalOption &o : kOptions) rows.push_back(&o);
  std::stable_sort(rows.begin(), rows.end(),
                   [](const GlobalOption *a, const GlobalOption *b) { return a->helpLine < b->helpLine; });
  std::vector<std::string> heads;
  size_t width = 0;
  for (const GlobalOption *o : rows) {
    std::string head;
    for (std::string_view name : Names(*o)) head += (head.empty() ? "" : ", ") + std::string(name);
    if (!o->value.empty()) head += " " + std::string(o->value);
    width = std::max(width, head.size());
    heads.push_back(std::move(head));
  }
  std::string out;
  for (size_t i = 0; i < rows.size(); ++i) {
    // A help of several lines continues under its first.
    std::string text = HelpText(*rows[i]);
    ReplaceAll(text, "\n", "\n" + std::string(width + 4, ' '));
    out += "  " + heads[i] + std::string(width + 2 - heads[i].size(), ' ') + text + "\n";
  }
  return out;
}

}  // namespace tinct::cli
