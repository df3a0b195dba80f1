// Start-up state the plug-in derives from the host's version.
#pragma once

#include <atomic>
#include <cstdint>

namespace tinct {

// Byte offset inside a host object of its first property (a Point's x; y
// follows 4 bytes later). Written once at start-up.
extern std::atomic<int32_t> gClassOffset;

void PluginEntry();

}  // namespace tinct
