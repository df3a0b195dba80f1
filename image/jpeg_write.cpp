// Writing JPEG through libjpeg: on one thread a compressor takes the rows as
// they come; on several, bands of MCU rows are coded each by a compressor of
// its own and spliced into the same file (see jpeg_bands.h).
#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>  // before jpeglib.h, which needs FILE and size_t
#include <cstring>
#include <memory>
#include <new>

#include <jpeglib.h>

#include "codec.h"
#include "jpeg_bands.h"
#include "jpeg_common.h"
#include "jpeg_metadata.h"
#include "metadata.h"
#include "ordered_blocks.h"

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

struct FileDestination {
  jpeg_destination_mgr mgr;  // first
  std::FILE *file = nullptr;
  JOCTET buffer[kBufferBytes];
};

void InitFile(j_compress_ptr cinfo) {
  auto *d = reinterpret_cast<FileDestination *>(cinfo->dest);
  d->mgr.next_output_byte = d->buffer;
  d->mgr.free_in_buffer = sizeof d->buffer;
}

boolean EmptyFile(j_compress_ptr cinfo) {
  auto *d = reinterpret_cast<FileDestination *>(cinfo->dest);
  if (std::fwrite(d->buffer, 1, sizeof d->buffer, d->file) != sizeof d->buffer)
    IoError(reinterpret_cast<j_common_ptr>(cinfo), "write error", errno);
  InitFile(cinfo);
  return TRUE;
}

void TermFile(j_compress_ptr cinfo) {
  auto *d = reinterpret_cast<FileDestination *>(cinfo->dest);
  const size_t used = sizeof d->buffer - d->mgr.free_in_buffer;
  if (std::fwrite(d->buffer, 1, used, d->file) != used)
    IoError(reinterpret_cast<j_common_ptr>(cinfo), "write error", errno);
}

// A band's stream, coded straight into its vector, which keeps its capacity
// from band to band.
struct MemoryDestination {
  jpeg_destination_mgr mgr;  // first
  std::vector<uint8_t> *bytes = nullptr;
};

constexpr size_t kFirstMemoryBytes = 64 * 1024;

void InitMemory(j_compress_ptr cinfo) {
  auto *d = reinterpret_cast<MemoryDestination *>(cinfo->dest);
  bool grown = true;
  try {
    d->bytes->resize(std::max(kFirstMemoryBytes, d->bytes->capacity()));
  } catch (const std::bad_alloc &) {
    grown = false;
  }
  if (!grown) Abort(reinterpret_cast<j_common_ptr>(cinfo), "out of memory");
  d->mgr.next_output_byte = d->bytes->data();
  d->mgr.free_in_buffer = d->bytes->size();
}

boolean GrowMemory(j_compress_ptr cinfo) {
  auto *d = reinterpret_cast<MemoryDestination *>(cinfo->dest);
  const size_t used = d->bytes->size();
  bool grown = true;
  try {
    d->bytes->resize(used * 2);
  } catch (const std::bad_alloc &) {
    grown = false;
  }
  if (!grown) Abort(reinterpret_cast<j_common_ptr>(cinfo), "out of memory");
  d->mgr.next_output_byte = d->bytes->data() + used;
  d->mgr.free_in_buffer = d->bytes->size() - used;
  return TRUE;
}

void TermMemory(j_compress_ptr cinfo) {
  auto *d = reinterpret_cast<MemoryDestination *>(cinfo->dest);
  d->bytes->resize(d->bytes->size() - d->mgr.free_in_buffer);
}

// How every compressor of one file is set up, whatever rows it is given.
struct Settings {
  JDIMENSION width = 0;
  int components = 3;  // of the rows given
  J_COLOR_SPACE colourSpace = JCS_RGB;
  int quality = 90;
  Subsampling subsampling = Subsampling::S420;
  Resolution resolution;
  unsigned restartInterval = 0;
};

// The segments after the frame's header, each prepared (or left out with a
// note) before libjpeg is called; the encoder's own, since a band's
// compressor may still be writing them while the caller's header goes.
struct Segments {
  std::vector<uint8_t> exif;       // empty: none
  std::vector<uint8_t> xmp;        // empty: none
  std::vector<uint8_t> icc;        // empty: none
  std::vector<uint8_t> resources;  // Photoshop's, holding the IPTC; empty: none
  std::string comment;             // empty: none
};

Segments SegmentsOf(const Image &header, int channels, Notes &notes) {
  const auto fits = [&](const std::vector<uint8_t> &block, size_t most, const char *what) {
    if (block.size() <= most) return !block.empty();
    notes.push_back(std::string(what) + " block of " + std::to_string(block.size()) +
                    " bytes left out: a JPEG segment holds at most " + std::to_string(most));
    return false;
  };
  Segments segments;
  segments.exif = ExifToWrite(header);
  if (!fits(segments.exif, kMaxExif, "EXIF")) segments.exif.clear();
  if (fits(header.xmp, kMaxXmp, "XMP")) segments.xmp = header.xmp;
  // libjpeg numbers the profile's markers in one byte.
  if (IccFits(header.icc, channels)) {
    if (header.icc.size() <= kMaxIcc)
      segments.icc = header.icc;
    else
      notes.push_back("ICC profile of " + std::to_string(header.icc.size()) +
                      " bytes left out: a JPEG holds at most " + std::to_string(kMaxIcc));
  }
  if (!header.iptc.empty()) segments.resources = ResourcesOfIptc(header.iptc);
  if (!fits(segments.resources, kMaxResources, "IPTC")) segments.resources.clear();
  if (header.comment.size() <= limits::kJpegSegmentBytes)
    segments.comment = header.comment;
  else
    notes.push_back("comment of " + std::to_string(header.comment.size()) +
                    " bytes left out: a JPEG segment holds at most " +
                    std::to_string(limits::kJpegSegmentBytes));
  return segments;
}

struct Writer {
  jpeg_compress_struct cinfo;
  JpegError error;
  FileDestination file;      // where `file.file` is set
  MemoryDestination memory;  // else
  bool created = false;
  ~Writer() {
    if (created) jpeg_destroy_compress(&cinfo);
  }
};

void WriteSegments(jpeg_compress_struct &cinfo, const Segments &segments) {
  if (!segments.exif.empty()) WriteApp(cinfo, 1, kExifPrefix, sizeof kExifPrefix, segments.exif);
  if (!segments.xmp.empty()) WriteApp(cinfo, 1, kXmpPrefix, sizeof kXmpPrefix, segments.xmp);
  if (!segments.icc.empty())
    jpeg_write_icc_profile(&cinfo, segments.icc.data(), static_cast<unsigned>(segments.icc.size()));
  if (!segments.resources.empty())
    WriteApp(cinfo, 13, kPhotoshopPrefix, sizeof kPhotoshopPrefix, segments.resources);
  if (!segments.comment.empty())
    jpeg_write_marker(&cinfo, JPEG_COM, reinterpret_cast<const JOCTET *>(segments.comment.data()),
                      static_cast<unsigned>(segments.comment.size()));
}

// Starts a compression of `height` rows: the file's first with its
// segments, or (without) a band's, whose headers the splice leaves out. A
// compressor made once keeps its settings for the bands after.
bool Start(Writer &w, const Settings &s, JDIMENSION height, const Segments *segments) {
  if (setjmp(w.error.jump)) return false;
  if (!w.created) {
    InitErrors(w.error);
    w.cinfo.err = &w.error.mgr;
    jpeg_create_compress(&w.cinfo);
    w.created = true;
    if (w.file.file) {
      w.file.mgr.init_destination = InitFile;
      w.file.mgr.empty_output_buffer = EmptyFile;
      w.file.mgr.term_destination = TermFile;
      w.cinfo.dest = &w.file.mgr;
    } else {
      w.memory.mgr.init_destination = InitMemory;
      w.memory.mgr.empty_output_buffer = GrowMemory;
      w.memory.mgr.term_destination = TermMemory;
      w.cinfo.dest = &w.memory.mgr;
    }
    w.cinfo.image_width = s.width;
    w.cinfo.input_components = s.components;
    w.cinfo.in_color_space = s.colourSpace;
    jpeg_set_defaults(&w.cinfo);
    jpeg_set_quality(&w.cinfo, s.quality, TRUE);
    SetSampling(w.cinfo, s.subsampling);
    SetDensity(w.cinfo, s.resolution);
    w.cinfo.restart_interval = s.restartInterval;
    if (!segments) w.cinfo.write_JFIF_header = FALSE;
  }
  w.cinfo.image_height = height;
  jpeg_start_compress(&w.cinfo, TRUE);
  if (segments) WriteSegments(w.cinfo, *segments);
  return true;
}

bool Encode(Writer &w, const uint8_t *rows, size_t stride, JDIMENSION height) {
  if (setjmp(w.error.jump)) return false;
  // libjpeg's row type is not const, though compression only reads it.
  JSAMPLE *const first = const_cast<JSAMPLE *>(rows);
  constexpr JDIMENSION kBatch = 16;
  JSAMPROW pointers[kBatch];
  for (JDIMENSION y = 0; y < height;) {
    const JDIMENSION count = std::min(kBatch, height - y);
    for (JDIMENSION i = 0; i < count; ++i) pointers[i] = first + (y + i) * stride;
    y += jpeg_write_scanlines(&w.cinfo, pointers, count);
  }
  return true;
}

bool Finish(Writer &w) {
  if (setjmp(w.error.jump)) return false;
  jpeg_finish_compress(&w.cinfo);
  return true;
}

// Where a band's rows start, and the bytes from one to the next.
const uint8_t *FirstRow(const Image &band, size_t *stride, size_t rowBytes) {
  *stride = band.outer ? band.outer.stride : rowBytes;
  return band.outer ? band.outer.first : band.pixels.data();
}

// The whole picture through one compressor, straight to the file.
class JpegEncoder final : public RowEncoder {
 public:
  JpegEncoder(std::FILE *file, const std::string &path, const Settings &settings, JDIMENSION height,
              const Segments &segments)
      : path_(path), settings_(settings), writer_(std::make_unique<Writer>()) {
    writer_->file.file = file;
    if (!Start(*writer_, settings_, height, &segments)) Failed();
  }
  void Rows(const Image &band) override {
    size_t stride = 0;
    const uint8_t *first =
        FirstRow(band, &stride, settings_.width * static_cast<size_t>(settings_.components));
    if (!Encode(*writer_, first, stride, static_cast<JDIMENSION>(band.height))) Failed();
  }
  void End() override {
    if (!Finish(*writer_)) Failed();
  }

 private:
  [[noreturn]] void Failed() { Fail(path_, std::string("JPEG encoder: ") + writer_->error.reason); }

  std::string path_;
  Settings settings_;
  std::unique_ptr<Writer> writer_;
};

// The picture in bands of MCU rows, each coded by a compressor of its own
// on the worker threads and spliced into the file in order: the first
// band's stream up to its coded data's end, its frame's height made the
// picture's; each band after a restart marker and its coded data; then EOI.
// The rows are copied into the band being filled as they come, so that the
// caller's rows are free once Rows returns.
class BandedEncoder final : public RowEncoder {
 public:
  BandedEncoder(std::FILE *file, const std::string &path, const Settings &settings,
                JDIMENSION height, Segments segments, int32_t bandRows, unsigned threads)
      : file_(file), path_(path), settings_(settings), height_(height),
        segments_(std::move(segments)), bandRows_(static_cast<JDIMENSION>(bandRows)),
        rowBytes_(settings.width * static_cast<size_t>(settings.components)),
        blocks_(
            Ring(threads), WorkersFor(threads),
            [this](Block &block, Worker &worker) { Code(block, worker); },
            [this](Block &block, uint64_t number) { Write(block, number); }) {}

  void Rows(const Image &band) override {
    size_t stride = 0;
    const uint8_t *first = FirstRow(band, &stride, rowBytes_);
    const auto height = static_cast<JDIMENSION>(band.height);
    for (JDIMENSION y = 0; y < height;) {
      const JDIMENSION count = std::min(height - y, bandRows_ - filled_);
      uint8_t *into = blocks_.Filling().rows.get() + filled_ * rowBytes_;
      if (stride == rowBytes_) {
        std::memcpy(into, first + y * stride, count * rowBytes_);
      } else {
        for (JDIMENSION i = 0; i < count; ++i)
          std::memcpy(into + i * rowBytes_, first + (y + i) * stride, rowBytes_);
      }
      y += count;
      filled_ += count;
      if (filled_ == bandRows_) Submit();
    }
  }

  void End() override {
    if (filled_) Submit();
    blocks_.Finish();
    static constexpr uint8_t kEnd[2] = {0xFF, 0xD9};
    Put(kEnd, sizeof kEnd);
  }

 private:
  struct Block {
    // The band's, one after another; never zeroed, since every row is
    // copied in before it is coded.
    std::unique_ptr<uint8_t[]> rows;
    JDIMENSION height = 0;
    uint64_t number = 0;
    std::vector<uint8_t> coded;  // the band's own stream
    BandStream stream;
  };
  // A compressor for the bands after the first, made at its first band.
  struct Worker {
    std::unique_ptr<Writer> writer;
  };

  uint64_t Bands() const { return (uint64_t{height_} + bandRows_ - 1) / bandRows_; }
  std::vector<std::unique_ptr<Block>> Ring(unsigned threads) const {
    std::vector<std::unique_ptr<Block>> ring(
        std::min<uint64_t>(OrderedBlocksInFlight(threads), Bands()));
    for (auto &block : ring) {
      block = std::make_unique<Block>();
      block->rows = std::make_unique_for_overwrite<uint8_t[]>(bandRows_ * rowBytes_);
    }
    return ring;
  }
  std::vector<std::unique_ptr<Worker>> WorkersFor(unsigned threads) const {
    std::vector<std::unique_ptr<Worker>> workers(std::min<uint64_t>(threads, Bands()));
    for (auto &worker : workers) worker = std::make_unique<Worker>();
    return workers;
  }

  void Submit() {
    Block &block = blocks_.Filling();
    block.height = filled_;
    block.number = submitted_++;
    filled_ = 0;
    blocks_.Submit();
  }

  // On a worker's thread.
  void Code(Block &block, Worker &worker) {
    // The first band's compressor writes the file's segments, and only once.
    std::unique_ptr<Writer> first;
    std::unique_ptr<Writer> &writer = block.number == 0 ? first : worker.writer;
    if (!writer) writer = std::make_unique<Writer>();
    Writer &w = *writer;
    w.memory.bytes = &block.coded;
    if (!Start(w, settings_, block.height, block.number == 0 ? &segments_ : nullptr) ||
        !Encode(w, block.rows.get(), rowBytes_, block.height) || !Finish(w)) {
      const std::string reason = w.error.reason;
      writer.reset();  // left mid-compression: the next band starts afresh
      Fail(path_, "JPEG encoder: " + reason);
    }
    if (!ParseBandStream(block.coded.data(), block.coded.size(), &block.stream))
      Fail(path_, "JPEG encoder: a band came out other than one frame of one scan");
    if (block.number == 0) {
      block.coded[block.stream.frameHeight] = static_cast<uint8_t>(height_ >> 8);
      block.coded[block.stream.frameHeight + 1] = static_cast<uint8_t>(height_);
    }
  }

  // On the caller's thread, in the bands' order.
  void Write(Block &block, uint64_t number) {
    const size_t from = number == 0 ? 0 : block.stream.data;
    if (number > 0) {
      const uint8_t restart[2] = {0xFF, RestartBefore(number)};
      Put(restart, sizeof restart);
    }
    Put(block.coded.data() + from, block.stream.end - from);
  }

  void Put(const uint8_t *bytes, size_t count) {
    if (std::fwrite(bytes, 1, count, file_) != count)
      Fail(path_, std::string("JPEG encoder: write error: ") + std::strerror(errno));
  }

  std::FILE *file_;
  const std::string path_;
  const Settings settings_;
  const JDIMENSION height_;
  const Segments segments_;
  const JDIMENSION bandRows_;
  const size_t rowBytes_;
  JDIMENSION filled_ = 0;   // rows in the band being filled
  uint64_t submitted_ = 0;  // bands
  // Last, so that its threads stop before what they code with goes.
  OrderedBlocks<Block, Worker> blocks_;
};

Settings SettingsOf(const Image &header, const Image &first, const WriteOptions &options) {
  Settings s;
  s.width = static_cast<JDIMENSION>(header.width);
  // Outer rows go in as they are; the colour conversion skips byte 0.
  s.components = first.outer ? 4 : first.channels;
  s.colourSpace = first.outer ? JCS_EXT_XRGB : first.channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
  s.quality = options.jpegQuality;
  s.subsampling = options.subsampling;
  s.resolution = header.resolution;
  return s;
}

}  // namespace

std::unique_ptr<RowEncoder> StartJpeg(std::FILE *file, const std::string &name, const Image &header,
                                      const Image &first, const WriteOptions &options,
                                      Notes &notes) {
  Settings settings = SettingsOf(header, first, options);
  const JpegBanding banding = BandingOf(header.width, first.channels, options.subsampling);
  const auto height = static_cast<JDIMENSION>(header.height);
  // A picture of one band has no restarts: its file is as it always was.
  const bool bands = header.height > banding.rows;
  if (bands) settings.restartInterval = banding.restartInterval;
  Segments segments = SegmentsOf(header, first.channels, notes);
  if (bands && options.threads > 1)
    return std::make_unique<BandedEncoder>(file, name, settings, height, std::move(segments),
                                           banding.rows, options.threads);
  return std::make_unique<JpegEncoder>(file, name, settings, height, segments);
}

}  // namespace tinct::image::detail

namespace tinct::image {

uint64_t JpegEncoderBytes(int32_t width, const WriteOptions &options) {
  return detail::JpegBandsBytes(width, options.threads);
}

}  // namespace tinct::image
