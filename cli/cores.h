// How many threads a call takes: the cores the process may run on, shared
// among the files of a batch that run at once.
#pragma once

#include <cstddef>

#include "command_line.h"

namespace tinct::cli {

// The cores the process may run on (its affinity mask), at least 1.
unsigned Cores();

struct CoreShare {
  unsigned jobs;     // files at once
  unsigned threads;  // for each file
};

// For `files` files on `cores` cores: what -j and --threads give, and where
// one is not given, what keeps the files at once times the threads of each
// within the cores. Neither given: as many files at once as there are cores
// (or files), the cores shared out among them.
CoreShare ShareCores(const Globals &globals, size_t files, unsigned cores);

}  // namespace tinct::cli
