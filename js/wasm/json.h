// The registered methods as JSON, for the JavaScript side to make its
// functions, checks and the playground's fields from: each declaration as
// the host parsed it, with the method's rules from calls/.
#pragma once

#include <string>

#include "platform/host/host.h"

namespace tinct::wasm {

std::string DescribeMethods(const host::Host &host);

}  // namespace tinct::wasm
