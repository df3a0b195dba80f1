// What the command reads from and writes into an EXIF block itself: the
// orientation and the resolution of the 0th directory. The block is patched
// in place, never rebuilt, so that maker notes and offsets stay valid.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image.h"

namespace tinct::image {

// The EXIF orientation, 1 (upright) to 8; 1 when absent or malformed.
int ExifOrientation(const std::vector<uint8_t> &exif);
// Makes the block say "upright" where it says anything else.
void SetExifUpright(std::vector<uint8_t> &exif);
// XResolution, YResolution and ResolutionUnit; unknown when absent.
Resolution ExifResolution(const std::vector<uint8_t> &exif);

// Every field of `from` that describes the picture rather than its pixels
// (profile, EXIF, XMP, IPTC, comment, resolution, texts, time, description,
// orientation), into `to`: what a result carries from its input.
void CopyMetadata(const Image &from, Image &to);

// The EXIF block to write with `image`: its own, or where it has none and
// is stored turned (a TIFF's Orientation tag), a block of the orientation
// alone, so that the picture shows the same way from any format.
std::vector<uint8_t> ExifToWrite(const Image &image);

// What orientation `o` does to the stored picture to show it, in words
// ("rotated 90° clockwise", ...).
std::string OrientationName(int o);

// Turns the picture upright by its `orientation`: pixels and alpha (outer
// rows only through OrientRows, by their owner), width and height swapped
// for 5 to 8, `orientation` then 1 and any EXIF block saying so.
void Orient(Image &image);

// The rows of a `width` x `height` picture of `bytes`-byte pixels, as the
// orientation displays them, into `out` (height x width for 5 to 8).
void OrientRows(const uint8_t *in, size_t inStride, int32_t width, int32_t height, size_t bytes,
                int orientation, uint8_t *out, size_t outStride);

}  // namespace tinct::image
