// Carrying out a method call on files: loading the pictures, warning about
// masks the method will not apply, calling through the host, writing the
// result; one file or a batch on several workers.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "call_messages.h"
#include "command_line.h"
#include "console.h"
#include "memory_budget.h"

namespace tinct::cli {

enum ExitCode { kWritten = 0, kNoPicture = 1, kUsage = 2, kFileError = 3 };

// How the output is written: the options given, and the subsampling of
// OutputSubsampling.
image::WriteOptions OutputOptions(const Globals &globals, image::Format format,
                                  const image::Image &input);

// The pictures of one call that are the same for every input, loaded once.
class CallRunner {
 public:
  // Throws image::ImageError when a shared picture cannot be read or made.
  CallRunner(host::Host &host, const Call &call, const Globals &globals, Console &console);

  // Runs the call with input `input` (ignored when the call has none) and
  // writes `output`; progress goes to `unit` of the console. Reports its
  // failures itself and returns the exit code; `result`, when given,
  // receives the picture written.
  int run(size_t input, const std::string &output, image::Format format, size_t unit,
          image::Image *result = nullptr);

 private:
  host::Host &host_;
  const Call &call_;
  const Globals &globals_;
  Console &console_;
  // A picture of the call other than the main one, read whole, its memory
  // kept for the call.
  host::Picture LoadShared(size_t param, image::Image &image);

  MemoryBudget budget_;
  std::vector<host::Picture> shared_;  // per parameter
  std::vector<size_t> deferred_;       // parameters read with the main picture
};

// Runs `work(i)` for i in [0, count) on up to `jobs` threads.
void ForEach(size_t count, unsigned jobs, const std::function<void(size_t)> &work);

// A whole method call from the command line, single file or batch. Throws
// UsageError for outputs that cannot be planned.
int RunCall(host::Host &host, const Call &call, const Globals &globals, Console &console);

}  // namespace tinct::cli
