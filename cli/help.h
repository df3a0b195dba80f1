// The texts of tinct --help, tinct list and tinct help METHOD, derived from
// what the plug-in registered.
#pragma once

#include <string>
#include <vector>

#include "platform/host/host.h"

namespace tinct::cli {

std::string GeneralHelp(const std::vector<host::Method> *methods);
std::string MethodList(const std::vector<host::Method> &methods);
std::string MethodHelp(const host::Method &method);

}  // namespace tinct::cli
