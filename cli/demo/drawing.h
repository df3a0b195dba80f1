// What the demo draws: its test picture and the contact sheet of its results.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "image/image.h"

namespace tinct::cli::demo {

// The built-in test picture (gradients, a hue wheel, skin-like and grey
// patches, fine lines), at least 1024 x 768.
image::Image DemoPicture(int32_t width = 1024, int32_t height = 768);

// All images side by side in a grid, each captioned underneath with its text
// (a small built-in bitmap font), on a neutral background.
image::Image ContactSheet(const std::vector<std::pair<std::string, image::Image>> &captioned);

}  // namespace tinct::cli::demo
