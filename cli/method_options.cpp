/*
 * Maps the parameters of a method signature to command-line options and turns the parsed options
 * into a Call. AddMethodOptions must run first with the same signature, and the command line must
 * be parsed before BuildCall reads the results. MethodOptions links the two: its four vectors are
 * indexed like the signature's parameters, and so are the arguments of the finished call.
 */
#include "method_options.h"

#include <CLI/CLI.hpp>

#include "calls/method_notes.h"
#include "text.h"

namespace tinct::cli {

// "grayscaleTypeValue" gives "--grayscaletypevalue"; for a picture "src", BitsOptionOf then makes
// "--src-bits".
std::string OptionOf(std::string_view param) { return "--" + Lower(param); }

std::string BitsOptionOf(std::string_view option) { return std::string(option) + "-bits"; }

void AddMethodOptions(CLI::App &app, const Signature &s, MethodOptions &o) {
  const size_t n = s.params.size();
  // Sized in full before any option is added, because CLI11 keeps references to these strings. A
  // later resize could move them, so `o` must stay in place and unchanged in size until parsing is
  // done.
  o.text.resize(n);
  o.bits.resize(n);
  o.given.assign(n, nullptr);
  o.bitsGiven.assign(n, nullptr);
  for (size_t i = 0; i < n; ++i) {
    const Parameter &p = s.params[i];
    // These take no text from the user. Their `given` entries stay null, which is why BuildCall
    // tests the pointer before it counts.
    if (p.kind == ParamKind::Progress || p.kind == ParamKind::Nil) continue;
    const std::string name = OptionOf(p.name);
    o.given[i] = app.add_option(name, o.text[i])->ignore_case();
    if (p.kind == ParamKind::Picture)
      o.bitsGiven[i] = app.add_option(BitsOptionOf(name), o.bits[i])->ignore_case();
  }
}

Call BuildCall(const Signature &s, const MethodOptions &o, const std::vector<std::string> &inputs,
               const Globals &g, std::vector<std::string> &warnings) {
  Call call;
  bool bitsUsed = false, progress = false;
  call.signature = s;
  const std::string &method = s.name();
  if (!inputs.empty() && s.mainPicture < 0)
    throw UsageError(method + " takes no picture file as its first argument", method);
  for (size_t i = 0; i < s.params.size(); ++i) {
    const Parameter &p = s.params[i];
    const std::string option = OptionOf(p.name);
    const bool given = o.given[i] && o.given[i]->count() > 0;
    Argument a;
    switch (p.kind) {
      case ParamKind::Picture: {
        // Not tested for null: AddMethodOptions sets this entry for every picture parameter.
        const bool ownBits = o.bitsGiven[i]->count() > 0;
        const int bits = calls::PictureDepth(
            s, i,
            ownBits ? std::optional(ParseBits(o.bits[i], BitsOptionOf(option))) : std::nullopt,
            g.bits);
        const bool main = static_cast<int>(i) == s.mainPicture;
        if (main) {
          if (given && !inputs.empty())
            throw UsageError("the picture is given both as " + inputs.front() + " and as " + option,
                             method);
          // Given through its option, the main picture becomes the one input; otherwise the
          // positional files are used, and there may be several.
          call.inputs = given ? std::vector<std::string>{o.text[i]} : inputs;
        }
        // Left out, the main picture is a command line without its INPUT:
        // refused here rather than called for a nil.
        const calls::ParamNote *note = calls::FindParamNote(s.note, p.name);
        if (main && call.inputs.empty() && note && note->rules.required)
          throw UsageError(method + " needs a picture: give INPUT (or " + option + " FILE)",
                           method);
        // Leaving the switch here keeps the default argument, which is still appended below, so
        // that later arguments keep the index of their parameter.
        if (main ? call.inputs.empty() : !given) {  // nil
          if (ownBits)
            warnings.push_back(BitsOptionOf(option) + " has no effect without " +
                               (main ? "a picture" : option));
          break;
        }
        // Records whether --bits mattered. A picture with its own depth option, or one that takes
        // one bit only, does not count, so a call with no other pictures gets the warning below.
        bitsUsed |= !ownBits && !p.oneBitOnly;
        a.kind = Argument::Picture;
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
        if (!given) throw UsageError(method + " needs " + option + " (" + p.typeName + ")", method);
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
        progress = true;
        break;
      case ParamKind::Nil: break;
    }
    call.args.push_back(std::move(a));
  }
  // Checked after the parameters, so a missing or malformed argument is reported before a missing
  // output.
  if (g.output.empty()) throw UsageError(method + " needs -o OUTPUT", method);
  if (Given(g, "--bits") && !bitsUsed)
    warnings.push_back("--bits has no effect: no picture of the call is loaded at it");
  if (Given(g, "--progress-log") && !progress)
    warnings.push_back("--progress-log has no effect: " + method + " reports no progress");
  return call;
}

}  // namespace tinct::cli
