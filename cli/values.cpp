/*
 * Turns option text into checked numbers, and formats versions and depth lists as text. The
 * numeric parsers trim white space, read with std::from_chars, which ignores the locale, and
 * demand that the whole text was consumed. ParsePoint builds on ParseInteger and ParseBits on
 * ParseCount, so their errors carry the same wording.
 */
#include "values.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <limits>

#include "calls/method_notes.h"
#include "text.h"

namespace tinct::cli {
namespace {

// ParseBits takes its range from the first and last entries, so these must stay in ascending
// order.
constexpr const auto &kDepths = calls::kHostDepths;

}  // namespace

int32_t ParseInteger(const std::string &text, const std::string &what) {
  std::string_view t = Trim(text);
  // std::from_chars takes a minus sign but refuses a plus.
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  int64_t value = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
  const bool whole = !t.empty() && end == t.data() + t.size();
  if (!whole || ec == std::errc::invalid_argument)
    throw UsageError(what + ": '" + text + "' is not an integer");
  // Parsing in 64 bits lets 3000000000 arrive intact and fail here; a 20-digit number overflows
  // even that and sets ec instead.
  if (ec == std::errc::result_out_of_range || value < std::numeric_limits<int32_t>::min() ||
      value > std::numeric_limits<int32_t>::max())
    throw UsageError(what + ": " + std::string(Trim(text)) + " is out of the 32-bit range");
  return static_cast<int32_t>(value);
}

double ParseDouble(const std::string &text, const std::string &what) {
  std::string_view t = Trim(text);
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  double value = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
  // std::from_chars reads "inf" and "nan" as numbers, so isfinite refuses them. An overflow such
  // as 1e999 leaves value at 0 and goes on to the range message below.
  if (t.empty() || ec == std::errc::invalid_argument || end != t.data() + t.size() ||
      !std::isfinite(value))
    throw UsageError(what + ": '" + text + "' is not a number");
  if (ec == std::errc::result_out_of_range)
    throw UsageError(what + ": " + std::string(Trim(text)) + " is out of range");
  return value;
}

// Exactly one comma is allowed; spaces around either number are trimmed by ParseInteger.
void ParsePoint(const std::string &text, const std::string &what, int32_t *x, int32_t *y) {
  const size_t comma = text.find(',');
  if (comma == std::string::npos || text.find(',', comma + 1) != std::string::npos)
    throw UsageError(what + ": '" + text + "' is not X,Y");
  *x = ParseInteger(text.substr(0, comma), what + " X");
  *y = ParseInteger(text.substr(comma + 1), what + " Y");
}

uint64_t ParseCount(const std::string &text, const std::string &what, uint64_t least,
                    uint64_t most) {
  const std::string_view t = Trim(text);
  uint64_t value = 0;
  // An unsigned target makes "-5" fail as not a whole number, and "+5" fails too, since no plus is
  // stripped here.
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
  if (t.empty() || ec == std::errc::invalid_argument || end != t.data() + t.size())
    throw UsageError(what + ": '" + text + "' is not a whole number");
  if (ec == std::errc::result_out_of_range || value < least || value > most)
    throw UsageError(what + ": " + text + " is out of range (" + std::to_string(least) + " to " +
                     std::to_string(most) + ")");
  return value;
}

int ParseBits(const std::string &text, const std::string &what) {
  const auto bits = static_cast<int>(ParseCount(text, what, kDepths[0], std::end(kDepths)[-1]));
  // The range alone would let through numbers that lie between two depths.
  if (std::find(std::begin(kDepths), std::end(kDepths), bits) == std::end(kDepths))
    throw UsageError(what + ": " + text + " is not a depth (" + DepthChoices() + ")");
  return bits;
}

std::string VersionText(double version) {
  char text[32];
  const auto [end, ec] = std::to_chars(text, text + sizeof text, version);
  std::string out(text, ec == std::errc() ? end : text);
  // An exponent form is left alone, since ".0" after it would not read as a number.
  if (out.find_first_of(".e") == std::string::npos) out += ".0";
  return out;
}

std::string DepthChoices() { return calls::Choices({std::begin(kDepths), std::end(kDepths)}); }

}  // namespace tinct::cli
