// The arguments of one method call as a front end gathers them, and what
// the call is passed: host values, the depth each picture is made at, and
// the masks a picture's transparency stands in for.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "image/image.h"
#include "platform/host/host.h"
#include "reasons.h"
#include "signature.h"

namespace tinct::calls {

struct Argument {
  enum Kind { Nil, Picture, Point, Integer, Double, Progress } kind = Nil;
  // Picture: the file the command reads it from (the main picture's is set
  // per input); empty for pixels handed over in memory.
  std::string file;
  int bits = 0;  // Picture: the depth it is made at
  int32_t x = 0, y = 0;
  int32_t integer = 0;
  double real = 0;
};

// The depth a picture parameter is made at: its own when asked for, else
// one bit for a mask that is applied only at one bit, else the depth asked
// for every picture, else one bit for pixels of two levels (`oneBitPixels`)
// that a one-bit picture serves, else 32 bits.
int PictureDepth(const Signature &signature, size_t param, std::optional<int> own,
                 std::optional<int> every, bool oneBitPixels = false);

// Whether the call's result has no colour for sure: a method that makes grey
// (MethodNote::makesGrey) with no mask given, which would bring the source's
// colours back. Written grey then, as a grey input's colourless result is.
bool MakesGrey(const Signature &signature, const std::vector<Argument> &args);

// A mask a picture's transparency stands in for: left nil, of a picture
// laid over the main one (Blend's fill picture) that lets anything through.
// Fills `pictures` (one per parameter) for each, from `images` (one per
// parameter: the picture's size and alpha, null where unknown). Returns the
// picture whose mask the host cannot hold, or -1.
int MasksFromTransparency(host::Host &host, const Signature &signature,
                          const std::vector<Argument> &args,
                          const std::vector<const image::Image *> &images,
                          std::vector<host::Picture> &pictures);

// The host values of a call's arguments: `pictures` for its pictures (one
// per parameter; a nil argument whose picture is set passes that picture,
// the mask of MasksFromTransparency), Points and progress handlers made into
// objects that `objects` keeps alive; each OnProgress call goes to
// `onProgress` with the parameter of its handler.
using ProgressSink = std::function<void(size_t param, int32_t value, int32_t total)>;
std::vector<host::Value> ArgumentValues(host::Host &host, const std::vector<Argument> &args,
                                        const std::vector<host::Picture> &pictures,
                                        std::vector<host::Object> &objects,
                                        const ProgressSink &onProgress);

// What a call passed, for the reason it returned nil: each argument named
// by `names` (one per parameter).
std::vector<ArgumentDescription> Described(const std::vector<Argument> &args,
                                           const std::vector<host::Picture> &pictures,
                                           const std::vector<std::string> &names);

}  // namespace tinct::calls
