/*
 * Ranks known names by how few edits separate them from what was typed, and words the best ones as
 * a question in brackets. Closest compares names without dashes or case, scores each candidate
 * through Distance, sorts by score and keeps the first few; DidYouMean only joins them into text.
 */
#include "suggest.h"

#include <algorithm>

#include "text.h"

namespace tinct::cli {
namespace {

std::string Bare(std::string_view name) {
  while (!name.empty() && name.front() == '-') name.remove_prefix(1);
  return Lower(name);
}

// Edits to turn `a` into `b`, a swap of two neighbours counting as one.
size_t Distance(const std::string &a, const std::string &b) {
  // d[i][j] is the cost of turning the first i letters of a into the first j of b, so row and
  // column 0 are pure insertions and deletions.
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i)
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
      // For "ab" and "ba" this gives d[0][0] + 1 = 1, where changes alone would cost 2.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[a.size()][b.size()];
}

constexpr size_t kMostShown = 3;

}  // namespace

std::vector<std::string> Closest(std::string_view typed,
                                 const std::vector<std::string> &candidates) {
  const std::string t = Bare(typed);
  if (t.empty()) return {};
  // Longer names may be further off: one edit in five letters, at least one.
  const size_t allowed = 1 + t.size() / 5;
  std::vector<std::pair<size_t, std::string>> near;
  for (const std::string &c : candidates) {
    if (c == typed) continue;
    const std::string b = Bare(c);
    const size_t d = Distance(t, b);
    // The second test rejects matches that share nothing with the typed text: "x" allows one edit,
    // which would otherwise match every one-letter name.
    if (d <= allowed && d < t.size())
      near.emplace_back(d, c);
    else if (t.size() >= 2 && b.rfind(t, 0) == 0)
      near.emplace_back(allowed + b.size(),
                        c);  // the start of a longer name: after the near misses, shortest first
  }
  // Stable, so candidates with equal scores keep the caller's order.
  std::stable_sort(near.begin(), near.end(),
                   [](const auto &a, const auto &b) { return a.first < b.first; });
  std::vector<std::string> out;
  for (const auto &[d, c] : near)
    if (out.size() < kMostShown && std::find(out.begin(), out.end(), c) == out.end())
      out.push_back(c);
  return out;
}

std::string DidYouMean(std::string_view typed, const std::vector<std::string> &candidates) {
  const std::vector<std::string> close = Closest(typed, candidates);
  if (close.empty()) return {};
  std::string out = " (did you mean ";
  for (size_t i = 0; i < close.size(); ++i)
    out += (i == 0 ? "" : i + 1 == close.size() ? " or " : ", ") + close[i];
  return out + "?)";
}

}  // namespace tinct::cli
