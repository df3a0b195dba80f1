// What the command says about a call besides its errors: why masks will not
// be applied and that a picture is shown turned, before the call; what the
// decoders reported; why the method returned no picture.
#pragma once

#include <string>
#include <vector>

#include "calls/mask_checks.h"
#include "command_line.h"
#include "console.h"

namespace tinct::cli {

using calls::Shape;

// How messages name a parameter: the main picture, usually given as INPUT,
// is "the picture"; the others by their option.
std::string Named(const Signature &signature, size_t param);

// Why each mask of a call will not be applied, in the command's words,
// given the pictures passed for the call's parameters (nil where none): as
// errors, or with `keep` (--mask-mismatch keep) as warnings; nothing when
// every mask will be applied.
calls::MaskVerdict CheckMasks(const Signature &signature, const std::vector<Argument> &args,
                              const std::vector<Shape> &pictures, bool keep);
calls::MaskVerdict CheckMasks(const Signature &signature, const std::vector<Argument> &args,
                              const std::vector<host::Picture> &pictures, bool keep);

// "returned no picture" for a call with `args` and `pictures` (one per
// parameter), with the reason where the method's rules tell it.
std::string NoPictureMessage(const Signature &s, const std::vector<Argument> &args,
                             const std::vector<host::Picture> &pictures, const std::string &where);

// The notes on a decoded file: damage let through, 16-bit channels reduced,
// and the reader's own.
void NoteDecoded(Console &console, const std::string &path, const image::Image &image);

// The orientation a picture is shown at but not turned by, as Shape holds it.
int NotTurned(const Globals &globals, const image::Image &image);

// The warning for a picture shown turned (its EXIF orientation) whose places
// the call's masks, fill pictures and points refer to as stored.
void WarnIfTurned(const Call &call, const Globals &globals, const std::string &path,
                  const image::Image &image, Console &console);

}  // namespace tinct::cli
