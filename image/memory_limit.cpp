// The memory a decoding may take: what the machine can spare by default,
// and the refusal of a file whose header asks for more.
#include <unistd.h>

#include <fstream>
#include <string_view>

#include "codec.h"

namespace tinct::image {
namespace {

// A "Name:   value kB" line of /proc/meminfo, in bytes; 0 when missing.
uint64_t MemInfo(std::string_view name) {
  std::ifstream in("/proc/meminfo");
  for (std::string line; std::getline(in, line);)
    if (line.size() > name.size() && line.compare(0, name.size(), name) == 0 &&
        line[name.size()] == ':')
      return std::stoull(line.substr(name.size() + 1)) * 1024;
  return 0;
}

// What the control group still lets the process have, or 0 when it sets no limit.
uint64_t GroupRoom() {
  std::ifstream maxFile("/sys/fs/cgroup/memory.max"), currentFile("/sys/fs/cgroup/memory.current");
  std::string max, current;
  if (!(maxFile >> max) || max == "max" || !(currentFile >> current)) return 0;
  const uint64_t limit = std::stoull(max), used = std::stoull(current);
  return limit > used ? limit - used : 1;
}

}  // namespace

uint64_t DefaultMaxMemory() {
  uint64_t room = 0;
  try {
    room = MemInfo("MemAvailable");
    const uint64_t group = GroupRoom();
    if (group && (!room || group < room)) room = group;
  } catch (const std::exception &) {
  }
  if (!room) {
    const long pages = sysconf(_SC_PHYS_PAGES), size = sysconf(_SC_PAGESIZE);
    room = pages > 0 && size > 0 ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(size)
                                 : uint64_t{1} << 31;
  }
  return room / 2;
}

namespace detail {

std::string Megabytes(double bytes) {
  const double unit = bytes < 1 << 20 ? 1024 : 1 << 20;
  const double count = bytes / unit;
  // A header's fields multiply past any integer: say so rather than wrap.
  if (!(count < 1e15)) return "more than any machine has";
  const auto whole = static_cast<uint64_t>(count);
  return std::to_string(whole + (static_cast<double>(whole) < count ? 1 : 0)) +
         (unit == 1024 ? " KB" : " MB");
}

void CheckMemory(const std::string &path, double bytes, const ReadLimits &limits,
                 const std::string &what) {
  // In floating point, so that the sum of a hostile header's products
  // cannot wrap below the limit.
  if (bytes <= static_cast<double>(limits.maxMemory)) return;
  Fail(path, what + " needs about " + Megabytes(bytes) + ", more than the memory limit of " +
                 Megabytes(static_cast<double>(limits.maxMemory)));
}

}  // namespace detail
}  // namespace tinct::image
