// Shared between the PNG and JPEG codecs: error reporting, size arithmetic
// and the checks that keep a hostile header from costing memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "image.h"

namespace tinct::image::detail {

[[noreturn]] void Fail(const std::string &path, const std::string &reason);

// a * b, or an ImageError naming `path` when the product does not fit size_t.
size_t CheckedBytes(const std::string &path, uint64_t a, uint64_t b);

// Refuses a picture from its header dimensions, before any pixel memory is taken.
void CheckDimensions(const std::string &path, uint64_t width, uint64_t height,
                     const ReadLimits &limits);

// Whether an ICC profile describes pictures of `channels` colour channels: a
// grey profile on an RGB file (or the reverse) is dropped rather than written.
bool IccFits(const std::vector<uint8_t> &icc, int channels);

// The codecs read from and write to an open file; `path` is for messages.
Image ReadPng(std::FILE *file, const std::string &path, const ReadLimits &limits,
              const RowsFor &rowsFor);
Image ReadJpeg(std::FILE *file, const std::string &path, const ReadLimits &limits,
               const RowsFor &rowsFor);
void WritePng(std::FILE *file, const std::string &path, const Image &image,
              const WriteOptions &options);
void WriteJpeg(std::FILE *file, const std::string &path, const Image &image,
               const WriteOptions &options);

}  // namespace tinct::image::detail
