// WebP output through libwebp: lossy or lossless, with alpha, from the
// whole picture, which its encoder needs; ICC, EXIF and XMP through the
// container's own chunks (mux).
#include <webp/encode.h>
#include <webp/mux.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "codec.h"
#include "metadata.h"

namespace tinct::image::detail {

// Turns a decoded image into a complete WebP file in memory, then writes it to the open stream in
// one go. Fill packs colour and alpha into libwebp's picture, WebPEncode sends its output to a
// growing memory buffer, and a mux wraps that bitstream only when there is a profile, EXIF or XMP
// to carry. Each buffer has to outlive the step that reads it, since the later stages borrow
// pointers instead of copying.
static_assert(WEBP_MAX_DIMENSION == 16383, "MaxSide(Format::Webp) says libwebp's largest side");
namespace {

// WebPPictureFree releases the pixel buffers but not the struct, so a unique_ptr with this deleter
// can guard a picture that lives on the stack.
struct PictureFree {
  void operator()(WebPPicture *p) const { WebPPictureFree(p); }
};

// 0xAARRGGBB words, as libwebp takes them for lossless coding and for its
// sharp colour conversion.
bool Fill(WebPPicture &picture, const Image &image) {
  // Must be set before WebPPictureAlloc, which reads it to choose between ARGB and YUV planes.
  picture.use_argb = 1;
  picture.width = image.width;
  picture.height = image.height;
  if (!WebPPictureAlloc(&picture)) return false;
  const size_t width = static_cast<size_t>(image.width);
  for (int32_t y = 0; y < image.height; ++y) {
    size_t step = 0;
    const uint8_t *colour = ColourRow(image, y, &step);
    const uint8_t *alpha =
        image.alpha.empty() ? nullptr : image.alpha.data() + static_cast<size_t>(y) * width;
    // argb_stride counts pixels, not bytes, and may exceed the width.
    uint32_t *out = picture.argb +
                    static_cast<size_t>(y) * static_cast<size_t>(picture.argb_stride);
    const bool grey = image.channels == 1;
    for (size_t x = 0; x < width; ++x, colour += step) {
      const uint32_t r = colour[0], g = grey ? r : colour[1], b = grey ? r : colour[2];
      // Widened to unsigned first, as 255 << 24 would overflow an int. Without alpha, r=0x12,
      // g=0x34, b=0x56 gives 0xFF123456.
      out[x] = static_cast<uint32_t>(alpha ? alpha[x] : 255) << 24 | r << 16 | g << 8 | b;
    }
  }
  return true;
}

}  // namespace

void WriteWebp(std::FILE *file, const std::string &path, const Image &image,
               const WriteOptions &options, Notes &notes) {
  WebPConfig config;
  if (!WebPConfigInit(&config)) Fail(path, "WebP encoder: library version mismatch");
  if (options.lossless) {
    WebPConfigLosslessPreset(&config, 6);
    config.exact = 1;  // colour under transparent pixels kept too
  } else {
    config.quality = static_cast<float>(options.jpegQuality);
    if (options.subsampling != Subsampling::S420) {
      config.use_sharp_yuv = 1;
      notes.push_back(
          "WebP's lossy coding keeps colour at 4:2:0 only; its sharper colour "
          "conversion is used instead");
    }
  }
  WebPPicture picture;
  if (!WebPPictureInit(&picture)) Fail(path, "WebP encoder: library version mismatch");
  const std::unique_ptr<WebPPicture, PictureFree> owned(&picture);
  WebPMemoryWriter memory;
  WebPMemoryWriterInit(&memory);
  const std::unique_ptr<WebPMemoryWriter, decltype(&WebPMemoryWriterClear)> written(
      &memory, WebPMemoryWriterClear);
  if (!Fill(picture, image)) Fail(path, "out of memory");
  picture.writer = WebPMemoryWrite;
  picture.custom_ptr = &memory;
  if (!WebPEncode(&config, &picture))
    Fail(path, "WebP encoder: error " + std::to_string(static_cast<int>(picture.error_code)));

  WebPData out{memory.mem, memory.size};
  WebPData assembled{nullptr, 0};
  // Three channels even for a grey image, because Fill has spread grey over R, G and B.
  const bool icc = IccFits(image.icc, 3);
  const std::vector<uint8_t> exif = ExifToWrite(image);
  if (icc || !exif.empty() || !image.xmp.empty()) {
    std::unique_ptr<WebPMux, decltype(&WebPMuxDelete)> mux(WebPMuxNew(), WebPMuxDelete);
    const WebPData bitstream{memory.mem, memory.size};
    // The final 0 means no copy: the mux points into memory, image and exif until it is assembled.
    bool ok = mux && WebPMuxSetImage(mux.get(), &bitstream, 0) == WEBP_MUX_OK;
    const auto add = [&](const char *fourcc, const std::vector<uint8_t> &block) {
      const WebPData chunk{block.data(), block.size()};
      // The first failure sticks, and a null mux is never dereferenced.
      ok = ok && WebPMuxSetChunk(mux.get(), fourcc, &chunk, 0) == WEBP_MUX_OK;
    };
    if (icc) add("ICCP", image.icc);
    if (!exif.empty()) add("EXIF", exif);
    if (!image.xmp.empty()) add("XMP ", image.xmp);
    if (!ok || WebPMuxAssemble(mux.get(), &assembled) != WEBP_MUX_OK)
      Fail(path, "WebP encoder: cannot add the metadata");
    out = assembled;
  }
  const bool wrote = std::fwrite(out.bytes, 1, out.size, file) == out.size;
  // Saved before the clear, which may change errno; the clear itself waits until after fwrite
  // because out may point at assembled's bytes.
  const int error = errno;
  WebPDataClear(&assembled);
  if (!wrote) Fail(path, std::string("cannot write: ") + std::strerror(error));
}

}  // namespace tinct::image::detail
