/*
 * Holds a table of sample arguments per method and turns them into either command-line words or a
 * ready call. Both forms start from the same DemoArguments list, so a caption shows the arguments
 * its call was built from. The table names pictures by bare file name, and the InputPath given by
 * the caller decides what each name becomes.
 */
#include "demo_calls.h"

#include <charconv>

#include "calls/arguments.h"
#include "cli/method_options.h"
#include "platform/host/declaration.h"

namespace tinct::cli::demo {
namespace {

// These helpers set the kind together with the one value that belongs to it; the other fields keep
// their defaults.
Argument Integer(int32_t v) { return {.kind = Argument::Integer, .integer = v}; }
Argument Double(double v) { return {.kind = Argument::Double, .real = v}; }
Argument Picture(std::string_view file, int bits = 0) {
  return {.kind = Argument::Picture, .file = std::string(file), .bits = bits};
}
Argument Point(int32_t x, int32_t y) { return {.kind = Argument::Point, .x = x, .y = y}; }

struct MethodDemo {
  std::string_view method;
  std::vector<DemoArgument> arguments;
};

// In the order the captions show them.
const std::vector<MethodDemo> kDemos = {
    {"InvertPicture", {{"mask", Picture("mask-1bit.png")}}},
    {"GrayScale", {{"grayscaleTypeValue", Integer(0)}, {"mask", Picture("mask.png")}}},
    {"Brightness", {{"Value", Integer(60)}, {"mask", Picture("mask.png")}}},
    {"Contrast", {{"Value", Integer(50)}, {"mask", Picture("mask.png")}}},
    {"ColorFilter",
     {{"red", Integer(40)},
      {"green", Integer(0)},
      {"blue", Integer(-50)},
      {"mask", Picture("mask.png")}}},
    {"Blend",
     {{"fillPicture", Picture("fill.png")},
      {"opacity", Double(0.6)},
      {"fillMask", Picture("fill-mask.png")},
      {"location", Point(256, 192)}}},
    {"Sepia", {{"value", Integer(30)}, {"mask", Picture("mask.png")}}},
    {"EnsurePictureBits", {{"depth", Integer(8)}}},
    {"EnsurePictureCompatible", {{"src", Picture("", 16)}}},
};

// to_chars writes the shortest text that reads back as the same double, so 0.6 appears as "0.6",
// where std::to_string would give "0.600000".
std::string Shortest(double v) {
  char text[32];
  const auto [end, ec] = std::to_chars(text, text + sizeof text, v);
  return std::string(text, ec == std::errc() ? end : text);
}

}  // namespace

// A table entry wins, matched without regard to case. Otherwise only Integer and Double parameters
// get a value, and the rest are left to DemoCall. `param` is a view, so keep `method` alive while
// the list is in use.
std::vector<DemoArgument> DemoArguments(const host::Method &method) {
  for (const MethodDemo &d : kDemos)
    if (host::EqualsIgnoreCase(d.method, method.name)) return d.arguments;
  std::vector<DemoArgument> out;
  for (const host::Param &p : method.params)
    if (p.type == host::Type::Integer)
      out.push_back({p.name, Integer(0)});
    else if (p.type == host::Type::Double)
      out.push_back({p.name, Double(0.5)});
  return out;
}

std::vector<std::string> DemoWords(const std::vector<DemoArgument> &arguments,
                                   const InputPath &path) {
  std::vector<std::string> words;
  for (const DemoArgument &d : arguments) {
    const Argument &a = d.value;
    const std::string option = OptionOf(d.param);
    switch (a.kind) {
      case Argument::Picture:
        // File and depth are separate options, and either may be absent. The `src` entry of
        // EnsurePictureCompatible has no file and 16 bits, so it yields only the bits option and
        // "16".
        if (!a.file.empty()) words.insert(words.end(), {option, path(a.file)});
        if (a.bits) words.insert(words.end(), {BitsOptionOf(option), std::to_string(a.bits)});
        break;
      case Argument::Integer: words.insert(words.end(), {option, std::to_string(a.integer)}); break;
      case Argument::Double: words.insert(words.end(), {option, Shortest(a.real)}); break;
      case Argument::Point:
        words.insert(words.end(), {option, std::to_string(a.x) + "," + std::to_string(a.y)});
        break;
      default: break;
    }
  }
  return words;
}

Call DemoCall(const host::Method &method, const std::string &source, const InputPath &path) {
  Call call;
  call.signature = calls::SignatureOf(method);
  const Signature &s = call.signature;
  // One slot per parameter, in declaration order; a parameter that nothing below fills keeps a
  // default Argument.
  call.args.resize(s.params.size());
  if (s.mainPicture >= 0) {
    call.inputs = {source};
    call.args[static_cast<size_t>(s.mainPicture)].kind = Argument::Picture;
  }
  for (const DemoArgument &d : DemoArguments(method)) {
    const int i = s.find(d.param);
    // An argument whose parameter the method does not declare is dropped, so the table may name
    // more than a method takes.
    if (i < 0) continue;
    Argument &a = call.args[static_cast<size_t>(i)];
    // The assignment below replaces the whole slot, so its file is saved first and put back when
    // the demo names none. The main picture's path itself travels in call.inputs.
    const std::string file = a.file;
    a = d.value;
    if (a.kind == Argument::Picture) a.file = d.value.file.empty() ? file : path(d.value.file);
  }
  // Must follow the loop above: a depth set there, such as 16, is passed to PictureDepth as an
  // explicit choice, while 0 is passed as not given.
  for (size_t i = 0; i < s.params.size(); ++i) {
    Argument &a = call.args[i];
    if (s.params[i].kind == ParamKind::Progress) a.kind = Argument::Progress;
    // Loaded as the command loads them when no --bits is given.
    if (a.kind == Argument::Picture)
      a.bits = calls::PictureDepth(s, i, a.bits ? std::optional(a.bits) : std::nullopt,
                                   Globals().bits);
  }
  return call;
}

}  // namespace tinct::cli::demo
