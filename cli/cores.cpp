/*
 * Counts the usable cores and splits them between files at once and threads per file, keeping
 * their product within the cores unless -j or --threads asks for more.
 */
#include "cores.h"

#include <sched.h>

#include <algorithm>
#include <thread>

namespace tinct::cli {

unsigned Cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0)
    return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
  return std::max(1u, std::thread::hardware_concurrency());
}

CoreShare ShareCores(const Globals &globals, size_t files, unsigned cores) {
  const auto most = static_cast<unsigned>(std::clamp<size_t>(files, 1, 1024));
  if (globals.jobs && globals.threads) return {std::min(globals.jobs, most), globals.threads};
  // With enough files, 8 cores at 3 threads each give 2 files at once; more threads than cores
  // still give 1.
  if (globals.threads) return {std::clamp(cores / globals.threads, 1u, most), globals.threads};
  const unsigned jobs = globals.jobs ? std::min(globals.jobs, most) : std::min(cores, most);
  return {jobs, std::max(1u, cores / jobs)};
}

}  // namespace tinct::cli
