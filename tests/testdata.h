// Finding the shared test data, which lies outside the repository.
#pragma once

#include <filesystem>
#include <string>

namespace tinct::test {

// The first of a colon-separated list of directories that holds `sub`, or
// empty when none does.
inline std::string FindTestdata(const std::string &candidates, const std::string &sub) {
  for (size_t start = 0; start <= candidates.size();) {
    size_t end = candidates.find(':', start);
    if (end == std::string::npos) end = candidates.size();
    const std::string candidate = candidates.substr(start, end - start);
    start = end + 1;
    if (candidate.empty()) continue;
    const std::filesystem::path dir = std::filesystem::path(candidate) / sub;
    if (std::filesystem::is_directory(dir)) return dir.string();
  }
  return {};
}

}  // namespace tinct::test
