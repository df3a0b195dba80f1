// What every input of one method call shares while it runs: the host, the
// call, the options, the console and the memory the call may take.
#pragma once

#include "command_line.h"
#include "console.h"
#include "memory_budget.h"

namespace tinct::cli {

enum ExitCode { kWritten = 0, kNoPicture = 1, kUsage = 2, kFileError = 3 };

struct CallContext {
  host::Host &host;
  const Call &call;
  const Globals &globals;
  Console &console;
  MemoryBudget &budget;
};

// How the decoders read every file of the call.
inline image::ReadLimits LimitsOf(const Globals &globals) {
  return {.maxPixels = globals.maxPixels,
          .maxMemory = globals.maxMemory,
          .failOn = globals.failOn,
          .toSrgb = globals.toSrgb};
}

}  // namespace tinct::cli
