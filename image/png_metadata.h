// PNG's chunks besides the pixels that the command carries: text (XMP among
// it), pHYs, tIME, and the frame count of an animated PNG. The calls that
// write run inside the encoder's setjmp and so hold nothing with a
// destructor; what they need is prepared before, in PngText.
#pragma once

#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

#include "image.h"

namespace tinct::image::detail {

// Keeps acTL, which libpng does not know, for FrameCount, and eXIf as an
// unknown chunk too: libpng's own eXIf reader allocates whatever length the
// chunk claims, while unknown chunks keep to the chunk size limit.
void KeepUnknownChunks(png_structp png);
// The frames an animated PNG declares; 0 for a still one.
uint32_t FrameCount(png_structp png, png_infop info);
// The eXIf chunk's data, without a JPEG segment's prefix; empty for none.
std::vector<uint8_t> ExifChunk(png_structp png, png_infop info);

// Text chunks (the XMP packet into `xmp`), pHYs and tIME, after png_read_end.
void TakeTextAndTime(png_structp png, png_infop info, Image &image);

// The text chunks to write before the pixels, or after them (those the
// file had after its pixels), pointing into the image's strings.
class PngText {
 public:
  PngText(const Image &image, bool afterPixels);
  png_textp data() const { return const_cast<png_textp>(chunks_.data()); }
  int size() const { return static_cast<int>(chunks_.size()); }

 private:
  std::vector<png_text> chunks_;
  std::string xmp_;  // libpng measures every text by its terminating zero
};

void SetTextAndTime(png_structp png, png_infop info, const Image &image, const PngText &text);

// The texts of `image` from the first'th on came after the pixels.
void MarkAfterPixels(Image &image, size_t first);

}  // namespace tinct::image::detail
