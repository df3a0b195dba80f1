/*
 * Words what the command tells the user about a call, naming parameters as the user typed them.
 * The rules themselves are judged in calls; the functions here supply the names and the prefix,
 * and turn loaded pictures into the shapes or descriptions those checks read. Notes on files go
 * straight to the console, while the mask verdict and the text for a missing picture are returned
 * to the caller.
 */
#include "call_messages.h"

#include "calls/pictures.h"
#include "calls/reasons.h"
#include "image/metadata.h"
#include "method_options.h"

namespace tinct::cli {
namespace {

// Whether anything of the call refers to places in its pictures: a mask, a
// fill picture, a point.
bool PlacesMatter(const Call &call) {
  // The main picture does not count: it is the one being placed upon, so a call with nothing but
  // it and plain values has no places to get wrong.
  for (size_t i = 0; i < call.args.size(); ++i)
    if (static_cast<int>(i) != call.signature.mainPicture &&
        (call.args[i].kind == Argument::Picture || call.args[i].kind == Argument::Point))
      return true;
  return false;
}

}  // namespace

int NotTurned(const Globals &globals, const image::Image &image) {
  // With auto-orient the picture is turned on loading, so nothing is left to report and 1
  // (upright) stands for it; otherwise a file's orientation of 6, say, is passed on as 6.
  return globals.autoOrient ? 1 : image.orientation;
}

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
  std::vector<std::string> names;
  // One name for each argument, in the same order, because the reasons pick names by parameter
  // index.
  for (size_t i = 0; i < args.size(); ++i) names.push_back(Named(s, i));
  const std::string reason =
      calls::NoPictureReason(*s.method, calls::Described(args, pictures, names));
  return "tinct: " + where + s.name() + " returned no picture" +
         (reason.empty() ? "" : ": " + reason);
}

void NoteDecoded(Console &console, const std::string &path, const image::Image &image) {
  for (const std::string &line : calls::ReadReport(path, image)) console.note("tinct: " + line);
}

std::string Named(const Signature &s, size_t i) {
  // Without a main picture the index is -1, which no parameter has, so every one is named by its
  // option.
  return static_cast<int>(i) == s.mainPicture ? "the picture" : OptionOf(s.params[i].name);
}

calls::MaskVerdict CheckMasks(const Signature &s, const std::vector<Argument> &args,
                              const std::vector<host::Picture> &pictures, bool keep) {
  // Only the shapes matter to the check, so loaded pictures and pictures known merely by their
  // shape get the same verdict.
  return CheckMasks(s, args, calls::ShapesOf(pictures), keep);
}

calls::MaskVerdict CheckMasks(const Signature &s, const std::vector<Argument> &args,
                              const std::vector<Shape> &pictures, bool keep) {
  // The two functions hold a reference to the signature, so `names` is good only while `s` lives;
  // here it is used within this call.
  const calls::Names names{[&](size_t i) { return Named(s, i); },
                           [&](size_t i) { return BitsOptionOf(OptionOf(s.params[i].name)); },
                           "--auto-orient", "--mask-mismatch keep writes what it returns"};
  return calls::CheckMasks(s, args, pictures, names,
                           keep ? calls::MaskMismatch::Keep : calls::MaskMismatch::Error);
}

}  // namespace tinct::cli
