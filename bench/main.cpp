// Runs the benchmarks and prints one table: each kernel's time and
// throughput, its ratio to memcpy of the same picture and to the closest
// OpenCV operation, and whole calls through the host beside the kernel alone.
// Ratios come from medians of the same run.
#include <hwy/targets.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <thread>
#include <vector>

#include "bench.h"

namespace tinct::bench {
namespace {

// Bytes per pass by benchmark name, filled by Add and read by PrintTable to work out GB/s.
std::map<std::string, size_t> &BytesOf() {
  static std::map<std::string, size_t> bytes;
  return bytes;
}

// The table's lines, printed in the order they were added.
std::vector<Line> &Lines() {
  static std::vector<Line> lines;
  return lines;
}

// Keeps every repetition's time per benchmark, and says how far it got.
class Collector : public benchmark::BenchmarkReporter {
 public:
  // Returning false here would stop the benchmarks from running.
  bool ReportContext(const Context &) override { return true; }
  void ReportRuns(const std::vector<Run> &runs) override {
    for (const Run &run : runs) {
      // Aggregates such as means are left out because Median works from the single repetitions;
      // failed runs carry no usable time.
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      // The key is the plain name given to Add, without suffixes the library appends to the full
      // name, so a Line can find it. The time is per iteration in the benchmark's unit, which Add
      // sets to milliseconds.
      times[run.run_name.function_name].push_back(run.GetAdjustedRealTime());
      std::fprintf(stderr, ".");
    }
  }
  void Finalize() override { std::fprintf(stderr, "\n"); }

  // Median milliseconds, or a negative value when not measured.
  double Median(const std::string &name) const {
    auto it = times.find(name);
    if (name.empty() || it == times.end() || it->second.empty()) return -1;
    // Sorts a copy, leaving the stored order alone. An even count averages the middle two: 1, 2, 3
    // and 10 give 2.5.
    std::vector<double> t = it->second;
    std::sort(t.begin(), t.end());
    const size_t n = t.size();
    return n % 2 ? t[n / 2] : (t[n / 2 - 1] + t[n / 2]) / 2;
  }
  size_t Passes(const std::string &name) const {
    auto it = times.find(name);
    return it == times.end() ? 0 : it->second.size();
  }

 private:
  std::map<std::string, std::vector<double>> times;
};

std::string Cpu() {
  std::ifstream info("/proc/cpuinfo");
  // A line such as "model name : X" yields "X": the colon and the space after it are skipped.
  // Systems without this file or line fall through to the fallback text.
  for (std::string line; std::getline(info, line);)
    if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
  return "unknown processor";
}

// The targets of the table's lines: the ratio to memcpy each variant is to
// reach, or (with "k") the ratio of a whole call to the kernel alone.
std::string TargetOf(const Line &l) {
  // Keys must equal a line's method and variant text exactly. Rewording a variant where it is
  // built, as in CallLines, leaves its target column blank without any error.
  static const std::map<std::pair<std::string, std::string>, std::string> targets = {
      {{"Contrast", "32-bit"}, "1.1"},
      {{"Contrast", "24-bit"}, "1.1"},
      {{"Sepia", "32-bit"}, "1.1"},
      {{"Sepia", "24-bit"}, "1.1"},
      {{"GrayScale", "32-bit, luminance"}, "1.1"},
      {{"GrayScale", "24-bit, luminance"}, "1.1"},
      {{"Contrast", "32-bit, 32-bit mask"}, "1.3"},
      {{"Sepia", "32-bit, 32-bit mask"}, "1.3"},
      {{"GrayScale", "32-bit, luminance, 32-bit mask"}, "1.3"},
      {{"GrayScale", "32-bit, average, 32-bit mask"}, "1.3"},
      {{"GrayScale", "32-bit, weighted, 32-bit mask"}, "1.3"},
      {{"Brightness", "32-bit, 32-bit mask"}, "1.3"},
      {{"ColorFilter", "32-bit, 32-bit mask"}, "1.3"},
      {{"Blend", "32-bit, fill covers source"}, "1.2"},
      {{"Blend", "32-bit, fill at (16, 16), with the copy"}, "1.2"},
      {{"Blend", "32-bit, 32-bit mask"}, "1.6"},
      {{"Blend", "32-bit, 32-bit mask, with the copy"}, "1.6"},
      {{"Brightness", "whole call, 4096 x 4096, 32-bit"}, "1.2k"},
      {{"Brightness", "whole call, 4096 x 4096, 24-bit"}, "1.2k"},
  };
  const auto it = targets.find({l.method, l.variant});
  return it == targets.end() ? "" : it->second;
}

// Negative values mean "not measured" and print as a dash. `format` must take exactly one double.
std::string Number(double v, const char *format = "%.3g") {
  if (v < 0) return "-";
  char text[32];
  std::snprintf(text, sizeof text, format, v);
  return text;
}

void PrintTable(const Collector &c) {
  // Highway gives better targets lower bits, so `best & -best`, which keeps only the lowest set
  // bit, picks the best one both compiled in and supported here. For example, 12 & -12 is 4.
  const int64_t best = hwy::SupportedTargets() & HWY_TARGETS;
  std::printf("%s, %u threads; vector target %s; pictures %d x %d\n", Cpu().c_str(),
              std::thread::hardware_concurrency(), hwy::TargetName(best & -best), kSide, kSide);
  size_t passes = 0;
  // The heading shows the largest number of passes any line has, since a line without a
  // measurement counts zero.
  for (const Line &l : Lines()) passes = std::max(passes, c.Passes(l.bench));
  std::printf(
      "medians of %zu passes; ratios are times divided by the time of the named column;\n"
      "target: the ratio to memcpy to reach, or with k the ratio to the kernel alone\n\n",
      passes);
  std::printf("%-13s %-40s %9s %7s %8s %8s %6s  %-34s %7s\n", "method", "variant", "ms", "GB/s",
              "x memcpy", "x kernel", "target", "OpenCV peer", "x peer");
  for (const Line &l : Lines()) {
    const double ms = c.Median(l.bench), copy = c.Median(l.memcpyBench);
    const double peer = c.Median(l.peerBench), kernel = c.Median(l.kernelBench);
    const auto bytes = BytesOf().find(l.bench);
    // Bytes per millisecond divided by 1e6 is GB/s: 134,217,728 bytes in 10 ms give about 13.4.
    const double gbs =
        ms > 0 && bytes != BytesOf().end() ? static_cast<double>(bytes->second) / ms / 1e6 : -1;
    // Needs both times, otherwise the column shows a dash. A call of 12 ms over a kernel of 10 ms
    // gives 1.2.
    auto ratio = [&](double base) { return ms > 0 && base > 0 ? ms / base : -1; };
    std::string peerText = l.peer.empty() ? "" : l.peer + " " + Number(peer) + " ms";
    // Times below 0.01 ms get six decimals, that is whole nanoseconds, so that tiny pictures still
    // show a readable figure.
    std::printf("%-13s %-40s %9s %7s %8s %8s %6s  %-34s %7s\n", l.method.c_str(), l.variant.c_str(),
                Number(ms, ms < 0.01 ? "%.6f" : "%.4g").c_str(), Number(gbs).c_str(),
                Number(ratio(copy)).c_str(), Number(ratio(kernel)).c_str(), TargetOf(l).c_str(),
                peerText.c_str(), Number(ratio(peer)).c_str());
  }
}

}  // namespace

// Only registers; `op` is copied and runs later, so whatever it refers to must live until the
// benchmarks have run. A name used twice would overwrite the first byte count and mix both sets of
// times.
void Add(const std::string &name, size_t bytes, std::function<void()> op) {
  BytesOf()[name] = bytes;
  benchmark::RegisterBenchmark(name.c_str(),
                               [op](benchmark::State &state) {
                                 for (auto _ : state) op();
                               })
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
}

void AddLine(Line line) { Lines().push_back(std::move(line)); }

}  // namespace tinct::bench

int main(int argc, char **argv) {
  using namespace tinct::bench;
  benchmark::Initialize(&argc, argv);
  // Initialize has removed the flags it knows, so a mistyped flag ends the program here, before
  // any pictures are made.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Registration must come before the run, and the order of these calls sets the order of the
  // table.
  RegisterKernelBenchmarks();
  RegisterPeerBenchmarks();
  RegisterHostBenchmarks();
  Collector collector;
  // The collector takes the place of the library's console output. PrintTable has to follow,
  // because ratios need the times of benchmarks registered in different places.
  benchmark::RunSpecifiedBenchmarks(&collector);
  PrintTable(collector);
  benchmark::Shutdown();
  return 0;
}
