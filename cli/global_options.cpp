/*
 * Turns one constant table into the defaults, checks, storage and help text of the options shared
 * by the commands. Control runs in two rounds: ParseLoading scans the raw words for what must be
 * known before the plug-in is loaded; later AddGlobals gives the CLI11 parser a slot per table
 * row, and CheckGlobals converts the filled slots to a Globals. Slots, rows and the bits of
 * Globals::given share one index, so a row's position is its identity. The kinds of option are
 * small structs with reset and store, held in a variant and reached through std::visit.
 */
#include "global_options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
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

// store writes without asking whether the flag was found: the slot of an absent flag is off, which
// is also the default.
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
  // HelpText looks for shown() to decide whether it can fill in {default}. A kind without it must
  // not have that placeholder in its help, or the braces would be printed as they are.
  std::string shown() const { return VersionText(fallback); }
};

// A whole number from `least` to `most`.
template <class T>
struct Count {
  T Globals::*field;
  // May lie outside least..most: --jobs falls back to 0 while its range is 1 to 1024, so 0 can
  // stand for "no number given".
  T fallback;
  uint64_t least, most;
  void reset(Globals &g) const { g.*field = fallback; }
  void store(Globals &g, const Slot &s, const std::string &what) const {
    // The cast relies on ParseCount holding the value to least..most and on the table keeping
    // `most` within T: 1024, 100 and 9 for the int and unsigned rows, the full 64 bits only for
    // uint64_t.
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

// png, jpg or jpeg, tif or tiff, webp, in any case; none by default. GIF is
// read, not written.
struct FileFormat {
  std::optional<image::Format> Globals::*field;
  void reset(Globals &g) const { (g.*field).reset(); }
  void store(Globals &g, const Slot &s, const std::string &what) const {
    if (s.text.empty()) return;
    // The lower-case copy serves the comparisons; the messages quote the text as it was typed.
    const std::string f = Lower(s.text);
    if (f == "png")
      g.*field = image::Format::Png;
    else if (f == "jpg" || f == "jpeg")
      g.*field = image::Format::Jpeg;
    else if (f == "tif" || f == "tiff")
      g.*field = image::Format::Tiff;
    else if (f == "webp")
      g.*field = image::Format::Webp;
    else if (f == "gif")
      throw UsageError(what + ": GIF files are read, not written (png, jpg, tiff or webp)");
    else
      throw UsageError(what + ": '" + s.text + "' is not png, jpg, tiff or webp");
  }
};

// 444, 422 or 420 (or 4:4:4, ...); none by default.
struct ChromaSubsampling {
  std::optional<image::Subsampling> Globals::*field;
  void reset(Globals &g) const { (g.*field).reset(); }
  void store(Globals &g, const Slot &s, const std::string &what) const {
    if (s.text.empty()) return;
    const std::string_view t = Trim(s.text);
    if (t == "444" || t == "4:4:4")
      g.*field = image::Subsampling::S444;
    else if (t == "422" || t == "4:2:2")
      g.*field = image::Subsampling::S422;
    else if (t == "420" || t == "4:2:0")
      g.*field = image::Subsampling::S420;
    else
      throw UsageError(what + ": '" + s.text + "' is not 444, 422 or 420");
  }
};

// One of two words, in any case: the first sets the field, the second
// clears it; the first by default.
struct Either {
  bool Globals::*field;
  std::string_view on, off;
  void reset(Globals &g) const { g.*field = true; }
  void store(Globals &g, const Slot &s, const std::string &what) const {
    if (s.text.empty()) return;
    const std::string word = Lower(s.text);
    if (word != on && word != off)
      throw UsageError(what + ": '" + s.text + "' is not " + std::string(on) + " or " +
                       std::string(off));
    // The word is one of the two by now, so one comparison decides: for --fill-alpha, "Mask" gives
    // true and "ignore" gives false.
    g.*field = word == on;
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

// -h and --version: Parse looks for them before the parser runs, so there
// is nothing to store; the parser only has to accept them.
struct EarlyFlag {
  // Which of the two questions the option asks; Asks compares it, so that all names of an option
  // get the same answer.
  enum { Help, Version } asks;
  void reset(Globals &) const {}
  void store(Globals &, const Slot &, const std::string &) const {}
};

using Target = std::variant<Text, Flag, Number, Count<unsigned>, Count<int>, Count<uint64_t>, Depth,
                            FileFormat, FailLevel, ChromaSubsampling, Either, Memory, EarlyFlag>;

// One row of the table. Its index is also its slot in RawGlobals and its bit in Globals::given, so
// code that needs the index must hold a reference into kOptions, not a copy of the row.
struct GlobalOption {
  std::string_view names;  // as CLI11 takes them; the first names the option in messages
  Target target;
  std::string_view value;  // what the help calls the value; empty for a flag
  std::string_view help;   // {default}, {least} and {most} stand for the target's
  int helpLine;            // its place in the help's list
  unsigned usedBy;         // the commands it has an effect on (UsedBy)
  bool loading = false;    // found by ParseLoading, before the plug-in is loaded
};

constexpr bool kLoading = true;
constexpr unsigned kFiles = kByCall | kByDemo;  // the commands that call methods

// In the order the parser adds them and the checks run, which decides the
// message when several values are wrong. Constant, so that a Globals made
// during static initialisation finds the table already there.
constexpr GlobalOption kOptions[] = {
    {"--plugin", Text{&Globals::plugin}, "PATH",
     "the plug-in to load (default: tinct_plugin.so beside tinct,\nelse in " TINCT_PLUGIN_FROM_BIN
     ")",
     13, kByAll, kLoading},
    {"--host-version", Number{&Globals::hostVersion, host::Options{}.version}, "V",
     "run the host at version V (default {default})", 14, kByAll, kLoading},
    {"-o,--output", Text{&Globals::output}, "PATH",
     "the result (.png, .jpg/.jpeg, .tif/.tiff or .webp; - is\nstandard output); a directory for several inputs",
     1, kByCall},
    {"-j,--jobs", Count<unsigned>{&Globals::jobs, 0, 1, 1024}, "N",
     "files at once in a batch (default: one per core)", 6, kFiles},
    {"--threads", Count<unsigned>{&Globals::threads, 0, 1, 1024}, "N",
     "threads for each file, reading, calling the method and\nwriting at once (default: the cores, shared among the\nfiles a batch runs at once); 1 does each in turn",
     6, kFiles},
    {"--quality", Count<int>{&Globals::quality, image::WriteOptions{}.jpegQuality, 1, 100}, "N",
     "JPEG and WebP quality, {least} to {most} (default {default})", 3, kByCall},
    {"--png-compression",
     Count<int>{&Globals::pngCompression, image::WriteOptions{}.pngCompression, 0, 9}, "N",
     "PNG and TIFF compression, {least} to {most}: {default} (the default) is\nfast, {most} smallest",
     4, kFiles},
    {"--format", FileFormat{&Globals::format}, "F",
     "the output format: png, jpg, tiff or webp (default: by\nthe output's extension, or in a batch each input's, a GIF's\nas png)",
     2, kByCall},
    {"--lossless", Flag{&Globals::lossless}, "", "WebP coded without loss", 3, kByCall},
    {"--subsampling", ChromaSubsampling{&Globals::subsampling}, "S",
     "JPEG colour subsampling, 444, 422 or 420 (default: a JPEG\ninput's own, else 420); WebP is 420, and 444 sharpens it",
     4, kByCall},
    {"--to-srgb", Flag{&Globals::toSrgb}, "",
     "convert every picture with a colour profile to sRGB and\nwrite sRGB (else only CMYK is; RGB and grey keep theirs)",
     9, kByCall},
    {"--auto-orient", Flag{&Globals::autoOrient}, "",
     "turn every picture upright by its EXIF orientation first", 9, kByCall},
    {"--fill-alpha", Either{&Globals::fillAlpha, "mask", "ignore"}, "USE",
     "mask (the default): a fill picture's transparency is its\nmask when none is given; ignore: it is not",
     9, kByCall},
    {"--mask-mismatch", Either{&Globals::maskErrors, "error", "keep"}, "WHAT",
     "error (the default): a mask the method will not apply\n(its size or depth) fails the file; keep: call it anyway\nand write what it returns",
     9, kByCall},
    {"--max-pixels",
     Count<uint64_t>{&Globals::maxPixels, image::ReadLimits{}.maxPixels, 1,
                     std::numeric_limits<uint64_t>::max()},
     "N",
     "refuse larger pictures before decoding; when given, also\npictures processed in strips (default {default}, for\npictures processed whole)",
     7, kFiles},
    {"--max-memory", Memory{&Globals::maxMemory}, "SIZE",
     "the most memory tinct may take, such as 512M or 2G\n(default: half of what the machine has available)",
     7, kFiles},
    {"--fail-on", FailLevel{&Globals::failOn, image::ReadLimits{}.failOn}, "LEVEL",
     "the decoder reports that fail a file: none, truncated,\nerror (the default: damage to the pixels; damaged metadata\nis left out with a warning) or warning (every report)",
     8, kFiles},
    {"--overwrite", Flag{&Globals::overwrite}, "", "let a batch write over its own inputs", 9,
     kByCall},
    {"--bits", Depth{&Globals::bits, 32}, "N",
     "the depth every picture is loaded at (default {default})", 5, kByCall},
    {"--progress-log", Text{&Globals::progressLog}, "FILE",
     "write each OnProgress call as a line \"value total\"\n(in a batch \"value total INPUT\"); pictures are then\nprocessed whole, not in strips",
     12, kFiles},
    {"--progress", Flag{&Globals::progress}, "",
     "draw the progress bar even when standard error is no terminal", 10, kFiles},
    {"--quiet", Flag{&Globals::quiet}, "", "say nothing but errors", 11, kByAll},
    {"-h,--help", EarlyFlag{EarlyFlag::Help}, "", "this help; tinct help METHOD for one method", 15,
     kByAll},
    {"--version", EarlyFlag{EarlyFlag::Version}, "",
     "the versions of tinct, the plug-in and the host", 16, kByAll},
};
// Store and Given shift by the row's index, and a shift of a 64-bit value by 64 or more is
// undefined, so a 65th row needs a wider `given` first.
static_assert(std::size(kOptions) <= 64, "Globals::given has a bit per option");

// Splits at the commas: "-o,--output" gives "-o" and "--output", and a list without a comma gives
// itself. The views point into the table's string literals, so they stay valid after the vector is
// gone.
std::vector<std::string_view> Names(const GlobalOption &o) {
  std::vector<std::string_view> names;
  for (std::string_view rest = o.names;;) {
    const size_t comma = rest.find(',');
    names.push_back(rest.substr(0, comma));
    if (comma == std::string_view::npos) return names;
    rest.remove_prefix(comma + 1);
  }
}

// Checks and stores one slot, then marks the option as given. `o` must be an element of kOptions,
// because its bit comes from its address: --host-version is row 1 and sets the value 2. When the
// check throws, the bit is left unset.
void Store(const GlobalOption &o, Globals &g, const Slot &s) {
  const std::string what(Names(o).front());
  std::visit([&](const auto &t) { t.store(g, s, what); }, o.target);
  // What counts is that something was typed, not that it differs from the default: "--bits 32"
  // sets the bit, while an option with an empty text does not.
  if (!s.text.empty() || s.on) g.given |= uint64_t{1} << (&o - kOptions);
}

// Matches a whole name exactly, case included, and returns a pointer into the table, from which
// the callers derive the option's bit; null when no row has the name.
const GlobalOption *Find(std::string_view name) {
  for (const GlobalOption &o : kOptions) {
    const std::vector<std::string_view> names = Names(o);
    if (std::find(names.begin(), names.end(), name) != names.end()) return &o;
  }
  return nullptr;
}

// False for a name that is not in the table and for an option of another kind: get_if yields null
// for both the missing and the mismatched case before `asks` is read.
bool Asks(std::string_view arg, decltype(EarlyFlag::asks) asks) {
  const GlobalOption *o = Find(arg);
  const auto *early = o ? std::get_if<EarlyFlag>(&o->target) : nullptr;
  return early && early->asks == asks;
}

void ReplaceAll(std::string &text, std::string_view from, const std::string &to) {
  // The search resumes behind the inserted text. GlobalOptionsHelp replaces "\n" by a text that
  // itself starts with "\n", which would otherwise be found again without end.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// The option's help with the target's default and range filled in.
std::string HelpText(const GlobalOption &o) {
  std::string text(o.help);
  std::visit(
      [&](const auto &t) {
        // The kinds differ in what they can tell: Count has a default and a range, Number and
        // Depth have a default, the others neither. The requires tests drop the branches a kind
        // could not compile, so a new kind joins in by having members of these names.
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

// Defaults come from the table alone, so a new number or bool in Globals needs either a row there
// or an initialiser of its own; without one it would start with an indeterminate value. `given`
// has no row and is set to 0 in the class.
Globals::Globals() {
  for (const GlobalOption &o : kOptions)
    std::visit([&](const auto &t) { t.reset(*this); }, o.target);
}

// The slots are made at full size here because AddGlobals binds the parser to references to them.
// Resizing the vector, or destroying the RawGlobals, before the parse is over would leave those
// references dangling.
RawGlobals::RawGlobals() : slots(std::size(kOptions)) {}

void AddGlobals(CLI::App &app, RawGlobals &raw) {
  for (size_t i = 0; i < std::size(kOptions); ++i) {
    const GlobalOption &o = kOptions[i];
    const std::string names(o.names);
    // These two kinds take no value, so they are bound to the slot's `on`; every other kind is
    // bound to its `text`. Calling add_option for them would make the parser take the next word as
    // their value.
    const bool flag = std::holds_alternative<Flag>(o.target) ||
                      std::holds_alternative<EarlyFlag>(o.target);
    // CLI11 throws when a name is already in use, so a method's parameters have to be added before
    // this call. The try lies inside the loop so that a clash drops one option and the rest are
    // still added. The dropped option's slot stays empty and CheckGlobals leaves its default.
    try {
      if (flag)
        app.add_flag(names, raw.slots[i].on);
      else
        app.add_option(names, raw.slots[i].text);
    } catch (const CLI::OptionAlreadyAdded &) {
    }
  }
}

// Goes through all slots, found or not, since an empty one leaves its default. The first bad value
// in table order throws, whatever its place on the command line: with both --quality and --bits
// wrong, the message is about --quality.
Globals CheckGlobals(const RawGlobals &raw) {
  Globals g;
  for (size_t i = 0; i < std::size(kOptions); ++i) Store(kOptions[i], g, raw.slots[i]);
  return g;
}

// `i` must be a valid index. "--plugin" followed by another word gives 2, "--plugin=x.so" gives 1,
// and "--plugins" gives 0, because a longer word counts only if "=" follows the name.
size_t LoadingOptionWords(const std::vector<std::string> &args, size_t i) {
  for (const GlobalOption &o : kOptions)
    if (o.loading)
      for (std::string_view name : Names(o)) {
        // As the last word the name has no value to count, so it is 1 and the caller does not step
        // past the end.
        if (args[i] == name) return i + 1 < args.size() ? 2 : 1;
        if (args[i].rfind(std::string(name) + "=", 0) == 0) return 1;
      }
  return 0;
}

// Fills slots by hand, in the two spellings LoadingOptionWords knows, and passes them through the
// same Store as the full parse, so the checks and messages agree. If an option is repeated, the
// last one wins. In the result, the options not needed for loading stand at their defaults with
// their `given` bits unset, even if they are on the command line.
Globals ParseLoading(const std::vector<std::string> &args) {
  RawGlobals raw;
  auto take = [&](size_t &i, std::string_view name, std::string &into) {
    const std::string &a = args[i];
    // A name that is the last word has no value; the slot is left alone here, without an error.
    if (a == name && i + 1 < args.size())
      into = args[++i];
    else if (a.rfind(std::string(name) + "=", 0) == 0)
      into = a.substr(name.size() + 1);
  };
  // A bare "--" ends the scan, so a word behind it that looks like a loading option is not taken
  // for one.
  for (size_t i = 0; i < args.size() && args[i] != "--"; ++i)
    for (size_t o = 0; o < std::size(kOptions); ++o)
      if (kOptions[o].loading)
        for (std::string_view name : Names(kOptions[o])) take(i, name, raw.slots[o].text);
  Globals g;
  for (size_t o = 0; o < std::size(kOptions); ++o)
    if (kOptions[o].loading) Store(kOptions[o], g, raw.slots[o]);
  return g;
}

bool IsHelpOption(std::string_view arg) { return Asks(arg, EarlyFlag::Help); }

bool IsVersionOption(std::string_view arg) { return Asks(arg, EarlyFlag::Version); }

bool Given(const Globals &globals, std::string_view name) {
  const GlobalOption *o = Find(name);
  // The shift binds tighter than the &, so this reads the option's own bit. An unknown name counts
  // as not given.
  return o && (globals.given >> (o - kOptions) & 1);
}

std::string MessageName(std::string_view name) {
  const GlobalOption *o = Find(name);
  return std::string(o ? Names(*o).front() : name);
}

std::vector<std::string> UnusedGlobals(const Globals &globals, unsigned command,
                                       std::string_view commandName) {
  std::vector<std::string> out;
  // An option is reported when its bit is set and its command set lacks this one. For demo (2), -o
  // has the set 1, and 1 & 2 is 0, so it is reported; --jobs has the set 3 and passes.
  for (const GlobalOption &o : kOptions)
    if ((globals.given >> (&o - kOptions) & 1) && !(o.usedBy & command))
      out.push_back(std::string(Names(o).front()) + " has no effect on " +
                    std::string(commandName));
  return out;
}

// Works in two passes, because the help column can start only behind the longest head, which is
// known after all heads are built.
std::string GlobalOptionsHelp() {
  std::vector<const GlobalOption *> rows;
  for (const GlobalOption &o : kOptions) rows.push_back(&o);
  // The sort has to be stable: rows may share a helpLine, as --jobs and --threads do with 6, and
  // then keep their table order.
  std::stable_sort(rows.begin(), rows.end(), [](const GlobalOption *a, const GlobalOption *b) {
    return a->helpLine < b->helpLine;
  });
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
    // The indent is the two spaces before the head, `width` for the head and two for the gap. With
    // a width of 20, first and continued lines both begin after 24 characters.
    ReplaceAll(text, "\n", "\n" + std::string(width + 4, ' '));
    out += "  " + heads[i] + std::string(width + 2 - heads[i].size(), ' ') + text + "\n";
  }
  return out;
}

}  // namespace tinct::cli
