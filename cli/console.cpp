/*
 * Shares standard error between a progress bar, notes and errors that may come from several
 * threads, and writes the OnProgress log. Each unit of work has a fraction from 0 to 1, and the
 * bar shows their mean. The public calls take the mutex, directly or through Say, while Draw and
 * Log expect it to be held already; std::mutex is not recursive, so neither may lock it again. A
 * run goes from start through report and finish to done.
 */
#include "console.h"

#include <algorithm>
#include <cerrno>

namespace tinct::cli {
namespace {
constexpr int kBarWidth = 30;
// A terminal is redrawn at most this often, however fast the rows come.
constexpr auto kDrawInterval = std::chrono::milliseconds(100);
}  // namespace

Console::Console(bool quiet, bool bar, std::FILE *log)
    : quiet_(quiet), bar_(bar && !quiet), log_(log) {}

void Console::start(size_t units, std::vector<std::string> labels) {
  std::lock_guard lock(mutex_);
  fractions_.assign(units, 0.0);
  labels_ = std::move(labels);
  finished_ = 0;
  Draw(true);
}

void Console::report(size_t unit, int32_t value, int32_t total) {
  std::lock_guard lock(mutex_);
  // Logging comes before the checks below, so a call with a zero total or an unknown unit is still
  // recorded.
  if (log_) {
    if (unit < labels_.size())
      Log(std::fprintf(log_, "%d %d %s\n", value, total, labels_[unit].c_str()));
    else
      Log(std::fprintf(log_, "%d %d\n", value, total));
  }
  if (unit >= fractions_.size() || total <= 0) return;
  // Kept monotonic: a method may report against a smaller total first.
  const double f = std::clamp(static_cast<double>(value) / total, 0.0, 1.0);
  fractions_[unit] = std::max(fractions_[unit], f);
  Draw(false);
}

void Console::finish(size_t unit) {
  std::lock_guard lock(mutex_);
  if (unit < fractions_.size()) fractions_[unit] = 1.0;
  ++finished_;
  Draw(false);
}

void Console::done() {
  std::lock_guard lock(mutex_);
  std::fill(fractions_.begin(), fractions_.end(), 1.0);
  finished_ = fractions_.size();
  Draw(true);
  // Only a bar that is on the screen needs its line ended.
  if (bar_ && drawn_) std::fputc('\n', stderr);
  drawn_ = false;
  if (log_) Log(std::fflush(log_));
}

void Console::Log(int result) {
  // Only the first failure is kept, since later ones may just follow from it. EIO stands in when
  // errno is 0, because 0 means no error to callers of logError.
  if (result < 0 && !logError_) logError_ = errno ? errno : EIO;
}

int Console::logError() {
  std::lock_guard lock(mutex_);
  return logError_;
}

void Console::Draw(bool force) {
  if (!bar_) return;
  const auto now = std::chrono::steady_clock::now();
  if (!force && now - lastDraw_ < kDrawInterval) return;
  lastDraw_ = now;
  double sum = 0;
  for (double f : fractions_) sum += f;
  // With no units the bar counts as full, which also avoids dividing by zero. With four units, one
  // finished and one half done, the mean is 1.5 / 4 = 0.375: 11 of the 30 cells and 37%.
  const double whole = fractions_.empty() ? 1.0 : sum / static_cast<double>(fractions_.size());
  const int filled = static_cast<int>(whole * kBarWidth);
  std::string line = "\r[" + std::string(static_cast<size_t>(filled), '#') +
                     std::string(static_cast<size_t>(kBarWidth - filled), ' ') + "] ";
  char percent[8];
  std::snprintf(percent, sizeof percent, "%3d%%", static_cast<int>(whole * 100));
  line += percent;
  if (fractions_.size() > 1)
    line += "  " + std::to_string(finished_) + "/" + std::to_string(fractions_.size());
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
  drawn_ = true;
}

void Console::Say(const std::string &line) {
  std::lock_guard lock(mutex_);
  // Blanks 50 columns, so that a short message leaves no remains of the bar behind it. The bar and
  // percentage take 37 of them, and the rest is for the count.
  if (drawn_) std::fprintf(stderr, "\r%*s\r", kBarWidth + 20, "");
  std::fprintf(stderr, "%s\n", line.c_str());
  if (drawn_) {
    drawn_ = false;
    // Forced, because the drawing interval has probably not passed yet and the bar would otherwise
    // stay wiped.
    Draw(true);
  }
}

void Console::note(const std::string &line) {
  if (!quiet_) Say(line);
}

void Console::error(const std::string &line) { Say(line); }

}  // namespace tinct::cli
