// One input of a call, as one sequence: the pictures other than the main
// one, the mask checks, then strip by strip the main picture's rows, the
// call on them and the result's rows. A picture processed whole is a strip
// of its own height; in strips, each is a few rows, so that a picture of any
// size passes through a few hundred kilobytes. A pass says how its strips
// are read and written; RunPass is the sequence both follow, on one thread
// or, with several, reading, calling and writing strips at once.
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
  unsigned threads;      // the input's share of the cores
};

// One strip on its way through a pass: what the method is called with and
// what its result is written with. A strip is used again once written, so
// the buffer its rows were decoded into last time may take the next rows.
struct Strip {
  std::vector<host::Picture> pictures;  // per parameter
  std::vector<Argument> args;
  int32_t top = 0, rows = 0;   // of the whole picture
  std::vector<uint8_t> alpha;  // the rows' transparency, for the output
  host::Picture decoded;       // kept while the strips are as high
  host::Picture result;        // the method's
};

class Pass {
 public:
  virtual ~Pass() = default;
  // Reads what must be known before the first strip (the masks read with
  // the picture, and the picture itself when whole) into `pictures` (one per
  // parameter, the shared ones in them), saying its notes; returns the
  // shapes of the pictures the call will see, for the mask checks.
  virtual std::vector<Shape> Prepare(std::vector<host::Picture> &pictures) = 0;
  // Whether there may be more than one strip, so that reading, calling and
  // writing strips at once gains something.
  virtual bool InStrips() const = 0;
  // Holds the memory that `inFlight` strips at once take, or throws
  // image::ImageError; returns the strips that may be in flight, fewer
  // (one) where that many would not fit in --max-memory.
  virtual size_t Reserve(size_t inFlight) = 0;
  // Fills `strip` with the next strip's pictures and arguments; false when
  // no strip is left (or the file has failed and the rest is read for the
  // decoder's verdict). Strips are asked for in order, on one thread.
  virtual bool Next(Strip &strip) = 0;
  // Writes the method's result for a strip Next gave, in Next's order, on
  // one thread (which may be another than Next's).
  virtual void Write(Strip &strip) = 0;
  // Reads and writes what follows the last strip, saying its notes.
  virtual void Finish() = 0;
};

// The whole picture as one strip; `decoder` null when the call has no main
// picture. `why` says why it is not processed in strips.
std::unique_ptr<Pass> WholePass(const InputRun &run, image::Decoder *decoder, std::string why);
// The picture `decoder` has opened, a strip of `rows` rows at a time.
std::unique_ptr<Pass> StripPass(const InputRun &run, image::Decoder &decoder, int32_t rows);

// How the output is written: the options given, the subsampling of
// calls::OutputSubsampling, and the threads the encoder takes (PNG's and
// TIFF's deflate, JPEG's bands).
image::WriteOptions OutputOptions(const InputRun &run, const image::Image &input,
                                  unsigned deflateThreads);
// Those of an input's `threads`: where strips are `overlapped` (read and
// called on threads of their own) all but those two, since the writer's
// thread waits for the encoder.
unsigned DeflateThreads(unsigned threads, bool overlapped);

// The sequence: returns kWritten, or kNoPicture when the method returned nil
// or would not apply a mask (said, and nothing written); throws
// image::ImageError. With more than one thread, a pass in strips reads,
// calls and writes on a thread each, a few strips in flight between them
// (see strip_pipeline.h).
int RunPass(Pass &pass, const InputRun &run);

}  // namespace tinct::cli
