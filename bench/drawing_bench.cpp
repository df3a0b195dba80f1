// The host's drawing of a whole 12-megapixel picture from one depth into
// another, as the command line does on every load. Throughput is counted in
// target bytes; memcpy_ratio is memcpy's time for those bytes over the
// drawing's, measured in the same run (1 would be as fast as a copy). And
// Host::convert of a 33-megapixel picture between 32 bits and each other
// depth, as the front ends make a picture of any other depth: a new picture
// and the drawing into it, counted in the bytes of both pictures.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "platform/host/host.h"
#include "platform/host/testing.h"

namespace {

using namespace tinct::host;

constexpr int32_t kWidth = 4000, kHeight = 3000;

double MemcpySeconds(size_t bytes) {
  std::vector<uint8_t> from(bytes, 1), to(bytes, 0);
  double best = 1e9;
  for (int i = 0; i < 5; ++i) {
    const auto start = std::chrono::steady_clock::now();
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::DoNotOptimize(to.data());
    best = std::min(
        best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

// A picture whose bytes follow a pattern that differs from row to row.
Picture PatternedPicture(Host &host, int32_t width, int32_t height, int32_t depth) {
  Picture picture = host.newPicture(width, height, depth);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t i = 0; i < picture.rowBytes(); ++i)
      picture.row(y)[i] = static_cast<uint8_t>(i * 7 + y);
  return picture;
}

void BM_Draw(benchmark::State &state) {
  const auto sourceDepth = static_cast<int32_t>(state.range(0));
  const auto targetDepth = static_cast<int32_t>(state.range(1));
  Host host;
  Picture source = PatternedPicture(host, kWidth, kHeight, sourceDepth);
  Picture target = host.newPicture(kWidth, kHeight, targetDepth);
  const size_t bytes = static_cast<size_t>(target.rowBytes()) * kHeight;
  const double copy = MemcpySeconds(bytes);
  double drawing = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    DrawPicture(source, target, 0, 0, kWidth, kHeight);
    benchmark::ClobberMemory();
    drawing += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
  state.counters["memcpy_ratio"] = copy * static_cast<double>(state.iterations()) / drawing;
}

void Pairs(benchmark::internal::Benchmark *b) {
  for (int64_t s : {1, 8, 16, 24, 32})
    for (int64_t t : {1, 8, 16, 24, 32}) b->Args({s, t});
}

BENCHMARK(BM_Draw)->Apply(Pairs)->ArgNames({"from", "to"})->Unit(benchmark::kMillisecond);

constexpr int32_t kLargeWidth = 7680, kLargeHeight = 4320;

void BM_Convert(benchmark::State &state) {
  const auto sourceDepth = static_cast<int32_t>(state.range(0));
  const auto targetDepth = static_cast<int32_t>(state.range(1));
  Host host;
  Picture source = PatternedPicture(host, kLargeWidth, kLargeHeight, sourceDepth);
  int64_t bytes = 0;
  for (auto _ : state) {
    Picture target = host.convert(source, targetDepth);
    benchmark::DoNotOptimize(target.row(0));
    bytes = int64_t{target.rowBytes() + source.rowBytes()} * kLargeHeight;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
}

void PairsWith32(benchmark::internal::Benchmark *b) {
  for (int64_t depth : {1, 8, 16, 24}) b->Args({32, depth})->Args({depth, 32});
}

BENCHMARK(BM_Convert)->Apply(PairsWith32)->ArgNames({"from", "to"})->Unit(benchmark::kMillisecond);

}  // namespace
