// Why a method most likely returned no picture.
#pragma once

#include <string>
#include <vector>

#include "call.h"

namespace tinct::python {

// The reasons that the arguments of a call that returned nil let one name,
// joined by "; ", each naming parameters by `names`; empty when none. The
// command's rules (cli/reasons.h) decide; this only tells them what the call
// passed. The one place where a reason is attached to a nil.
std::string NoPictureReason(const calls::Signature &signature,
                            const std::vector<std::string> &names, const std::vector<CallArg> &args,
                            const std::vector<host::Picture> &pictures);

}  // namespace tinct::python
