/*
 * Builds the help texts as plain strings and leaves the printing to the caller. GeneralHelp joins
 * fixed text with the option list from GlobalOptionsHelp, while MethodList and MethodHelp work
 * from the declarations of the host's methods. MethodHelp gets a method's parameters from
 * calls::SignatureOf, goes through them once for the usage line and once for the descriptions, and
 * has Wrap fold the prose.
 */
#include "help.h"

#include "calls/signature.h"
#include "global_options.h"
#include "method_options.h"

namespace tinct::cli {
namespace {

// Breaks `text` into lines of at most `width` characters, each after `indent`.
std::string Wrap(std::string_view text, size_t indent, size_t width = 78) {
  // Fills `line` word by word and writes it out when the next word would not fit. Only spaces
  // separate words, and the last line is written after the loop, so an empty text gives an empty
  // result.
  std::string out, line;
  const std::string pad(indent, ' ');
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(' ', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view word = text.substr(start, end - start);
    // `width` includes the indent, and the 1 is the joining space: with an indent of 6 and a width
    // of 78, a line holds 72 characters of text. A longer word is not cut but gets a line of its
    // own, which then exceeds the width.
    if (!line.empty() && indent + line.size() + 1 + word.size() > width) {
      out += pad + line + "\n";
      line.clear();
    }
    if (!line.empty()) line += ' ';
    line += word;
    start = end + 1;
  }
  if (!line.empty()) out += pad + line + "\n";
  return out;
}

}  // namespace

std::string GeneralHelp(const std::vector<host::Method> *methods) {
  std::string out =
      "Usage: tinct METHOD [INPUT...] [--NAME VALUE ...] -o OUTPUT\n"
      "       tinct list | tinct help METHOD | tinct demo [DIR]\n"
      "\n"
      "Applies a method of the picture plug-in to PNG, JPEG, TIFF, WebP and GIF files.\n"
      "The methods and their parameters come from the plug-in's declarations: METHOD\n"
      "and each --NAME are case-insensitive, and the first parameter, a picture, may be\n"
      "given as INPUT.\n"
      "\n"
      "Parameters:\n"
      "  Picture           a file path (- for standard input), loaded at " +
      BitsOptionOf("--NAME") +
      " N\n"
      "                    (" +
      DepthChoices() +
      ") bits; omitted: nil\n"
      "  Point             X,Y; omitted: nil\n"
      "  Integer, Double   a number; required\n"
      "  IProgressHandler  filled by tinct: the progress bar and --progress-log\n"
      "\n"
      "Options:\n" +
      GlobalOptionsHelp() +
      "\n"
      "Exit status: 0 written, 1 the method returned no picture, 2 usage error,\n"
      "3 a file that cannot be read, decoded or written.\n";
  // A null pointer leaves the section out, for use when there is no method list; an empty list
  // keeps the heading and says that there are none.
  if (methods) {
    out += "\nMethods:\n";
    if (methods->empty()) out += "  (the plug-in registered none at this host version)\n";
    for (const host::Method &m : *methods) out += "  " + m.name + "\n";
  }
  return out;
}

std::string MethodList(const std::vector<host::Method> &methods) {
  std::string out;
  for (const host::Method &m : methods) out += m.declaration + "\n";
  return out;
}

std::string MethodHelp(const host::Method &method) {
  const Signature s = calls::SignatureOf(method);
  std::string out = method.declaration + "\n\n";
  if (s.note) out += Wrap(s.note->summary, 0) + "\n";
  out += "Usage: tinct " + method.name;
  // mainPicture is the index of the parameter that INPUT fills, negative if there is none. The
  // loop below leaves that parameter out, so it does not appear twice in the usage line.
  if (s.mainPicture >= 0) out += " INPUT...";
  for (size_t i = 0; i < s.params.size(); ++i) {
    const Parameter &p = s.params[i];
    const std::string option = OptionOf(p.name);
    const calls::ParamNote *note = calls::FindParamNote(s.note, p.name);
    // Numbers and pictures whose note says they are required stand bare, other pictures and points
    // in brackets. Progress and Nil parameters match no branch, as the user cannot give them.
    if (p.kind == ParamKind::Integer || p.kind == ParamKind::Double)
      out += " " + option + " " + (p.kind == ParamKind::Integer ? "N" : "X");
    else if (p.kind == ParamKind::Picture && static_cast<int>(i) != s.mainPicture && note &&
             note->rules.required)
      out += " " + option + " FILE";
    else if ((p.kind == ParamKind::Picture && static_cast<int>(i) != s.mainPicture) ||
             p.kind == ParamKind::Point)
      out += " [" + option + " " + (p.kind == ParamKind::Point ? "X,Y" : "FILE") + "]";
  }
  out += " -o OUTPUT\n\nParameters:\n";
  for (size_t i = 0; i < s.params.size(); ++i) {
    const Parameter &p = s.params[i];
    const std::string option = OptionOf(p.name);
    std::string head = "  ";
    std::string text(calls::ParamText(s.note, p.name));
    switch (p.kind) {
      case ParamKind::Picture:
        head += option + " FILE" + (static_cast<int>(i) == s.mainPicture ? " (or INPUT)" : "");
        if (text.empty())
          text = static_cast<int>(i) == s.mainPicture ? "the picture" : "optional picture";
        text +=
            "; loaded at " +
            (p.oneBitOnly ? calls::Bits(1) : "--bits (" + std::to_string(Globals().bits) + ")") +
            " unless " + BitsOptionOf(option) + " N";
        break;
      case ParamKind::Point:
        head += option + " X,Y";
        if (text.empty()) text = "optional point";
        break;
      case ParamKind::Integer:
        head += option + " N";
        if (text.empty()) text = "an integer";
        break;
      case ParamKind::Double:
        head += option + " X";
        if (text.empty()) text = "a number";
        break;
      case ParamKind::Progress:
        head += p.name;
        // Replaces whatever note the parameter has, here and for Nil, while the other kinds use
        // their stock text only when the note is empty.
        text = "filled by tinct: the progress bar, --progress-log";
        break;
      case ParamKind::Nil:
        head += p.name;
        text = "always nil: tinct cannot make " + p.typeName + " objects";
        break;
    }
    out += head + "   " + p.typeName + "\n" + Wrap(text, 6);
  }
  return out;
}

}  // namespace tinct::cli
