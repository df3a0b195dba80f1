// The registered methods and their signatures, derived once: the plug-in
// registers nothing after it is loaded, so no call needs to look for its
// method or derive its signature again.
#pragma once

#include <string_view>

#include "calls/signature.h"
#include "platform/host/host.h"

namespace tinct::python {

// The method registered under `name` (any case) and its signature; null for none.
const calls::Signature *KnownMethod(host::Host &host, std::string_view name);

// The signature of a registered method.
const calls::Signature &SignatureFor(host::Host &host, const host::Method &method);

}  // namespace tinct::python
