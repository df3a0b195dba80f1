// Shared pieces of the benchmarks: the host with the plug-in loaded (and the
// linked kernels connected to it), the 4096 x 4096 test pictures, and the
// registry from which the table is printed.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <string>

#include "platform/host/host.h"

namespace tinct::bench {

inline constexpr int32_t kSide = 4096;

host::Host &TheHost();

// Pictures of kSide x kSide that the benchmarks share, made on first use:
// random sources, masks with a mix of black and coloured pixels (or set and
// clear bits), outputs. One-bit sets have no masks.
struct Set {
  host::Picture src, dst, fill, mask24, mask32, mask1;
};
const Set &Pictures(int32_t depth);
size_t Bytes(const host::Picture &p);

// Registers a timed operation under `name`, counting `bytes` read and
// written by each call.
void Add(const std::string &name, size_t bytes, std::function<void()> op);

// One line of the table. Empty names leave a column blank.
struct Line {
  std::string method, variant;
  std::string bench;        // the measurement itself; empty while pending
  std::string memcpyBench;  // memcpy of the same picture
  std::string peer, peerBench;
  std::string kernelBench;  // for whole calls: the kernel alone
};
void AddLine(Line line);

void RegisterKernelBenchmarks();
void RegisterHostBenchmarks();
void RegisterPeerBenchmarks();

}  // namespace tinct::bench
