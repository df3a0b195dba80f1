// WebP input through libwebp: a still picture, lossy or lossless, with
// alpha, a band of rows at a time as its incremental decoder gives them; an
// animation's first frame as its decoder composes it, whole; ICC, EXIF and
// XMP through the container's own chunks.
#include <webp/decode.h>
#include <webp/demux.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "codec.h"
#include "metadata.h"

namespace tinct::image::detail {
namespace {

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

namespace {

using Demuxed = std::unique_ptr<WebPDemuxer, DemuxDeleter>;

// The container's chunks, as far as the file goes: a file cut short still
// shows those before its end.
Demuxed Demux(const std::vector<uint8_t> &data, const std::string &path, WebPDemuxState &state) {
  const WebPData whole{data.data(), data.size()};
  state = WEBP_DEMUX_PARSE_ERROR;
  Demuxed demux(WebPDemuxPartial(&whole, &state));
  if (!demux || state == WEBP_DEMUX_PARSE_ERROR)
    Fail(path, "cannot decode WebP: damaged container");
  return demux;
}

void TakeMetadata(WebPDemuxer *demux, Image &image) {
  image.icc = Chunk(demux, "ICCP");
  image.exif = Chunk(demux, "EXIF");
  // Some writers keep the JPEG segment's prefix; the block starts after it.
  if (image.exif.size() >= 6 && std::memcmp(image.exif.data(), "Exif\0\0", 6) == 0)
    image.exif.erase(image.exif.begin(), image.exif.begin() + 6);
  image.xmp = Chunk(demux, "XMP ");
  image.orientation = ExifOrientation(image.exif);
  image.resolution = ExifResolution(image.exif);
}

}  // namespace

Image ReadWebp(const std::vector<uint8_t> &data, const std::string &path, const ReadLimits &limits,
               const RowsFor &) {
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
  WebPDemuxState state;
  const Demuxed demux = Demux(data, path, state);
  Image image;
  image.width = features.width;
  image.height = features.height;
  TakeMetadata(demux.get(), image);
  // libwebp composes frames only from a whole file.
  if (state != WEBP_DEMUX_DONE) Fail(path, "cannot decode WebP: file ends early (truncated)");
  DecodeFirstFrame({data.data(), data.size()}, path, features.has_alpha, image);
  const uint32_t frames = WebPDemuxGetI(demux.get(), WEBP_FF_FRAME_COUNT);
  if (frames > 1)
    image.notes.push_back("an animated WebP of " + std::to_string(frames) +
                          " frames: only the first was used");
  return image;
}

namespace {

// A still picture a band of rows at a time, as libwebp's incremental decoder
// gives them: the file is fed to it a little at a time until the rows asked
// for have come. libwebp decodes into a buffer of the whole picture; the
// pages of the rows handed out are given back to the system as they go, so
// that only those decoded ahead of the band stay in memory.
class WebpRows : public RowDecoder {
 public:
  WebpRows(std::vector<uint8_t> &data, const std::string &path,
           const WebPBitstreamFeatures &features, const ReadLimits &limits)
      : data_(std::move(data)), path_(path), reports_(limits.failOn),
        hasAlpha_(features.has_alpha != 0) {
    WebPDemuxState state;
    const Demuxed demux = Demux(data_, path, state);
    header.width = features.width;
    header.height = features.height;
    TakeMetadata(demux.get(), header);
    alpha = hasAlpha_;
    outerRows = !hasAlpha_;
    described = "a " + std::to_string(features.width) + " x " + std::to_string(features.height) +
                " WebP";
    // Besides the file: a lossless picture's own ARGB rows of the whole
    // picture, a lossy one's alpha plane, and the rows decoded ahead.
    const double pixels = static_cast<double>(features.width) * features.height;
    workingBytes = static_cast<uint64_t>(
        static_cast<double>(data_.size()) + (features.format == 2 ? 4 * pixels : 0) +
        (hasAlpha_ ? pixels : 0) + static_cast<double>(features.width) * 4 * kAhead);
  }

  ~WebpRows() override {
    if (decoder_) WebPIDelete(decoder_);
    if (buffer_) munmap(buffer_, bufferBytes_);
  }

  void Read(Image &band) override;
  bool failing() const override { return reports_.failed(); }
  bool exhausted() const override { return ended_ && next_ >= decoded_; }
  void Finish(Image &image) override {
    if (reports_.failed()) Fail(path_, "cannot decode WebP: " + reports_.Refusal());
    reports_.Into(image);
  }

 private:
  // Bytes fed at a time: at least 16 KB, and a 256th of the file, about as
  // many rows ahead of the band: a lossless decoder suspended part way goes
  // back to the last rows it kept its state at, so many small feeds cost
  // it time.
  static constexpr int kAhead = 64;  // rows decoded ahead, counted in workingBytes
  size_t Feed() const { return std::max<size_t>(16 << 10, data_.size() / 256); }

  void Start();
  // Feeds the file until `rows` rows have been decoded, or it ends.
  void DecodeTo(int32_t rows);
  // Gives back the pages that lie wholly within the rows before `rows`.
  void Release(int32_t rows);

  std::vector<uint8_t> data_;
  const std::string path_;
  Reports reports_;
  const bool hasAlpha_;
  WebPDecoderConfig config_;  // the decoder keeps pointers into it
  WebPIDecoder *decoder_ = nullptr;
  uint8_t *buffer_ = nullptr;  // the whole picture, RGB or RGBA
  size_t bufferBytes_ = 0, stride_ = 0, released_ = 0, fed_ = 0;
  int32_t decoded_ = 0, next_ = 0;
  bool ended_ = false;  // no more rows will come
};

void WebpRows::Start() {
  WebPDecoderConfig &config = config_;
  if (!WebPInitDecoderConfig(&config)) Fail(path_, "cannot decode WebP: library version mismatch");
  stride_ = static_cast<size_t>(header.width) * (hasAlpha_ ? 4 : 3);
  bufferBytes_ = CheckedBytes(path_, stride_, static_cast<uint64_t>(header.height));
  // Mapped, not allocated: its pages are taken as libwebp writes the rows
  // and given back once they are handed out.
  void *mapped = mmap(nullptr, bufferBytes_, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (mapped == MAP_FAILED) Fail(path_, "out of memory");
  buffer_ = static_cast<uint8_t *>(mapped);
  WebPDecBuffer &out = config.output;
  out.is_external_memory = 1;
  out.colorspace = hasAlpha_ ? MODE_RGBA : MODE_RGB;
  out.u.RGBA = {buffer_, static_cast<int>(stride_), bufferBytes_};
  decoder_ = WebPIDecode(nullptr, 0, &config);
  if (!decoder_) Fail(path_, "cannot decode WebP: out of memory");
}

void WebpRows::DecodeTo(int32_t rows) {
  while (!ended_ && decoded_ < rows) {
    if (fed_ == data_.size()) {
      ended_ = true;
      reports_.Add(Report::Truncated, "file ends early (truncated)");
      break;
    }
    fed_ += std::min(Feed(), data_.size() - fed_);
    // The bytes from the first, in place: libwebp copies none of them.
    const VP8StatusCode status = WebPIUpdate(decoder_, data_.data(), fed_);
    int last = 0;
    if (WebPIDecGetRGB(decoder_, &last, nullptr, nullptr, nullptr))
      decoded_ = std::max(decoded_, std::min(last, header.height));
    if (status == VP8_STATUS_OK) {
      ended_ = true;
    } else if (status != VP8_STATUS_SUSPENDED) {
      ended_ = true;
      reports_.Add(Report::Error, Reason(status).c_str());
    }
  }
}

void WebpRows::Release(int32_t rows) {
  const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const size_t end = static_cast<size_t>(rows) * stride_ / page * page;
  if (end <= released_) return;
  madvise(buffer_ + released_, end - released_, MADV_DONTNEED);
  released_ = end;
}

void WebpRows::Read(Image &band) {
  if (!decoder_) Start();
  DecodeTo(next_ + band.height);
  const size_t width = static_cast<size_t>(header.width);
  band.channels = 3;
  if (!band.outer)
    band.pixels.resize(CheckedBytes(path_, width * 3, static_cast<uint64_t>(band.height)));
  band.alpha.resize(hasAlpha_ ? width * static_cast<size_t>(band.height) : 0);
  for (int32_t y = 0; y < band.height; ++y) {
    const int32_t from = next_ + y;
    const uint8_t *in = buffer_ + static_cast<size_t>(from) * stride_;
    uint8_t *colour = band.outer ? band.outer.first + static_cast<size_t>(y) * band.outer.stride
                                 : band.pixels.data() + static_cast<size_t>(y) * width * 3;
    uint8_t *alphaRow = hasAlpha_ ? band.alpha.data() + static_cast<size_t>(y) * width : nullptr;
    const bool there = from < decoded_;
    for (size_t x = 0; x < width; ++x) {
      const uint8_t *p = in + x * (hasAlpha_ ? 4 : 3);
      // Outer rows: byte 0 set, as an opaque picture's.
      if (band.outer) *colour++ = 255;
      for (int c = 0; c < 3; ++c) *colour++ = there ? p[c] : 0;
      if (alphaRow) alphaRow[x] = there ? p[3] : 0;
    }
  }
  next_ += band.height;
  Release(std::min(next_, decoded_));
}

}  // namespace

std::unique_ptr<RowDecoder> OpenWebp(std::vector<uint8_t> &data, const std::string &path,
                                     const ReadLimits &limits) {
  const WebPBitstreamFeatures features = Features(data, path);
  // libwebp composes an animation's frames whole.
  if (features.has_animation) return nullptr;
  return std::make_unique<WebpRows>(data, path, features, limits);
}

}  // namespace tinct::image::detail
