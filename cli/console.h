// What the command says while it works: a progress bar over one or more
// units of work (files, or the demo's calls), the OnProgress log, notes that
// --quiet silences and errors that it does not. Safe to use from workers.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace tinct::cli {

class Console {
 public:
  // `bar`: draw a progress bar on standard error; `log`: where each
  // OnProgress call goes as "value total", or null.
  Console(bool quiet, bool bar, std::FILE *log);

  // `labels`, when given, name the units at the end of their log lines.
  void start(size_t units, std::vector<std::string> labels = {});
  // One OnProgress call of the unit's method.
  void report(size_t unit, int32_t value, int32_t total);
  // The unit is done, whether or not it succeeded.
  void finish(size_t unit);
  // Draws the bar at 100% and ends its line.
  void done();

  void note(const std::string &line);   // unless --quiet
  void error(const std::string &line);  // always

  // The errno of the log's first failed write or flush, or 0.
  int logError();

 private:
  void Draw(bool force);  // with mutex_ held
  void Say(const std::string &line);
  void Log(int result);  // with mutex_ held: the result of a write to log_

  const bool quiet_;
  const bool bar_;
  std::FILE *const log_;
  std::mutex mutex_;
  std::vector<double> fractions_;
  std::vector<std::string> labels_;
  size_t finished_ = 0;
  bool drawn_ = false;
  int logError_ = 0;
  std::chrono::steady_clock::time_point lastDraw_{};
};

}  // namespace tinct::cli
