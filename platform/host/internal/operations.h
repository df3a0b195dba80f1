// The operations the resolver hands the plug-in by name (operations.cpp).
#pragma once

#include "abi/plugin_abi.h"

namespace tinct::host {

// The resolver that plug-ins are started with: the operation of that name,
// with every request recorded; null for a name it does not know, a withheld
// name, or when no Host is alive.
void *Resolve(const char *name);

// REALLockObject and REALUnlockObject, through which the host's own handles
// count their references too.
void LockObject(REALobjectStruct *object);
void UnlockObject(REALobjectStruct *object);

}  // namespace tinct::host
