// One method call on each of its inputs: the pictures every input shares,
// read once, and each input run through its pass (see passes.h).
#pragma once

#include <string>
#include <vector>

#include "call_context.h"

namespace tinct::cli {

class CallRunner {
 public:
  // Reads the pictures of the call that are the same for every input.
  // Throws image::ImageError when one cannot be read or made.
  CallRunner(host::Host &host, const Call &call, const Globals &globals, Console &console);

  // Runs the call with input `input` (ignored when the call has none) and
  // writes `output`; progress goes to `unit` of the console. Reports its
  // failures itself and returns the exit code; `result`, when given,
  // receives the picture written.
  int run(size_t input, const std::string &output, image::Format format, size_t unit,
          image::Image *result = nullptr);
  // From now on the outputs written are handed to `batch` to be made
  // lasting together, not one by one.
  void CommitTogether(image::OutputBatch &batch) { batch_ = &batch; }

 private:
  int RunInput(size_t input, const std::string &output, image::Output &file, image::Format format,
               size_t unit, const std::string &where, image::Image *result);

  MemoryBudget budget_;
  CallContext context_;
  std::vector<host::Picture> shared_;  // per parameter
  std::vector<int> orientations_;      // of shared_, as Shape holds them
  std::vector<size_t> deferred_;       // parameters read with the main picture
  image::OutputBatch *batch_ = nullptr;
};

}  // namespace tinct::cli
