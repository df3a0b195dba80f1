// Shared between the codecs: error reporting, size arithmetic and the checks
// that keep a hostile header from costing memory.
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

// Notes that a writer leaves about what the format could not take.
using Notes = std::vector<std::string>;

// PNG and JPEG read from and write to an open file; `path` is for messages.
Image ReadPng(std::FILE *file, const std::string &path, const ReadLimits &limits,
              const RowsFor &rowsFor);
Image ReadJpeg(std::FILE *file, const std::string &path, const ReadLimits &limits,
               const RowsFor &rowsFor);
void WritePng(std::FILE *file, const std::string &path, const Image &image,
              const WriteOptions &options, Notes &notes);
void WriteJpeg(std::FILE *file, const std::string &path, const Image &image,
               const WriteOptions &options, Notes &notes);

// TIFF and WebP need the whole file at hand (TIFF's directories lie anywhere
// in it; WebP decodes from one buffer), GIF is read from memory to match.
Image ReadTiff(const std::vector<uint8_t> &data, const std::string &path, const ReadLimits &limits);
Image ReadWebp(const std::vector<uint8_t> &data, const std::string &path, const ReadLimits &limits,
               const RowsFor &rowsFor);
Image ReadGif(const std::vector<uint8_t> &data, const std::string &path, const ReadLimits &limits);
void WriteTiff(std::FILE *file, const std::string &path, const Image &image,
               const WriteOptions &options, Notes &notes);
void WriteWebp(std::FILE *file, const std::string &path, const Image &image,
               const WriteOptions &options, Notes &notes);

// The colour bytes of row `y` and the distance between pixels, for pictures
// whose colour lies in `pixels` or in outer rows.
inline const uint8_t *ColourRow(const Image &image, int32_t y, size_t *step) {
  if (image.outer) {
    *step = 4;
    return image.outer.first + static_cast<size_t>(y) * image.outer.stride + 1;
  }
  *step = static_cast<size_t>(image.channels);
  return image.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(image.width) * *step;
}

// Written one bit a pixel: two-level grey without alpha.
inline bool OneBit(const Image &image) {
  return image.oneBit && image.channels == 1 && !image.outer && image.alpha.empty();
}

}  // namespace tinct::image::detail
