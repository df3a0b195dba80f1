#include "help.h"

#include <cctype>

#include "signature.h"

namespace tinct::cli {
namespace {

std::string Lower(const std::string &text) {
  std::string out = text;
  for (char &c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Breaks `text` into lines of at most `width` characters, each after `indent`.
std::string Wrap(std::string_view text, size_t indent, size_t width = 78) {
  std::string out, line;
  const std::string pad(indent, ' ');
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(' ', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view word = text.substr(start, end - start);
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
      "  Picture         a file path (- for standard input), loaded at --NAME-bits N\n"
      "                  (1, 8, 16, 24 or 32) bits; omitted: nil\n"
      "  Point           X,Y; omitted: nil\n"
      "  Integer, Double a number; required\n"
      "  IProgressHandler filled by tinct: the progress bar and --progress-log\n"
      "\n"
      "Options:\n"
      "  -o, --output PATH    the result (.png, .jpg/.jpeg, .tif/.tiff or .webp; - is\n"
      "                       standard output); a directory for several inputs\n"
      "  --format png|jpg|tiff|webp\n"
      "                       the output format (default: by the output's extension, or in\n"
      "                       a batch each input's; a GIF's is PNG)\n"
      "  --quality N          JPEG and WebP quality, 1 to 100 (default 90)\n"
      "  --lossless           WebP coded without loss\n"
      "  --subsampling 444|422|420\n"
      "                       JPEG colour subsampling (default: a JPEG input's own, else\n"
      "                       420); WebP's lossy coding is 420, and 444 sharpens it\n"
      "  --png-compression N  PNG and TIFF compression, 0 to 9: 1 (the default) is fast,\n"
      "                       9 smallest\n"
      "  --bits N             the depth every picture is loaded at (default 32)\n"
      "  -j, --jobs N         files at once in a batch (default: one per core)\n"
      "  --max-pixels N       refuse larger pictures before decoding (default 268435456)\n"
      "  --fail-on LEVEL      the decoder reports that fail a file: none, truncated, error,\n"
      "                       or warning (the default: every report)\n"
      "  --overwrite          let a batch write over its own inputs\n"
      "  --auto-orient        turn every picture upright by its EXIF orientation first\n"
      "  --to-srgb            convert every picture with a colour profile to sRGB and\n"
      "                       write sRGB (else only CMYK is converted, RGB and grey keep\n"
      "                       their profile)\n"
      "  --fill-alpha mask|ignore\n"
      "                       a fill picture's transparency as its mask when none is given\n"
      "                       (mask, the default), or not (ignore)\n"
      "  --progress           draw the progress bar even when standard error is no terminal\n"
      "  --quiet              say nothing but errors\n"
      "  --progress-log FILE  write each OnProgress call as a line \"value total\"\n"
      "                       (in a batch \"value total INPUT\")\n"
      "  --plugin PATH        the plug-in to load (default: tinct_plugin.so beside tinct)\n"
      "  --host-version V     run the host at version V (default 6.0)\n"
      "  -h, --help           this help; tinct help METHOD for one method\n"
      "\n"
      "Exit status: 0 written, 1 the method returned no picture, 2 usage error,\n"
      "3 a file that cannot be read, decoded or written.\n";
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
  const Signature s = SignatureOf(method);
  std::string out = method.declaration + "\n\n";
  if (s.note) out += Wrap(s.note->summary, 0) + "\n";
  out += "Usage: tinct " + method.name;
  if (s.mainPicture >= 0) out += " INPUT...";
  for (size_t i = 0; i < s.params.size(); ++i) {
    const Parameter &p = s.params[i];
    const std::string option = "--" + Lower(p.name);
    if (p.kind == ParamKind::Integer || p.kind == ParamKind::Double)
      out += " " + option + " " + (p.kind == ParamKind::Integer ? "N" : "X");
    else if ((p.kind == ParamKind::Picture && static_cast<int>(i) != s.mainPicture) ||
             p.kind == ParamKind::Point)
      out += " [" + option + " " + (p.kind == ParamKind::Point ? "X,Y" : "FILE") + "]";
  }
  out += " -o OUTPUT\n\nParameters:\n";
  for (size_t i = 0; i < s.params.size(); ++i) {
    const Parameter &p = s.params[i];
    const std::string option = "--" + Lower(p.name);
    std::string head = "  ";
    std::string text(ParamText(s.note, p.name));
    switch (p.kind) {
      case ParamKind::Picture:
        head += option + " FILE" + (static_cast<int>(i) == s.mainPicture ? " (or INPUT)" : "");
        if (text.empty()) text = static_cast<int>(i) == s.mainPicture ? "the picture" : "optional picture";
        text += std::string("; loaded at ") + (p.oneBitOnly ? "1 bit" : "--bits (32)") + " unless " +
                option + "-bits N";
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
