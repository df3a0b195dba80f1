// The fixed bounds the codecs hold every file to, in one place: what a
// hostile or damaged file can make them take, and what a format allows.
// The bounds a caller may choose (the pixel count, the reports that fail a
// file) are ReadLimits' in image.h; these are not for choosing.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tinct::image::limits {

// The largest PNG chunk libpng may allocate when reading: a text or profile
// chunk that claims more is refused rather than taken on its word.
inline constexpr size_t kPngChunkBytes = size_t{64} << 20;

// An APP1 segment holds at most 65533 bytes after its length word, its
// prefix ("Exif\0\0" or the XMP namespace) among them.
inline constexpr size_t kJpegSegmentBytes = 65533;

// The pixel count ReadLimits refuses beyond unless told otherwise: 2^28,
// a 16384 x 16384 picture.
inline constexpr uint64_t kDefaultMaxPixels = uint64_t{1} << 28;

// Temporary output files live at once in one process, for the signal
// handler's fixed table.
inline constexpr int kLiveTemporaries = 1024;

}  // namespace tinct::image::limits
