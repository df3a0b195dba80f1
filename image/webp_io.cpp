// WebP through libwebp: lossy or lossless, with alpha; an animation's first
// frame as its decoder composes it; ICC, EXIF and XMP through the container's
// own chunks (demux to read, mux to write).
#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "codec.h"
#include "metadata.h"

namespace tinct::image::detail {
namespace {

static_assert(WEBP_MAX_DIMENSION == 16383, "MaxSide(Format::Webp) says libwebp's largest side");

std::string Reason(VP8StatusCode status) {
  switch (status) {
    case VP8_STATUS_NOT_ENOUGH_DATA: return "file ends early (truncated)";
    case VP8_STATUS_OUT_OF_MEMORY: return "out of memory";
    case VP8_STATUS_UNSUPPORTED_FEATURE: return "a feature libwebp does not support";
    case VP8_STATUS_INVALID_PARAM: return "invalid parameter";
    default: return "damaged bitstream";
  }
}

struct DemuxDeleter {
  void operator()(WebPDemuxer *d) const { WebPDemuxDelete(d); }
};
struct AnimDeleter {
  void operator()(WebPAnimDecoder *d) const { WebPAnimDecoderDelete(d); }
};

std::vector<uint8_t> Chunk(WebPDemuxer *demux, const char *fourcc) {
  WebPChunkIterator it;
  std::vector<uint8_t> out;
  if (WebPDemuxGetChunk(demux, fourcc, 1, &it))
    out.assign(it.chunk.bytes, it.chunk.bytes + it.chunk.size);
  WebPDemuxReleaseChunkIterator(&it);
  return out;
}

// RGBA rows into colour and alpha; alpha dropped when the file declares none.
void Split(const uint8_t *rgba, Image &image, bool keepAlpha) {
  const size_t count = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
  image.pixels.resize(3 * count);
  if (keepAlpha) image.alpha.resize(count);
  uint8_t *out = image.pixels.data();
  for (size_t i = 0; i < count; ++i, rgba += 4, out += 3) {
    std::memcpy(out, rgba, 3);
    if (keepAlpha) image.alpha[i] = rgba[3];
  }
}

// Incrementally, so that a file cut short or damaged part way keeps the rows
// decoded before, where the level lets it through.
void DecodeStill(const std::vector<uint8_t> &data, const std::string &path, bool alpha,
                 const RowsFor &rowsFor, Image &image, Reports &reports) {
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) Fail(path, "cannot decode WebP: library version mismatch");
  const size_t count =
      CheckedBytes(path, static_cast<uint64_t>(image.width), static_cast<uint64_t>(image.height));
  if (!alpha && rowsFor) image.outer = rowsFor(image.width, image.height);
  std::vector<uint8_t> rgba;
  WebPDecBuffer &out = config.output;
  out.is_external_memory = 1;
  if (image.outer) {
    // A: byte 0, set to 255 for an opaque picture.
    out.colorspace = MODE_ARGB;
    out.u.RGBA = {image.outer.first, static_cast<int>(image.outer.stride),
                  image.outer.stride * static_cast<size_t>(image.height)};
  } else if (alpha) {
    rgba.resize(CheckedBytes(path, count, 4));
    out.colorspace = MODE_RGBA;
    out.u.RGBA = {rgba.data(), 4 * image.width, rgba.size()};
  } else {
    image.pixels.resize(CheckedBytes(path, count, 3));
    out.colorspace = MODE_RGB;
    out.u.RGBA = {image.pixels.data(), 3 * image.width, image.pixels.size()};
  }
  WebPIDecoder *decoder = WebPIDecode(nullptr, 0, &config);
  if (!decoder) Fail(path, "cannot decode WebP: out of memory");
  const VP8StatusCode status = WebPIUpdate(decoder, data.data(), data.size());
  WebPIDelete(decoder);
  WebPFreeDecBuffer(&out);
  if (status == VP8_STATUS_SUSPENDED)
    reports.Add(Report::Truncated, "file ends early (truncated)");
  else if (status != VP8_STATUS_OK)
    reports.Add(Report::Error, Reason(status).c_str());
  if (reports.failed()) Fail(path, "cannot decode WebP: " + reports.Refusal());
  if (alpha) Split(rgba.data(), image, true);
}

void DecodeFirstFrame(const WebPData &data, const std::string &path, bool alpha, Image &image) {
  WebPAnimDecoderOptions options;
  if (!WebPAnimDecoderOptionsInit(&options))
    Fail(path, "cannot decode WebP: library version mismatch");
  options.color_mode = MODE_RGBA;
  std::unique_ptr<WebPAnimDecoder, AnimDeleter> decoder(WebPAnimDecoderNew(&data, &options));
  if (!decoder) Fail(path, "cannot decode WebP: damaged animation");
  uint8_t *canvas = nullptr;
  int timestamp = 0;
  if (!WebPAnimDecoderGetNext(decoder.get(), &canvas, &timestamp) || !canvas)
    Fail(path, "cannot decode WebP: damaged first frame");
  // The first frame may cover only part of the canvas; the rest is clear.
  const size_t count = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
  bool clear = false;
  for (size_t i = 0; i < count && !clear; ++i) clear = canvas[4 * i + 3] != 255;
  Split(canvas, image, alpha || clear);
}

}  // namespace

namespace {

WebPBitstreamFeatures Features(const std::vector<uint8_t> &data, const std::string &path) {
  WebPBitstreamFeatures features;
  const VP8StatusCode status = WebPGetFeatures(data.data(), data.size(), &features);
  if (status != VP8_STATUS_OK) Fail(path, "cannot decode WebP: " + Reason(status));
  return features;
}

// What libwebp takes besides the file and the picture, from the header: an
// animation's decoder composes each frame on a canvas of RGBA and keeps the
// one before for disposal, and decodes the frame itself into a third; a
// still picture is decoded into RGBA first where it has alpha, and a
// lossless one keeps its own ARGB rows of the whole picture.
double BufferBytes(const WebPBitstreamFeatures &features) {
  const double canvas = static_cast<double>(features.width) * features.height * 4;
  if (features.has_animation) return 3 * canvas;
  return (features.has_alpha ? canvas : 0) + (features.format == 2 ? canvas : 0);
}

}  // namespace

WholeHeader WebpHeader(const std::vector<uint8_t> &data, const std::string &path) {
  const WebPBitstreamFeatures features = Features(data, path);
  WholeHeader whole;
  whole.header.width = features.width;
  whole.header.height = features.height;
  whole.alpha = features.has_alpha;
  whole.workingBytes =
      static_cast<uint64_t>(static_cast<double>(data.size()) + BufferBytes(features));
  return whole;
}

Image ReadWebp(const std::vector<uint8_t> &data, const std::string &path, const ReadLimits &limits,
               const RowsFor &rowsFor) {
  const WebPBitstreamFeatures features = Features(data, path);
  CheckDimensions(path, static_cast<uint64_t>(std::max(features.width, 0)),
                  static_cast<uint64_t>(std::max(features.height, 0)), limits);
  CheckMemory(path,
              static_cast<double>(features.width) * features.height * 4 +
                  static_cast<double>(data.size()) + BufferBytes(features),
              limits,
              std::string("a ") + (features.has_animation ? "canvas of " : "") +
                  std::to_string(features.width) + " x " + std::to_string(features.height) +
                  (features.has_animation ? " of an animated WebP" : " WebP"));
  const WebPData whole{data.data(), data.size()};
  // Partial: a file cut short still shows the chunks before its end.
  WebPDemuxState state = WEBP_DEMUX_PARSE_ERROR;
  const std::unique_ptr<WebPDemuxer, DemuxDeleter> demux(WebPDemuxPartial(&whole, &state));
  if (!demux || state == WEBP_DEMUX_PARSE_ERROR)
    Fail(path, "cannot decode WebP: damaged container");
  Reports reports(limits.failOn);

  Image image;
  image.width = features.width;
  image.height = features.height;
  image.icc = Chunk(demux.get(), "ICCP");
  image.exif = Chunk(demux.get(), "EXIF");
  // Some writers keep the JPEG segment's prefix; the block starts after it.
  if (image.exif.size() >= 6 && std::memcmp(image.exif.data(), "Exif\0\0", 6) == 0)
    image.exif.erase(image.exif.begin(), image.exif.begin() + 6);
  image.xmp = Chunk(demux.get(), "XMP ");
  image.orientation = ExifOrientation(image.exif);
  image.resolution = ExifResolution(image.exif);
  if (features.has_animation) {
    // libwebp composes frames only from a whole file.
    if (state != WEBP_DEMUX_DONE) Fail(path, "cannot decode WebP: file ends early (truncated)");
    DecodeFirstFrame(whole, path, features.has_alpha, image);
    const uint32_t frames = WebPDemuxGetI(demux.get(), WEBP_FF_FRAME_COUNT);
    if (frames > 1)
      image.notes.push_back("an animated WebP of " + std::to_string(frames) +
                            " frames: only the first was used");
  } else {
    DecodeStill(data, path, features.has_alpha, rowsFor, image, reports);
  }
  reports.Into(image);
  return image;
}

namespace {

struct PictureFree {
  void operator()(WebPPicture *p) const { WebPPictureFree(p); }
};

// 0xAARRGGBB words, as libwebp takes them for lossless coding and for its
// sharp colour conversion.
bool Fill(WebPPicture &picture, const Image &image) {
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
    uint32_t *out = picture.argb +
                    static_cast<size_t>(y) * static_cast<size_t>(picture.argb_stride);
    const bool grey = image.channels == 1;
    for (size_t x = 0; x < width; ++x, colour += step) {
      const uint32_t r = colour[0], g = grey ? r : colour[1], b = grey ? r : colour[2];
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
  const bool icc = IccFits(image.icc, 3);
  const std::vector<uint8_t> exif = ExifToWrite(image);
  if (icc || !exif.empty() || !image.xmp.empty()) {
    std::unique_ptr<WebPMux, decltype(&WebPMuxDelete)> mux(WebPMuxNew(), WebPMuxDelete);
    const WebPData bitstream{memory.mem, memory.size};
    bool ok = mux && WebPMuxSetImage(mux.get(), &bitstream, 0) == WEBP_MUX_OK;
    const auto add = [&](const char *fourcc, const std::vector<uint8_t> &block) {
      const WebPData chunk{block.data(), block.size()};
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
  const int error = errno;
  WebPDataClear(&assembled);
  if (!wrote) Fail(path, std::string("cannot write: ") + std::strerror(error));
}

}  // namespace tinct::image::detail
