// Brightens a built-in test picture through the host and the plug-in, and
// writes the source and the result side by side as a binary PPM.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>

#include "host.h"

using namespace tinct::host;

int main(int argc, char **argv) {
  const char *out = argc > 1 ? argv[1] : "brighten-example.ppm";
  Host host;
  host.load(TINCT_PLUGIN_PATH);
  const int32_t w = 256, h = 192;
  Picture src = host.newPicture(w, h, 32);
  src.fill([](int32_t x, int32_t y) {
    return Rgb{static_cast<uint8_t>(x), static_cast<uint8_t>(y * 4 / 3), static_cast<uint8_t>(255 - x)};
  });
  Picture result = host.callPicture("Brightness", {src, 60, nullptr, nullptr});
  if (!result) {
    std::cerr << "Brightness returned no picture\n";
    return 1;
  }
  std::ofstream file(out, std::ios::binary);
  file << "P6\n" << 2 * w << " " << h << "\n255\n";
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < 2 * w; ++x) {
      Rgb c = x < w ? src.rgb(x, y) : result.rgb(x - w, y);
      file.put(static_cast<char>(c.r)).put(static_cast<char>(c.g)).put(static_cast<char>(c.b));
    }
  std::cout << "wrote " << out << "\n";
  return file ? 0 : 1;
}
