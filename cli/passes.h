// One input of a call, as one sequence: the pictures other than the main
// one, the mask checks, then strip by strip the main picture's rows, the
// call on them and the result's rows. A picture processed whole is a strip
// of its own height; in strips, each is a few rows, so that a picture of any
// size passes through a few hundred kilobytes. A pass says how its strips
// are read and written; RunPass is the sequence both follow.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "call_context.h"
#include "call_messages.h"
#include "strips.h"

namespace tinct::cli {

// What one input's run is given.
struct InputRun {
  const CallContext &context;
  const std::vector<host::Picture> &shared;    // per parameter: the pictures every input uses
  const std::vector<int> &sharedOrientations;  // per parameter: theirs, as Shape holds it
  // The masks of the picture not read yet (a call on one file), read with it.
  const std::vector<size_t> &deferred;
  const std::string &input;  // the main picture's file; empty when the call has none
  const std::string &output;
  image::Output &file;
  image::Format format;
  size_t unit;           // of the console's progress
  std::string where;     // the input's name before messages in a batch
  image::Image *result;  // receives the picture written, when given
};

class Pass {
 public:
  virtual ~Pass() = default;
  // Reads what must be known before the first strip (the masks read with
  // the picture, and the picture itself when whole) into `pictures` (one per
  // parameter, the shared ones in them), saying its notes; returns the
  // shapes of the pictures the call will see, for the mask checks.
  virtual std::vector<Shape> Prepare(std::vector<host::Picture> &pictures) = 0;
  // Holds the memory the strips take, or throws image::ImageError.
  virtual void Reserve() = 0;
  // The next strip's pictures and arguments; false when no strip is left
  // (or the file has failed and the rest is read for the decoder's verdict).
  virtual bool Next(std::vector<host::Picture> &pictures, std::vector<Argument> &args) = 0;
  // Writes the method's result for the strip Next gave.
  virtual void Write(const host::Picture &result) = 0;
  // Reads and writes what follows the last strip, saying its notes.
  virtual void Finish() = 0;
};

// The whole picture as one strip; `decoder` null when the call has no main
// picture. `why` says why it is not processed in strips.
std::unique_ptr<Pass> WholePass(const InputRun &run, image::Decoder *decoder, std::string why);
// The picture `decoder` has opened, a strip of `rows` rows at a time.
std::unique_ptr<Pass> StripPass(const InputRun &run, image::Decoder &decoder, int32_t rows);

// How the output is written: the options given, and the subsampling of
// calls::OutputSubsampling.
image::WriteOptions OutputOptions(const Globals &globals, image::Format format,
                                  const image::Image &input);

// The sequence: returns kWritten, or kNoPicture when the method returned nil
// or would not apply a mask (said, and nothing written); throws
// image::ImageError.
int RunPass(Pass &pass, const InputRun &run);

}  // namespace tinct::cli
