// A host's state, in the rooms its files share: the object and picture store,
// the registry of what the plug-in registered, and the accounting. The
// resolver's operations take no context, so they reach the live host's state
// through LiveState().
#pragma once

#include "accounting.h"
#include "platform/host/host.h"
#include "registry.h"
#include "store.h"

namespace tinct::host {

struct HostState {
  HostState(Host *host, const Options &hostOptions)
      : owner(host), options(hostOptions), store(options), registry(options.version) {}

  Host *const owner;
  const Options options;
  void *library = nullptr;  // the loaded plug-in
  Store store;
  Registry registry;
  Accounting accounting;
};

// The state of the live Host; null when there is none.
HostState *LiveState();

}  // namespace tinct::host
