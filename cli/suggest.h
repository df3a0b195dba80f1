// Suggestions for a misspelt name: the known names closest to it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tinct::cli {

// The candidates within a few edits of `typed` (letters swapped, added,
// dropped or changed; case and leading dashes ignored), or that start with
// it, closest first.
std::vector<std::string> Closest(std::string_view typed,
                                 const std::vector<std::string> &candidates);

// " (did you mean X?)", " (did you mean X or Y?)", or empty when nothing is close.
std::string DidYouMean(std::string_view typed, const std::vector<std::string> &candidates);

}  // namespace tinct::cli
