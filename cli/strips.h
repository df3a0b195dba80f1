// Method calls a strip of rows at a time: the main picture decoded a few
// rows at a time, each strip a host picture of its own, the method called on
// it with the matching strip of each mask, and the result encoded before the
// next strip is decoded, so that a picture of any size passes through a few
// hundred kilobytes. Only where every output byte is the same as one call on
// the whole picture gives; everything else is called whole.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "command_line.h"
#include "console.h"
#include "memory_budget.h"

namespace tinct::cli {

struct StripPlan {
  int32_t rows = 0;  // of each strip (the last may have one more); 0: one call on the whole picture
  std::string whole;  // why the picture is processed whole, for messages
};

// How to call `call` on the picture `decoder` has opened, written as
// `format`. `whole`: the caller needs the whole result.
StripPlan PlanStrips(const Call &call, const Globals &globals, const image::Decoder &decoder,
                     image::Format format, bool whole);

// Where TINCT_STRIP_ROWS is set (tests), says on standard error how the
// file is processed: in strips of how many rows, or whole and why.
void NotePlan(Console &console, const std::string &input, const StripPlan &plan);

// What a call on the whole picture takes, about: the picture at 32 bits and
// at `bits`, the result, and what the decoder holds.
uint64_t WholeBytes(const image::Decoder &decoder, int bits);

// What one call of a batch shares between its strips.
struct StripCall {
  host::Host &host;
  const Call &call;
  const Globals &globals;
  Console &console;
  const std::vector<host::Picture> &shared;  // per parameter: the pictures every file uses
  // The masks of the picture not read yet (a call on one file), read a band
  // at a time beside it, or whole by `loadWhole` where they cannot be.
  const std::vector<size_t> &deferred;
  std::function<host::Picture(size_t param)> loadWhole;
  const std::string &input;   // the main picture's file
  const std::string &output;  // the output's path
  size_t unit;                // of the console's progress
  std::string where;          // the input's name before messages in a batch
};

// Runs the call on the picture `decoder` has opened, a strip of
// `plan.rows` rows at a time, into `output`, within `budget`. Returns
// kWritten, or kNoPicture when the method returned nil (said, and nothing
// written); throws image::ImageError.
int RunStrips(const StripCall &c, image::Decoder &decoder, const StripPlan &plan,
              image::Output &output, image::Format format, MemoryBudget &budget);

}  // namespace tinct::cli
