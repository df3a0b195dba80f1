#include "tiff_strips.h"

#include <zlib.h>

#include <algorithm>
#include <new>

#include "byte_entropy.h"

namespace tinct::image::detail {

struct TiffStrips::Strip {
  std::vector<uint8_t> raw;    // its rows' samples, differenced in place when coded
  std::vector<uint8_t> coded;  // its zlib stream
  uint32_t rows = 0;
  size_t size = 0;  // bytes of the zlib stream
};

struct TiffStrips::Worker {
  z_stream stream{};
  bool open = false;  // not for stored strips, which take no stream
  ~Worker() {
    if (open) deflateEnd(&stream);
  }
};

namespace {

// zlib's for a 32 KB window at memLevel 8.
constexpr uint64_t kDeflateState = 256 * 1024 + 6 * 1024;

// The horizontal predictor of 8-bit samples: each sample less the same
// sample of the pixel before, from the row's end so that every difference
// is taken from the sample as it was.
void Difference(uint8_t *row, size_t rowBytes, size_t pixelBytes) {
  for (size_t i = rowBytes; i-- > pixelBytes;)
    row[i] = static_cast<uint8_t>(row[i] - row[i - pixelBytes]);
}

// zlib's level and strategy for each way of deflating.
void SetParams(z_stream &stream, int level, TiffStripDeflate deflate) {
  switch (deflate) {
    case TiffStripDeflate::Stored: deflateParams(&stream, 0, Z_DEFAULT_STRATEGY); return;
    case TiffStripDeflate::HuffmanOnly: deflateParams(&stream, 1, Z_HUFFMAN_ONLY); return;
    case TiffStripDeflate::Runs: deflateParams(&stream, 1, Z_RLE); return;
    case TiffStripDeflate::Search: deflateParams(&stream, level, Z_DEFAULT_STRATEGY); return;
  }
}

// Differences and deflates one strip's rows; returns the zlib stream's size.
size_t Code(const TiffStripCoding &coding, uint8_t *raw, uint32_t rows, std::vector<uint8_t> &coded,
            z_stream &stream) {
  for (uint32_t y = 0; y < rows; ++y)
    Difference(raw + y * coding.rowBytes, coding.rowBytes, coding.pixelBytes);
  const size_t bytes = rows * coding.rowBytes;
  deflateReset(&stream);
  SetParams(stream, coding.level, TiffStripDeflateOf(coding.level, raw, bytes));
  stream.next_in = raw;
  stream.avail_in = static_cast<uInt>(bytes);
  size_t size = 0;
  for (;;) {
    const size_t room = coded.size() - size;
    stream.next_out = coded.data() + size;
    stream.avail_out = static_cast<uInt>(room);
    const int result = deflate(&stream, Z_FINISH);
    size += room - stream.avail_out;
    if (result == Z_STREAM_END) return size;
    if (result != Z_OK && result != Z_BUF_ERROR) throw std::bad_alloc();
    coded.resize(coded.size() * 2);  // never reached with compressBound's room, kept for safety
  }
}

// Stored strips take no coding: one buffer, no thread, no stream; the rows
// are written as they are.
unsigned Threads(const TiffStripCoding &coding) {
  return coding.level == 0 ? 1 : std::max(1u, coding.threads);
}

}  // namespace

TiffStripDeflate TiffStripDeflateOf(int level, const uint8_t *differenced, size_t bytes) {
  if (level != 1) return TiffStripDeflate::Search;
  ByteCounts counts;
  ForEachSampled(bytes, [&](size_t i) { counts.Add(differenced[i]); });
  const double entropy = counts.Entropy();
  if (entropy > kWorthCoding) return TiffStripDeflate::Stored;
  return entropy < kSmooth ? TiffStripDeflate::Runs : TiffStripDeflate::HuffmanOnly;
}

uint64_t TiffStripsBytes(size_t rowBytes, uint32_t stripRows, unsigned threads) {
  const uint64_t raw = uint64_t{stripRows} * rowBytes;
  const uint64_t coded = raw + raw / 1000 + 64;  // about zlib's bound
  return OrderedBlocksInFlight(threads) * (raw + coded) + std::max(threads, 1u) * kDeflateState;
}

std::vector<std::unique_ptr<TiffStrips::Strip>> TiffStrips::Ring(const TiffStripCoding &coding) {
  const size_t rows = std::min<size_t>(coding.stripRows, std::max<uint32_t>(coding.height, 1));
  const size_t raw = rows * coding.rowBytes;
  std::vector<std::unique_ptr<Strip>> ring;
  for (size_t i = 0; i < OrderedBlocksInFlight(Threads(coding)); ++i) {
    auto strip = std::make_unique<Strip>();
    strip->raw.resize(raw);
    // zlib's bound for a stream of deflateInit's window and memory, which
    // deflate never overruns.
    if (coding.level != 0) strip->coded.resize(compressBound(static_cast<uLong>(raw)));
    ring.push_back(std::move(strip));
  }
  return ring;
}

std::vector<std::unique_ptr<TiffStrips::Worker>> TiffStrips::Workers(
    const TiffStripCoding &coding) {
  std::vector<std::unique_ptr<Worker>> workers;
  for (unsigned i = 0; i < Threads(coding); ++i) {
    auto worker = std::make_unique<Worker>();
    if (coding.level != 0) {
      if (deflateInit(&worker->stream, coding.level) != Z_OK) throw std::bad_alloc();
      worker->open = true;
    }
    workers.push_back(std::move(worker));
  }
  return workers;
}

TiffStrips::TiffStrips(const TiffStripCoding &coding, WriteStrip write)
    : coding_(coding), write_(std::move(write)),
      strips_(
          Ring(coding_), Workers(coding_),
          [this](Strip &strip, Worker &worker) {
            strip.size = coding_.level == 0 ? strip.rows * coding_.rowBytes
                                            : Code(coding_, strip.raw.data(), strip.rows,
                                                   strip.coded, worker.stream);
          },
          [this](Strip &strip, uint64_t number) {
            write_(static_cast<uint32_t>(number),
                   coding_.level == 0 ? strip.raw.data() : strip.coded.data(), strip.size);
          }) {}

TiffStrips::~TiffStrips() = default;

uint8_t *TiffStrips::NextRow() {
  if (inStrip_ == coding_.stripRows) Submit();
  return strips_.Filling().raw.data() + inStrip_++ * coding_.rowBytes;
}

void TiffStrips::Submit() {
  strips_.Filling().rows = inStrip_;
  inStrip_ = 0;
  strips_.Submit();
}

void TiffStrips::Finish() {
  if (inStrip_ > 0) Submit();
  strips_.Finish();
}

}  // namespace tinct::image::detail
