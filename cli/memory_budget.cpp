/*
 * Turns a memory size given as text into bytes, words byte counts for messages, and shares one
 * total among threads. Keep lowers what is available for good, while Take blocks until a share
 * fits and returns a Hold whose destructor gives it back. One mutex guards both counters, and each
 * release wakes the waiting threads.
 */
#include "memory_budget.h"

#include <charconv>
#include <cmath>
#include <string_view>

#include "image/image.h"
#include "text.h"
#include "values.h"

namespace tinct::cli {

uint64_t DefaultMaxMemory() { return image::DefaultMaxMemory(); }

uint64_t ParseMemory(const std::string &text, const std::string &what) {
  std::string t(Trim(text));
  const std::string lower = Lower(t);
  std::string_view number = lower;
  // 2G, 2GB and 2GiB alike.
  if (!number.empty() && number.back() == 'b') number.remove_suffix(1);
  const std::string_view units = "kmgt";
  // The 'i' goes only when a unit letter stands before it: "2gib" has become "2gi" and now becomes
  // "2g", while "2i" stays and is refused below.
  if (number.size() > 1 && number.back() == 'i' &&
      units.find(number[number.size() - 2]) != std::string_view::npos)
    number.remove_suffix(1);
  double unit = 1;
  if (!number.empty()) {
    if (const size_t at = units.find(number.back()); at != std::string_view::npos) {
      // The position in "kmgt" gives the power: 'g' is at 2, so the unit is 1024 to the third.
      unit = std::pow(1024.0, static_cast<double>(at + 1));
      number.remove_suffix(1);
    }
  }
  number = Trim(number);  // "3 MB" too
  double value = 0;
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  // Written as !(value > 0) so that a NaN is refused too.
  if (number.empty() || ec != std::errc() || end != number.data() + number.size() || !(value > 0) ||
      !std::isfinite(value))
    throw UsageError(what + ": '" + text + "' is not an amount of memory (such as 512M or 2G)");
  const double bytes = value * unit;
  // The constant rounds to 2 to the 64th as a double, the first value the cast below could not
  // hold.
  if (bytes >= 18446744073709551615.0)
    throw UsageError(what + ": " + t + " is more than any machine has");
  if (bytes < 1) throw UsageError(what + ": " + t + " is less than a byte");
  return static_cast<uint64_t>(bytes);
}

std::string Megabytes(uint64_t bytes) {
  // Rounded up, 1048577 bytes read "2 MB" and 300000 bytes "293 KB".
  const uint64_t unit = bytes < (uint64_t{1} << 20) ? 1024 : uint64_t{1} << 20;
  return std::to_string(bytes / unit + (bytes % unit ? 1 : 0)) + (unit == 1024 ? " KB" : " MB");
}

MemoryBudget::Hold &MemoryBudget::Hold::operator=(Hold &&other) noexcept {
  if (this != &other) {
    // The old share goes back before it is overwritten, or held_ would never drop by it. Clearing
    // the source's budget stops its destructor from giving the new share back twice.
    if (budget_) budget_->Give(bytes_);
    budget_ = other.budget_;
    bytes_ = other.bytes_;
    other.budget_ = nullptr;
  }
  return *this;
}

MemoryBudget::Hold::~Hold() {
  if (budget_) budget_->Give(bytes_);
}

MemoryBudget::Hold MemoryBudget::Take(uint64_t bytes, bool *fits) {
  std::unique_lock lock(mutex_);
  *fits = bytes <= total_ - kept_;
  if (!*fits) return {};
  // With 100 in total, 20 kept and 50 held, a request for 40 waits, as only 30 are free. The held_
  // == 0 case keeps a thread from waiting when no release is left to wake it.
  freed_.wait(lock, [&] { return held_ == 0 || bytes <= total_ - kept_ - held_; });
  held_ += bytes;
  return Hold(this, bytes);
}

bool MemoryBudget::Keep(uint64_t bytes) {
  std::lock_guard lock(mutex_);
  if (bytes > total_ - kept_) return false;
  kept_ += bytes;
  return true;
}

uint64_t MemoryBudget::available() const {
  std::lock_guard lock(mutex_);
  return total_ - kept_;
}

void MemoryBudget::Give(uint64_t bytes) {
  {
    std::lock_guard lock(mutex_);
    held_ -= bytes;
  }
  // Wakes every waiter, because they ask for different amounts and a single one woken might still
  // not fit.
  freed_.notify_all();
}

}  // namespace tinct::cli
