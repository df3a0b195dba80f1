// tinct demo: every registered method on the built-in test picture, each
// result written and all of them on one captioned contact sheet.
#pragma once

#include <string>

#include "cli/command_line.h"
#include "cli/console.h"

namespace tinct::cli::demo {

int RunDemo(host::Host &host, const std::string &dir, const Globals &globals, Console &console);

}  // namespace tinct::cli::demo
