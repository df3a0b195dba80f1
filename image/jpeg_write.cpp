// Writing JPEG through libjpeg, a band of rows at a time.
#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>  // before jpeglib.h, which needs FILE and size_t
#include <memory>

#include <jpeglib.h>

#include "codec.h"
#include "jpeg_common.h"
#include "jpeg_metadata.h"
#include "metadata.h"

namespace tinct::image::detail {
namespace {

void WriteApp(jpeg_compress_struct &cinfo, int app, const char *prefix, size_t prefixLength,
              const std::vector<uint8_t> &block) {
  // The prefix and the block go out as one marker, byte by byte, without a copy.
  jpeg_write_m_header(&cinfo, JPEG_APP0 + app, static_cast<unsigned>(prefixLength + block.size()));
  for (size_t i = 0; i < prefixLength; ++i)
    jpeg_write_m_byte(&cinfo, static_cast<unsigned char>(prefix[i]));
  for (uint8_t b : block) jpeg_write_m_byte(&cinfo, b);
}

struct Destination {
  jpeg_destination_mgr mgr;  // first
  std::FILE *file;
  JOCTET buffer[kBufferBytes];
};

void InitDestination(j_compress_ptr cinfo) {
  auto *d = reinterpret_cast<Destination *>(cinfo->dest);
  d->mgr.next_output_byte = d->buffer;
  d->mgr.free_in_buffer = sizeof d->buffer;
}

boolean EmptyOutput(j_compress_ptr cinfo) {
  auto *d = reinterpret_cast<Destination *>(cinfo->dest);
  if (std::fwrite(d->buffer, 1, sizeof d->buffer, d->file) != sizeof d->buffer)
    IoError(reinterpret_cast<j_common_ptr>(cinfo), "write error", errno);
  InitDestination(cinfo);
  return TRUE;
}

void TermDestination(j_compress_ptr cinfo) {
  auto *d = reinterpret_cast<Destination *>(cinfo->dest);
  const size_t used = sizeof d->buffer - d->mgr.free_in_buffer;
  if (std::fwrite(d->buffer, 1, used, d->file) != used)
    IoError(reinterpret_cast<j_common_ptr>(cinfo), "write error", errno);
}

struct Writer {
  jpeg_compress_struct cinfo;
  JpegError error;
  Destination destination;
  bool created = false;
  ~Writer() {
    if (created) jpeg_destroy_compress(&cinfo);
  }
};

// The segments after the frame's header, each prepared (or left out with a
// note) before libjpeg is called.
struct Segments {
  std::vector<uint8_t> exif;       // empty: none
  bool xmp = false;                // the header's
  bool icc = false;                // the header's
  std::vector<uint8_t> resources;  // Photoshop's, holding the IPTC; empty: none
  bool comment = false;            // the header's
};

bool Begin(Writer &w, const Image &header, const Image &first, const WriteOptions &options,
           const Segments &segments) {
  InitErrors(w.error);
  w.cinfo.err = &w.error.mgr;
  if (setjmp(w.error.jump)) return false;
  jpeg_create_compress(&w.cinfo);
  w.created = true;
  w.destination.mgr.init_destination = InitDestination;
  w.destination.mgr.empty_output_buffer = EmptyOutput;
  w.destination.mgr.term_destination = TermDestination;
  w.cinfo.dest = &w.destination.mgr;
  w.cinfo.image_width = static_cast<JDIMENSION>(header.width);
  w.cinfo.image_height = static_cast<JDIMENSION>(header.height);
  // Outer rows go in as they are; the colour conversion skips byte 0.
  w.cinfo.input_components = first.outer ? 4 : first.channels;
  w.cinfo.in_color_space = first.outer           ? JCS_EXT_XRGB
                           : first.channels == 1 ? JCS_GRAYSCALE
                                                 : JCS_RGB;
  jpeg_set_defaults(&w.cinfo);
  jpeg_set_quality(&w.cinfo, options.jpegQuality, TRUE);
  SetSampling(w.cinfo, options.subsampling);
  SetDensity(w.cinfo, header.resolution);
  jpeg_start_compress(&w.cinfo, TRUE);
  if (!segments.exif.empty()) WriteApp(w.cinfo, 1, kExifPrefix, sizeof kExifPrefix, segments.exif);
  if (segments.xmp) WriteApp(w.cinfo, 1, kXmpPrefix, sizeof kXmpPrefix, header.xmp);
  if (segments.icc)
    jpeg_write_icc_profile(&w.cinfo, header.icc.data(), static_cast<unsigned>(header.icc.size()));
  if (!segments.resources.empty())
    WriteApp(w.cinfo, 13, kPhotoshopPrefix, sizeof kPhotoshopPrefix, segments.resources);
  if (segments.comment)
    jpeg_write_marker(&w.cinfo, JPEG_COM, reinterpret_cast<const JOCTET *>(header.comment.data()),
                      static_cast<unsigned>(header.comment.size()));
  return true;
}

bool Encode(Writer &w, const Image &band) {
  if (setjmp(w.error.jump)) return false;
  // libjpeg's row type is not const, though compression only reads it.
  JSAMPLE *const first = band.outer ? band.outer.first : const_cast<JSAMPLE *>(band.pixels.data());
  const size_t stride = band.outer
                            ? band.outer.stride
                            : static_cast<size_t>(band.width) * static_cast<size_t>(band.channels);
  constexpr JDIMENSION kBatch = 16;
  JSAMPROW rows[kBatch];
  const auto height = static_cast<JDIMENSION>(band.height);
  for (JDIMENSION y = 0; y < height;) {
    const JDIMENSION count = std::min(kBatch, height - y);
    for (JDIMENSION i = 0; i < count; ++i) rows[i] = first + (y + i) * stride;
    y += jpeg_write_scanlines(&w.cinfo, rows, count);
  }
  return true;
}

bool Finish(Writer &w) {
  if (setjmp(w.error.jump)) return false;
  jpeg_finish_compress(&w.cinfo);
  return true;
}

class JpegEncoder final : public RowEncoder {
 public:
  JpegEncoder(std::FILE *file, const std::string &path, const Image &header, const Image &first,
              const WriteOptions &options, Notes &notes)
      : path_(path), writer_(std::make_unique<Writer>()) {
    const auto fits = [&](const std::vector<uint8_t> &block, size_t most, const char *what) {
      if (block.size() <= most) return !block.empty();
      notes.push_back(std::string(what) + " block of " + std::to_string(block.size()) +
                      " bytes left out: a JPEG segment holds at most " + std::to_string(most));
      return false;
    };
    Segments segments;
    segments.exif = ExifToWrite(header);
    if (!fits(segments.exif, kMaxExif, "EXIF")) segments.exif.clear();
    segments.xmp = fits(header.xmp, kMaxXmp, "XMP");
    segments.icc = IccFits(header.icc, first.channels);
    // libjpeg numbers the profile's markers in one byte.
    if (segments.icc && header.icc.size() > kMaxIcc) {
      segments.icc = false;
      notes.push_back("ICC profile of " + std::to_string(header.icc.size()) +
                      " bytes left out: a JPEG holds at most " + std::to_string(kMaxIcc));
    }
    if (!header.iptc.empty()) segments.resources = ResourcesOfIptc(header.iptc);
    if (!fits(segments.resources, kMaxResources, "IPTC")) segments.resources.clear();
    segments.comment = !header.comment.empty();
    if (header.comment.size() > limits::kJpegSegmentBytes) {
      segments.comment = false;
      notes.push_back("comment of " + std::to_string(header.comment.size()) +
                      " bytes left out: a JPEG segment holds at most " +
                      std::to_string(limits::kJpegSegmentBytes));
    }
    writer_->destination.file = file;
    if (!Begin(*writer_, header, first, options, segments)) Failed();
  }
  void Rows(const Image &band) override {
    if (!Encode(*writer_, band)) Failed();
  }
  void End() override {
    if (!Finish(*writer_)) Failed();
  }

 private:
  [[noreturn]] void Failed() { Fail(path_, std::string("JPEG encoder: ") + writer_->error.reason); }

  std::string path_;
  std::unique_ptr<Writer> writer_;
};

}  // namespace

std::unique_ptr<RowEncoder> StartJpeg(std::FILE *file, const std::string &name, const Image &header,
                                      const Image &first, const WriteOptions &options,
                                      Notes &notes) {
  return std::make_unique<JpegEncoder>(file, name, header, first, options, notes);
}

}  // namespace tinct::image::detail
