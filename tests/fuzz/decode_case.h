// One decoding case for the fuzzing targets of the image decoders, and the
// seeds they start from, made by the formats' own libraries at run time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "image/image.h"

namespace tinct::fuzz {

// `data` decoded as `format` within the command's default limits (the
// memory limit at most 1.5 GB), its last byte choosing
// the fail level, whether to convert to sRGB and whether to decode into
// outer rows; what decodes is turned upright and written again in its
// format (GIF as PNG), metadata and all, to /dev/null. A refusal is an
// ImageError and fine; anything else thrown, or a sanitizer report, is a
// finding. Returns whether the data decoded.
bool DecodeCase(image::Format format, const uint8_t *data, size_t size);

// A handful of small files of `format` in the layouts and with the metadata
// the decoder knows.
std::vector<std::vector<uint8_t>> DecodeSeeds(image::Format format);

// The format a target is built for, by name ("png", "jpeg", ...).
image::Format FormatNamed(const std::string &name);

}  // namespace tinct::fuzz
