// Carrying out a method call on files: planning one output per input, then
// the call on each, one file or a batch on several workers.
#pragma once

#include <functional>

#include "call_context.h"

namespace tinct::cli {

// Runs `work(i)` for i in [0, count) on up to `jobs` threads.
void ForEach(size_t count, unsigned jobs, const std::function<void(size_t)> &work);

// A whole method call from the command line, single file or batch. Throws
// UsageError for outputs that cannot be planned.
int RunCall(host::Host &host, const Call &call, const Globals &globals, Console &console);

}  // namespace tinct::cli
