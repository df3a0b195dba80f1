// Throughput of decoding and encoding a 12-megapixel photograph-like picture,
// beside a memcpy of its pixels in the same run.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <cstring>
#include <filesystem>

#include "image/image.h"

namespace tinct::image {
namespace {

// Smooth colour fields with sensor-like noise: codecs find neither the
// flatness of a drawing nor the chaos of pure noise.
Image Photograph() {
  Image image;
  image.width = 4000;
  image.height = 3000;
  image.pixels.resize(size_t{4000} * 3000 * 3);
  uint32_t state = 1;
  uint8_t *out = image.pixels.data();
  for (int32_t y = 0; y < image.height; ++y) {
    for (int32_t x = 0; x < image.width; ++x) {
      // Red and green style ramps run 30 to 229 across and 40 to 219 down; the third value steps
      // by 20 over tiles 37 wide and 53 high, so (100, 100) gives (2 + 1) % 9 * 20 + 50 = 110.
      const int base[3] = {x * 200 / 4000 + 30, y * 180 / 3000 + 40,
                           ((x / 37 + y / 53) % 9) * 20 + 50};
      for (int c = 0; c < 3; ++c) {
        state = state * 1103515245u + 12345u;
        // Bits 16 to 19 are taken because the lowest bits of such a generator repeat quickly; they
        // add -8 to 7, so v stays between 22 and 236. The fixed starting state gives every run the
        // same picture.
        const int v = base[c] + static_cast<int>((state >> 16) & 15) - 8;
        *out++ = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
      }
    }
  }
  return image;
}

// The constructor encodes the picture into a new temporary directory, which also receives the
// write benchmarks' output; the destructor removes it all.
struct Files {
  Files() : picture(Photograph()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "tinct-bench-XXXXXX").string();
    // mkdtemp fills in the X's in place, so dir can be set only afterwards.
    if (!mkdtemp(pattern.data())) std::abort();
    dir = pattern;
    png = dir + "/photo.png";
    jpeg = dir + "/photo.jpg";
    Write(png, picture, Format::Png);
    Write(jpeg, picture, Format::Jpeg);
  }
  ~Files() { std::filesystem::remove_all(dir); }
  Image picture;
  std::string dir, png, jpeg;
};

Files &Shared() {
  static Files files;
  return files;
}

// Counts 36,000,000 raw pixel bytes per iteration, not the encoded file's size, so codec figures
// compare directly with memcpy's.
void Bytes(benchmark::State &state) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(Shared().picture.pixels.size()));
}

void BM_Memcpy(benchmark::State &state) {
  const std::vector<uint8_t> &from = Shared().picture.pixels;
  // Allocated and zeroed before the loop, which keeps the first touch out of the timing.
  std::vector<uint8_t> to(from.size());
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::DoNotOptimize(to.data());
  }
  Bytes(state);
}

void BM_ReadJpeg(benchmark::State &state) {
  for (auto _ : state) benchmark::DoNotOptimize(Read(Shared().jpeg));
  Bytes(state);
}

void BM_ReadPng(benchmark::State &state) {
  for (auto _ : state) benchmark::DoNotOptimize(Read(Shared().png));
  Bytes(state);
}

void BM_WriteJpeg(benchmark::State &state) {
  // Each iteration replaces the same file, so the time covers file output as well as encoding.
  for (auto _ : state) Write(Shared().dir + "/out.jpg", Shared().picture, Format::Jpeg);
  Bytes(state);
}

void BM_WritePng(benchmark::State &state) {
  const WriteOptions options{.pngCompression = static_cast<int>(state.range(0))};
  for (auto _ : state) Write(Shared().dir + "/out.png", Shared().picture, Format::Png, options);
  Bytes(state);
}

BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadJpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadPng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteJpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WritePng)->Arg(1)->Arg(6)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tinct::image

BENCHMARK_MAIN();
