#include "call_messages.h"

#include <algorithm>

#include "image/metadata.h"
#include "method_options.h"
#include "pictures.h"
#include "reasons.h"

namespace tinct::cli {
namespace {

std::string Size(const Shape &p) {
  return std::to_string(p.width) + "x" + std::to_string(p.height);
}

std::string Option(const Parameter &p) { return OptionOf(p.name); }

// How messages name a parameter: the main picture, usually given as INPUT,
// is "the picture"; the others by their option.
std::string Named(const Signature &s, size_t i) {
  return static_cast<int>(i) == s.mainPicture ? "the picture" : Option(s.params[i]);
}

// What a call passed, for the reason it returned nil.
std::vector<ArgumentDescription> Described(const Signature &s, const std::vector<Argument> &args,
                                           const std::vector<host::Picture> &pictures) {
  std::vector<ArgumentDescription> out(args.size());
  for (size_t i = 0; i < args.size(); ++i) {
    ArgumentDescription &d = out[i];
    d.name = Named(s, i);
    switch (args[i].kind) {
      case Argument::File:
        if (pictures[i]) {
          d.kind = ArgumentDescription::Picture;
          d.depth = pictures[i].depth();
        }
        break;
      case Argument::Point: d.kind = ArgumentDescription::Point; break;
      case Argument::Integer:
        d.kind = ArgumentDescription::Integer;
        d.integer = args[i].integer;
        break;
      case Argument::Double:
        d.kind = ArgumentDescription::Double;
        d.real = args[i].real;
        break;
      case Argument::Progress: d.kind = ArgumentDescription::Object; break;
      case Argument::Nil: break;
    }
  }
  return out;
}

// Whether anything of the call refers to places in its pictures: a mask, a
// fill picture, a point.
bool PlacesMatter(const Call &call) {
  for (size_t i = 0; i < call.args.size(); ++i)
    if (static_cast<int>(i) != call.signature.mainPicture &&
        (call.args[i].kind == Argument::File || call.args[i].kind == Argument::Point))
      return true;
  return false;
}

}  // namespace

// Places refer to the stored picture; a user sees it turned.
void WarnIfTurned(const Call &call, const Globals &globals, const std::string &path,
                  const image::Image &image, Console &console) {
  if (globals.autoOrient || image.orientation == 1 || !PlacesMatter(call)) return;
  console.note("tinct: warning: " + image::InputName(path) + " is shown " +
               image::OrientationName(image.orientation) + " (EXIF orientation " +
               std::to_string(image.orientation) +
               "), but masks, fill pictures and points apply to it as stored; --auto-orient "
               "turns every picture upright first");
}

std::string NoPictureMessage(const Signature &s, const std::vector<Argument> &args,
                             const std::vector<host::Picture> &pictures, const std::string &where) {
  const std::string reason = NoPictureReason(*s.method, Described(s, args, pictures));
  return "tinct: " + where + s.name() + " returned no picture" +
         (reason.empty() ? "" : ": " + reason);
}

void NoteDecoded(Console &console, const std::string &path, const image::Image &image) {
  for (const std::string &line : ReadReport(path, image)) console.note("tinct: " + line);
}

std::vector<Shape> ShapesOf(const std::vector<host::Picture> &pictures) {
  std::vector<Shape> shapes;
  for (const host::Picture &p : pictures)
    shapes.push_back(p ? Shape{p.width(), p.height(), p.depth()} : Shape{});
  return shapes;
}

std::vector<std::string> MaskWarnings(const Signature &s, const std::vector<Argument> &args,
                                      const std::vector<host::Picture> &pictures) {
  return MaskWarnings(s, args, ShapesOf(pictures));
}

std::vector<std::string> MaskWarnings(const Signature &s, const std::vector<Argument> &args,
                                      const std::vector<Shape> &pictures) {
  std::vector<std::string> warnings;
  const MethodNote *note = s.note;
  for (size_t i = 0; i < s.params.size(); ++i) {
    const Parameter &p = s.params[i];
    if (p.serves < 0 || !pictures[i].depth || !pictures[static_cast<size_t>(p.serves)].depth)
      continue;
    const Shape &mask = pictures[i];
    const Shape &served = pictures[static_cast<size_t>(p.serves)];
    const std::string servedName = Named(s, static_cast<size_t>(p.serves));
    const std::string will = s.name() + " will not apply it";

    int32_t needW = served.width, needH = served.height;
    std::string needed = servedName + " (" + Size(served) + ")";
    if (note && !note->maskCroppedBy.empty()) {
      const int crop = s.find(note->maskCroppedBy);
      if (crop >= 0 && args[static_cast<size_t>(crop)].kind == Argument::Point) {
        const Argument &a = args[static_cast<size_t>(crop)];
        if (a.x >= 0 && a.x <= needW) needW = a.x;
        if (a.y >= 0 && a.y <= needH) needH = a.y;
        needed = "the " + std::to_string(needW) + "x" + std::to_string(needH) + " part of " +
                 servedName + " that " + Option(s.params[static_cast<size_t>(crop)]) + " keeps";
      }
    }
    if (mask.width < needW || mask.height < needH) {
      warnings.push_back(Option(p) + " (" + Size(mask) + ") is smaller than " + needed + ": " +
                         will);
    } else if (note && !note->maskDepths.empty() &&
               std::find(note->maskDepths.begin(), note->maskDepths.end(), mask.depth) ==
                   note->maskDepths.end()) {
      warnings.push_back(Option(p) + " is loaded at " + Bits(mask.depth) + " and " + s.name() +
                         " applies only " + Depths(note->maskDepths) + " masks (see " +
                         BitsOptionOf(Option(p)) + "): " + will);
    } else if (note && std::find(note->depthsIgnoringMask.begin(), note->depthsIgnoringMask.end(),
                                 served.depth) != note->depthsIgnoringMask.end()) {
      warnings.push_back(s.name() + " ignores " + Option(p) + " on a " + Depths({served.depth}) +
                         " picture");
    }
  }
  return warnings;
}

}  // namespace tinct::cli
