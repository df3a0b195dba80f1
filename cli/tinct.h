// The tinct command: loads the plug-in through the host and carries out the
// command line; returns the exit status.
#pragma once

#include <string>
#include <vector>

namespace tinct::cli {

// `program` is how the command was started (argv[0]); `args` what followed.
int Main(const std::string &program, const std::vector<std::string> &args);

}  // namespace tinct::cli
