#include "reasons.h"

#include <charconv>
#include <optional>
#include <string_view>
#include <utility>

namespace tinct::python {
namespace {

// The range at the start of a parameter's help text, "LOW to HIGH: ...".
std::optional<std::pair<int64_t, int64_t>> RangeOf(std::string_view text) {
  const auto number = [&](int64_t *value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *value);
    if (error != std::errc()) return false;
    text.remove_prefix(static_cast<size_t>(end - text.data()));
    return true;
  };
  const auto literal = [&](std::string_view word) {
    if (text.substr(0, word.size()) != word) return false;
    text.remove_prefix(word.size());
    return true;
  };
  int64_t low = 0, high = 0;
  if (number(&low) && literal(" to ") && number(&high) && literal(":")) return std::pair{low, high};
  return std::nullopt;
}

}  // namespace

std::string NoPictureReason(const cli::Signature &signature, const std::vector<std::string> &names,
                            const std::vector<CallArg> &args, const std::vector<host::Picture> &pictures) {
  std::vector<std::string> reasons;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i].kind != cli::ParamKind::Integer) continue;
    const auto range = RangeOf(cli::ParamText(signature.note, signature.params[i].name));
    const int64_t v = args[i].integer;
    if (range && (v < range->first || v > range->second))
      reasons.push_back(names[i] + " " + std::to_string(v) + " is outside " + std::to_string(range->first) +
                        " to " + std::to_string(range->second));
  }
  // Pictures that are not masks: what the method works on.
  std::vector<size_t> worked;
  for (size_t i = 0; i < args.size(); ++i)
    if (signature.params[i].kind == cli::ParamKind::Picture && signature.params[i].serves < 0) {
      if (args[i].nil)
        reasons.push_back(names[i] + " is None");
      else
        worked.push_back(i);
    }
  for (size_t k = 1; k < worked.size(); ++k) {
    const host::Picture &a = pictures[worked[0]], &b = pictures[worked[k]];
    if (a.depth() != b.depth())
      reasons.push_back(names[worked[0]] + " is " + std::to_string(a.depth()) + "-bit and " +
                        names[worked[k]] + " " + std::to_string(b.depth()) + "-bit");
  }
  std::string out;
  for (const std::string &r : reasons) out += (out.empty() ? "" : "; ") + r;
  return out;
}

}  // namespace tinct::python
