// Pictures of a call read whole: a picture every input shares, and an
// input's main picture when it is not processed in strips.
#pragma once

#include <cstdint>
#include <string>

#include "call_context.h"

namespace tinct::cli {

// Reads the picture of parameter `param` (not the main one) whole, its
// memory kept for as long as the call lasts; says its notes. `image`
// receives what the file held besides its pixels. Throws image::ImageError.
host::Picture LoadShared(const CallContext &c, size_t param, image::Image &image);

// Reads the picture `decoder` has opened whole at `bits`, as --auto-orient
// wants it, and says its notes. Throws image::ImageError.
host::Picture LoadWhole(const CallContext &c, image::Decoder &decoder, const std::string &path,
                        int bits, image::Image &image);

// Why a picture cannot be had within --max-memory: `why` it is processed
// whole, or, empty, a picture every file of the call shares.
std::string TooMuch(const std::string &path, int32_t width, int32_t height, const std::string &why,
                    uint64_t bytes, uint64_t allowed);

}  // namespace tinct::cli
