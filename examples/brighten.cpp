// Brightens a built-in test picture through the host and the plug-in, and
// writes the source and the result side by side as a PNG.
#include <png.h>
#include <tinct/host.h>

#include <cstdio>
#include <iostream>
#include <vector>

using namespace tinct::host;

int main(int argc, char **argv) {
  const char *out = argc > 1 ? argv[1] : "brighten-example.png";
  Host host;
  host.load(TINCT_PLUGIN_PATH);
  const int32_t w = 256, h = 192;
  Picture src = host.newPicture(w, h, 32);
  // Red rises and blue falls across the 256 columns, using the full byte range; green rises down
  // the rows, reaching 191 * 4 / 3 = 254 on the last.
  src.fill([](int32_t x, int32_t y) {
    return Rgb{static_cast<uint8_t>(x), static_cast<uint8_t>(y * 4 / 3),
               static_cast<uint8_t>(255 - x)};
  });
  Picture result = host.callPicture("Brightness", {src, 60, nullptr, nullptr});
  if (!result) {
    std::cerr << "Brightness returned no picture\n";
    return 1;
  }
  // One output row, reused for each: two pictures of 256 pixels at 3 bytes make 1536.
  std::vector<png_byte> rgb(static_cast<size_t>(2 * w * 3));
  FILE *file = std::fopen(out, "wb");
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports errors by jumping back to this setjmp, so it must come before the writing calls
  // below. The null tests come first because png_jmpbuf needs a valid png.
  if (!file || !png || !info || setjmp(png_jmpbuf(png))) {
    std::cerr << "cannot write " << out << "\n";
    return 1;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, 2 * w, h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < 2 * w; ++x) {
      // Columns 0 to 255 come from the source; column 256 is the result's column 0.
      Rgb c = x < w ? src.rgb(x, y) : result.rgb(x - w, y);
      rgb[3 * x] = c.r, rgb[3 * x + 1] = c.g, rgb[3 * x + 2] = c.b;
    }
    png_write_row(png, rgb.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(file);
  std::cout << "wrote " << out << "\n";
  return 0;
}
