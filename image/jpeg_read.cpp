// Reading JPEG through libjpeg, a band of rows at a time.
#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>  // before jpeglib.h, which needs FILE and size_t
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include <jpeglib.h>
// After jpeglib.h: which warnings exist depends on its configuration.
#include <jerror.h>

#include "codec.h"
#include "colour.h"
#include "jpeg_common.h"
#include "jpeg_metadata.h"
#include "jpeg_scan.h"
#include "metadata.h"

namespace tinct::image::detail {
namespace {

// Reads the input. At its end inside the header the file is truncated beyond
// use; past the header the end is reported, and libjpeg is handed an
// end-of-image marker, as its own source does, and fills in the rest.
// Where asked, the header's bytes are kept, for a second decompressor.
struct Source {
  jpeg_source_mgr mgr;  // first, as for JpegError
  Input *input;
  bool pastHeader = false;
  bool ended = false;
  bool record = false;
  std::vector<JOCTET> header;  // recorded: every byte given up to the scan's data
  JOCTET buffer[kBufferBytes];
};

void InitSource(j_decompress_ptr) {}
void TermSource(j_decompress_ptr) {}

boolean FillInput(j_decompress_ptr cinfo) {
  auto *source = reinterpret_cast<Source *>(cinfo->src);
  const auto common = reinterpret_cast<j_common_ptr>(cinfo);
  size_t got = source->ended ? 0 : source->input->Read(source->buffer, sizeof source->buffer);
  if (got > 0 && source->record && !source->pastHeader) {
    try {
      source->header.insert(source->header.end(), source->buffer, source->buffer + got);
    } catch (const std::bad_alloc &) {
      Abort(common, "out of memory");
    }
  }
  if (got == 0) {
    if (source->input->error()) IoError(common, "read error", source->input->error());
    if (!source->pastHeader) Abort(common, kTruncated);
    if (!source->ended) {
      source->ended = true;
      WARNMS(cinfo, JWRN_JPEG_EOF);
    }
    source->buffer[0] = 0xFF;
    source->buffer[1] = JPEG_EOI;
    got = 2;
  }
  source->mgr.next_input_byte = source->buffer;
  source->mgr.bytes_in_buffer = got;
  return TRUE;
}

void SkipInput(j_decompress_ptr cinfo, long count) {
  if (count <= 0) return;
  auto &mgr = cinfo->src;
  auto remaining = static_cast<size_t>(count);
  while (remaining > mgr->bytes_in_buffer) {
    remaining -= mgr->bytes_in_buffer;
    FillInput(cinfo);
  }
  mgr->next_input_byte += remaining;
  mgr->bytes_in_buffer -= remaining;
}

struct Reader {
  jpeg_decompress_struct cinfo;
  JpegError error;
  Source source;
  bool created = false;
  bool cmyk = false;
  std::unique_ptr<CmykToSrgb> profile;  // CMYK through the file's own profile
  ~Reader() {
    if (created) jpeg_destroy_decompress(&cinfo);
  }
};

// The decompressor that makes the rows while the reader's decodes the scan
// on a thread of its own (see jpeg_scan.h): it reads the header's bytes
// again, and where libjpeg asks for more, the end of the image.
struct Remake {
  jpeg_decompress_struct cinfo;
  JpegError error;
  jpeg_source_mgr source;
  bool created = false;
  ~Remake() {
    if (created) jpeg_destroy_decompress(&cinfo);
  }
};

boolean FillEnd(j_decompress_ptr cinfo) {
  static const JOCTET kEnd[2] = {0xFF, JPEG_EOI};
  cinfo->src->next_input_byte = kEnd;
  cinfo->src->bytes_in_buffer = sizeof kEnd;
  return TRUE;
}

void SkipHeader(j_decompress_ptr cinfo, long count) {
  if (count <= 0) return;
  auto &mgr = cinfo->src;
  auto remaining = static_cast<size_t>(count);
  while (remaining > mgr->bytes_in_buffer) {
    remaining -= mgr->bytes_in_buffer;
    FillEnd(cinfo);
  }
  mgr->next_input_byte += remaining;
  mgr->bytes_in_buffer -= remaining;
}

bool ReadHeader(Reader &r) {
  InitErrors(r.error);
  r.cinfo.err = &r.error.mgr;
  if (setjmp(r.error.jump)) return false;
  jpeg_create_decompress(&r.cinfo);
  r.created = true;
  r.source.mgr.init_source = InitSource;
  r.source.mgr.fill_input_buffer = FillInput;
  r.source.mgr.skip_input_data = SkipInput;
  r.source.mgr.resync_to_restart = jpeg_resync_to_restart;
  r.source.mgr.term_source = TermSource;
  r.source.mgr.bytes_in_buffer = 0;
  r.source.mgr.next_input_byte = nullptr;
  r.cinfo.src = &r.source.mgr;
  jpeg_save_markers(&r.cinfo, JPEG_APP0 + 1, 0xFFFF);   // EXIF and XMP
  jpeg_save_markers(&r.cinfo, JPEG_APP0 + 2, 0xFFFF);   // ICC profile chunks
  jpeg_save_markers(&r.cinfo, JPEG_APP0 + 13, 0xFFFF);  // IPTC among Photoshop's resources
  jpeg_save_markers(&r.cinfo, JPEG_COM, 0xFFFF);
  jpeg_read_header(&r.cinfo, TRUE);
  r.source.pastHeader = true;
  // What was read beyond the header is the scan's.
  if (r.source.record)
    r.source.header.resize(r.source.header.size() - r.source.mgr.bytes_in_buffer);
  return true;
}

bool IsColour(const Reader &r) {
  const J_COLOR_SPACE space = r.cinfo.jpeg_color_space;
  return space != JCS_GRAYSCALE && space != JCS_CMYK && space != JCS_YCCK;
}

bool IsCmyk(const Reader &r) {
  return r.cinfo.jpeg_color_space == JCS_CMYK || r.cinfo.jpeg_color_space == JCS_YCCK;
}

// What a progressive file's coefficients take: libjpeg keeps them all, two
// bytes each, 64 a block, until the last scan is in.
uint64_t CoefficientBytes(const jpeg_decompress_struct &cinfo) {
  uint64_t bytes = 0;
  for (int c = 0; c < cinfo.num_components; ++c) {
    const jpeg_component_info &comp = cinfo.comp_info[c];
    const auto factor = static_cast<uint64_t>(comp.v_samp_factor);
    const uint64_t rows = (uint64_t{comp.height_in_blocks} + factor - 1) / factor * factor;
    bytes += uint64_t{comp.width_in_blocks} * rows * DCTSIZE2 * sizeof(JCOEF);
  }
  return bytes;
}

// `outer`: colour comes out 4 bytes a pixel (byte 0 set to 255), the same
// conversion as for 3-byte RGB, only spaced for the outer rows.
void SetOutput(jpeg_decompress_struct &cinfo, bool cmyk, bool outer) {
  const J_COLOR_SPACE space = cinfo.jpeg_color_space;
  cinfo.out_color_space = space == JCS_GRAYSCALE ? JCS_GRAYSCALE
                          : cmyk                 ? JCS_CMYK
                          : outer                ? JCS_EXT_XRGB
                                                 : JCS_RGB;
  // The accurate integer transform. The fast one saved 2% of the decoding
  // time of a 12-megapixel photograph and changed two thirds of its channel
  // values, by up to 4.
  cinfo.dct_method = JDCT_ISLOW;
}

// A file of several scans is taken in whole, into libjpeg's coefficients,
// and its rows are made from them in one final pass (buffered-image mode),
// so that they come a band at a time as a sequential file's do.
bool Start(Reader &r, bool outer) {
  if (setjmp(r.error.jump)) return false;
  SetOutput(r.cinfo, r.cmyk, outer);
  r.cinfo.buffered_image = jpeg_has_multiple_scans(&r.cinfo);
  jpeg_start_decompress(&r.cinfo);
  if (r.cinfo.buffered_image) {
    // The source never suspends: it ends the data with an end-of-image marker.
    while (jpeg_consume_input(&r.cinfo) != JPEG_REACHED_EOI) {
    }
    jpeg_start_output(&r.cinfo, r.cinfo.input_scan_number);
  }
  return true;
}

// The reader's decompressor for its scan alone: its rows are made by another.
bool StartScan(Reader &r) {
  if (setjmp(r.error.jump)) return false;
  r.cinfo.raw_data_out = TRUE;  // no upsampling or colour buffers
  jpeg_start_decompress(&r.cinfo);
  return true;
}

bool StartRemake(Remake &m, const Reader &r, bool outer) {
  InitErrors(m.error);  // no reports: the reader's header said them
  m.cinfo.err = &m.error.mgr;
  if (setjmp(m.error.jump)) return false;
  jpeg_create_decompress(&m.cinfo);
  m.created = true;
  m.source.init_source = InitSource;
  m.source.fill_input_buffer = FillEnd;
  m.source.skip_input_data = SkipHeader;
  m.source.resync_to_restart = jpeg_resync_to_restart;
  m.source.term_source = TermSource;
  m.source.next_input_byte = r.source.header.data();
  m.source.bytes_in_buffer = r.source.header.size();
  m.cinfo.src = &m.source;
  jpeg_read_header(&m.cinfo, TRUE);
  SetOutput(m.cinfo, r.cmyk, outer);
  jpeg_start_decompress(&m.cinfo);
  return true;
}

// Adobe's CMYK files store ink inverted (255 = none), others plainly.
void CmykToRgb(const JSAMPLE *cmyk, uint8_t *rgb, size_t width, bool inverted) {
  for (size_t x = 0; x < width; ++x, cmyk += 4) {
    const unsigned k = inverted ? cmyk[3] : 255u - cmyk[3];
    for (int c = 0; c < 3; ++c) {
      const unsigned v = inverted ? cmyk[c] : 255u - cmyk[c];
      *rgb++ = static_cast<uint8_t>((v * k + 127) / 255);
    }
  }
}

// Scanlines land straight in the band, except CMYK, which is converted a row at a time.
bool ReadRows(jpeg_decompress_struct &cinfo, JpegError &error, const Reader &r, Image &band,
              JSAMPLE *staging) {
  if (setjmp(error.jump)) return false;
  uint8_t *const first = band.outer ? band.outer.first : band.pixels.data();
  const size_t stride = band.outer
                            ? band.outer.stride
                            : static_cast<size_t>(band.width) * static_cast<size_t>(band.channels);
  constexpr JDIMENSION kBatch = 16;
  JSAMPROW rows[kBatch];
  const auto height = static_cast<JDIMENSION>(band.height);
  for (JDIMENSION y = 0; y < height;) {
    const JDIMENSION count = r.cmyk ? 1 : std::min(kBatch, height - y);
    for (JDIMENSION i = 0; i < count; ++i) rows[i] = r.cmyk ? staging : first + (y + i) * stride;
    const JDIMENSION got = jpeg_read_scanlines(&cinfo, rows, count);
    if (got == 0) break;  // no more data; the source ends every file with an end marker
    if (r.cmyk) {
      uint8_t *rgb = first + y * stride;
      if (r.profile)
        r.profile->Convert(staging, rgb, static_cast<size_t>(band.width));
      else
        CmykToRgb(staging, rgb, static_cast<size_t>(band.width), cinfo.saw_Adobe_marker);
    }
    y += got;
  }
  return true;
}

bool ReadEnd(jpeg_decompress_struct &cinfo, JpegError &error) {
  if (setjmp(error.jump)) return false;
  if (cinfo.buffered_image) jpeg_finish_output(&cinfo);
  jpeg_finish_decompress(&cinfo);
  return true;
}

bool ReadIcc(Reader &r, JOCTET **icc, unsigned int *length) {
  if (setjmp(r.error.jump)) return false;
  // A malformed profile is a warning; where that is let through the picture
  // keeps none.
  return jpeg_read_icc_profile(&r.cinfo, icc, length) && *icc;
}

bool Prefixed(const jpeg_saved_marker_ptr m, int app, const char *prefix, size_t length) {
  return m->marker == JPEG_APP0 + app && m->data_length >= length &&
         std::memcmp(m->data, prefix, length) == 0;
}

void TakeMetadata(Reader &r, Image &image) {
  std::vector<uint8_t> resources;  // Photoshop's, from every APP13 segment
  for (jpeg_saved_marker_ptr m = r.cinfo.marker_list; m; m = m->next) {
    if (image.exif.empty() && Prefixed(m, 1, kExifPrefix, sizeof kExifPrefix))
      image.exif.assign(m->data + sizeof kExifPrefix, m->data + m->data_length);
    else if (image.xmp.empty() && Prefixed(m, 1, kXmpPrefix, sizeof kXmpPrefix))
      image.xmp.assign(m->data + sizeof kXmpPrefix, m->data + m->data_length);
    else if (Prefixed(m, 13, kPhotoshopPrefix, sizeof kPhotoshopPrefix))
      resources.insert(resources.end(), m->data + sizeof kPhotoshopPrefix,
                       m->data + m->data_length);
    else if (m->marker == JPEG_COM && image.comment.empty())
      image.comment.assign(m->data, m->data + m->data_length);
  }
  image.iptc = IptcOfResources(resources);
  image.orientation = ExifOrientation(image.exif);
  image.resolution = DensityOf(r.cinfo);
  if (!image.resolution.known()) image.resolution = ExifResolution(image.exif);
  image.subsampling = SubsamplingOf(r.cinfo);
  JOCTET *icc = nullptr;
  unsigned int length = 0;
  if (!ReadIcc(r, &icc, &length)) return;
  std::unique_ptr<JOCTET, decltype(&std::free)> owned(icc, &std::free);
  image.icc.assign(icc, icc + length);
  if (!r.cmyk) return;
  // The converted pixels are sRGB; the CMYK profile describes them no longer.
  r.profile = std::make_unique<CmykToSrgb>(image.icc, r.cinfo.saw_Adobe_marker);
  if (!*r.profile) r.profile.reset();
  image.icc.clear();
}

class JpegDecoder final : public RowDecoder {
 public:
  JpegDecoder(Input &input, const ReadLimits &limits)
      : path_(input.name()), reports_(limits.failOn), reader_(std::make_unique<Reader>()) {
    reader_->source.input = &input;
    reader_->source.record = limits.threads > 1;
    reader_->error.reports = &reports_;
    Check(ReadHeader(*reader_), reader_->error);
    const jpeg_decompress_struct &cinfo = reader_->cinfo;
    // A file of one scan has it decoded on a thread of its own.
    split_ = limits.threads > 1 && !jpeg_has_multiple_scans(&reader_->cinfo);
    if (!split_) reader_->source.header = {};
    reader_->cmyk = IsCmyk(*reader_);
    header.width = static_cast<int32_t>(cinfo.image_width);
    header.height = static_cast<int32_t>(cinfo.image_height);
    header.channels = cinfo.jpeg_color_space == JCS_GRAYSCALE ? 1 : 3;
    outerRows = IsColour(*reader_);
    workingBytes =
        (jpeg_has_multiple_scans(&reader_->cinfo) ? CoefficientBytes(cinfo) : 0) +
        // A sequential file's rows of blocks in each colour, before and after the transform.
        uint64_t{cinfo.image_width} * 16 * 4 * 3;
    // The second decompressor's rows, the ring of MCUs and the header again.
    if (split_)
      workingBytes += uint64_t{cinfo.image_width} * 16 * 4 * 3 + JpegScanThread::RingBytes(cinfo) +
                      reader_->source.header.size();
    // Saved markers live only until the decompression finishes.
    TakeMetadata(*reader_, header);
    Check(true, reader_->error);
  }

  void Read(Image &band) override {
    if (!started_) {
      started_ = true;
      if (split_)
        StartSplit(static_cast<bool>(band.outer));
      else
        Check(Start(*reader_, static_cast<bool>(band.outer)), reader_->error);
    }
    band.channels = header.channels;
    const size_t count =
        CheckedBytes(path_, static_cast<uint64_t>(band.width), static_cast<uint64_t>(band.height));
    if (!band.outer)
      band.pixels.resize(CheckedBytes(path_, count, static_cast<uint64_t>(band.channels)));
    band.alpha.clear();
    staging_.resize(reader_->cmyk ? static_cast<size_t>(band.width) * 4 : 0);
    jpeg_decompress_struct &cinfo = remake_ ? remake_->cinfo : reader_->cinfo;
    JpegError &error = remake_ ? remake_->error : reader_->error;
    Check(ReadRows(cinfo, error, *reader_, band, staging_.data()), error);
  }

  bool failing() const override { return reports_.failed(); }

  // Everything but the reports came before the pixels, in the header.
  void Finish(Image &image) override {
    if (remake_)
      FinishSplit();
    else
      Check(ReadEnd(reader_->cinfo, reader_->error), reader_->error);
    reports_.Into(image);
  }

 private:
  void Check(bool decoded, const JpegError &error) {
    if (!decoded) Fail(path_, std::string("cannot decode JPEG: ") + error.reason);
    if (reports_.failed()) Fail(path_, "cannot decode JPEG: " + reports_.Refusal());
  }

  void StartSplit(bool outer) {
    Check(StartScan(*reader_), reader_->error);
    remake_ = std::make_unique<Remake>();
    Check(StartRemake(*remake_, *reader_, outer), remake_->error);
    scan_ = std::make_unique<JpegScanThread>(reader_->cinfo, reader_->error, reports_);
    scan_->Feed(remake_->cinfo);
  }

  void FinishSplit() {
    const jpeg_decompress_struct &rows = remake_->cinfo;
    std::string reason;
    // Rows left unread: the thread is stopped, and finishing says so as libjpeg does.
    if (rows.output_scanline < rows.output_height)
      scan_.reset();
    else if (!scan_->Finish(reason))
      Fail(path_, "cannot decode JPEG: " + reason);
    Check(ReadEnd(remake_->cinfo, remake_->error), remake_->error);
  }

  std::string path_;
  Reports reports_;
  std::unique_ptr<Reader> reader_;
  // Where the scan is decoded on a thread of its own: the decompressor that
  // makes the rows, and the thread, which stops before the reader goes.
  bool split_ = false;
  std::unique_ptr<Remake> remake_;
  std::unique_ptr<JpegScanThread> scan_;
  bool started_ = false;
  std::vector<JSAMPLE> staging_;
};

}  // namespace

std::unique_ptr<RowDecoder> OpenJpeg(Input &input, const ReadLimits &limits) {
  return std::make_unique<JpegDecoder>(input, limits);
}

}  // namespace tinct::image::detail
