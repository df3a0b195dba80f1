// Writes the decoders' seed files, made by the formats' libraries, into
// DIR/FORMAT/ for the fuzzing lane: tinct_fuzz_seeds DIR.
#include <filesystem>
#include <fstream>
#include <iostream>

#include "decode_case.h"

int main(int argc, char **argv) {
  if (argc != 2) {
    std::cerr << "usage: tinct_fuzz_seeds DIR\n";
    return 2;
  }
  for (const char *name : {"png", "jpeg", "tiff", "webp", "gif"}) {
    const std::filesystem::path dir = std::filesystem::path(argv[1]) / name;
    std::filesystem::create_directories(dir);
    int n = 0;
    for (const auto &seed : tinct::fuzz::DecodeSeeds(tinct::fuzz::FormatNamed(name))) {
      std::ofstream out(dir / ("seed-" + std::to_string(n++)), std::ios::binary);
      out.write(reinterpret_cast<const char *>(seed.data()),
                static_cast<std::streamsize>(seed.size()));
    }
  }
  return 0;
}
