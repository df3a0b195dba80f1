// Start-up state the plug-in derives from the host's version.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>

#include "abi/plugin_abi.h"

namespace tinct {

// Byte offset inside a host object of its first property (a Point's x; y
// follows 4 bytes later). Written once at start-up.
extern std::atomic<int32_t> gClassOffset;

// Start-up: reads the host's version and, from 4.0 on, resolves the object
// routines, sets gClassOffset, registers IProgressHandler where the host
// lacks it and registers `methods` in order.
void PluginEntry(std::span<REALmethodDefinition> methods);

}  // namespace tinct
