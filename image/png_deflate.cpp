#include "png_deflate.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "byte_entropy.h"
#include "png_filter.h"

namespace tinct::image::detail {

struct PngBlocks::Block {
  std::vector<uint8_t> raw;       // the row above the block's first, then its rows
  std::vector<uint8_t> filtered;  // each row's filter byte and its filtered bytes
  // Two bytes' room for the stream's header, the deflate data, four for its checksum.
  std::vector<uint8_t> coded;
  uint32_t rows = 0;
  bool last = false;
  size_t size = 0;     // bytes of deflate data
  uint32_t adler = 1;  // of the filtered bytes
};

struct PngBlocks::Worker {
  z_stream stream{};
  bool open = false;
  std::vector<uint8_t> scratch;  // a row filtered by a candidate
  ~Worker() {
    if (open) deflateEnd(&stream);
  }
};

namespace {

constexpr size_t kHeader = 2, kChecksum = 4;

// How one block is coded: the filter for its rows (adaptive: each row's
// own) and zlib's level and strategy.
struct Plan {
  bool adaptive = false;
  PngFilter filter = PngFilter::None;
  int level = 1;
  int strategy = Z_DEFAULT_STRATEGY;
};

// The default level spends effort only where it buys something. A sample
// of the block (an eighth of its bytes, in spans) tells how its bytes are
// distributed unfiltered and after the Up filter. Where neither would save
// a few percent the block is stored; where the rows unfiltered are the more
// predictable (noise with no picture under it) Huffman coding alone takes
// them; otherwise the Up filter, whose small differences Huffman codes
// well, and where the picture is smooth, runs of zero too. On photographs
// Up with runs alone beat the adaptive choice and zlib's search, in time
// and in size, at this level.
Plan DefaultLevelPlan(const uint8_t *rows, size_t bytes, size_t rowBytes) {
  ByteCounts none, up;
  const uint8_t *above = rows - rowBytes;  // the row above the block's first precedes it
  ForEachSampled(bytes, [&](size_t i) {
    none.Add(rows[i]);
    up.Add(static_cast<uint8_t>(rows[i] - above[i]));
  });
  const double unfiltered = none.Entropy(), differences = up.Entropy();
  if (std::min(unfiltered, differences) > kWorthCoding) return {false, PngFilter::None, 0};
  if (unfiltered < differences) return {false, PngFilter::None, 1, Z_HUFFMAN_ONLY};
  return {false, PngFilter::Up, 1, differences < kSmooth ? Z_RLE : Z_HUFFMAN_ONLY};
}

Plan PlanOf(int level, const uint8_t *rows, size_t bytes, size_t rowBytes) {
  if (level == 0) return {false, PngFilter::None, 0};
  if (level == 1) return DefaultLevelPlan(rows, bytes, rowBytes);
  // Higher levels ask for small files: libpng's choice of filter row by row
  // and zlib's search.
  return {true, PngFilter::None, level};
}

// The stream's header: deflate with a 32 KB window, and the level's class.
void StreamHeader(int level, uint8_t *out) {
  const unsigned method = 0x78;
  const unsigned levelClass = level <= 1 ? 0 : level <= 5 ? 1 : level == 6 ? 2 : 3;
  unsigned flags = levelClass << 6;
  flags += 31 - (method * 256 + flags) % 31;
  out[0] = static_cast<uint8_t>(method);
  out[1] = static_cast<uint8_t>(flags);
}

// Room for the deflate data of `bytes` bytes: stored blocks at worst, which
// zlib falls back to, and the flush's marker.
size_t CodedRoom(size_t bytes) { return kHeader + bytes + (bytes >> 11) + 64 + kChecksum; }

uint32_t BlockRows(size_t rowBytes) {
  return static_cast<uint32_t>(
      std::clamp<size_t>(kPngBlockBytes / std::max<size_t>(rowBytes, 1), 1, UINT32_MAX));
}

// zlib's for a 32 KB window at memLevel 8.
constexpr uint64_t kDeflateState = 256 * 1024 + 6 * 1024;

}  // namespace

uint64_t PngBlocksBytes(size_t rowBytes, unsigned threads) {
  const uint64_t rows = BlockRows(rowBytes);
  const uint64_t block = (rows + 1) * rowBytes + rows * (rowBytes + 1) +
                         CodedRoom(rows * (rowBytes + 1));
  return OrderedBlocksInFlight(threads) * block +
         std::max(threads, 1u) * (kDeflateState + rowBytes);
}

std::vector<std::unique_ptr<PngBlocks::Block>> PngBlocks::Ring(const PngCoding &coding,
                                                               uint32_t blockRows) {
  const size_t rows = std::min<size_t>(blockRows, std::max<uint32_t>(coding.height, 1));
  std::vector<std::unique_ptr<Block>> ring;
  for (size_t i = 0; i < OrderedBlocksInFlight(coding.threads); ++i) {
    auto block = std::make_unique<Block>();
    block->raw.assign((rows + 1) * coding.rowBytes, 0);
    block->filtered.resize(rows * (coding.rowBytes + 1));
    block->coded.resize(CodedRoom(block->filtered.size()));
    ring.push_back(std::move(block));
  }
  return ring;
}

std::vector<std::unique_ptr<PngBlocks::Worker>> PngBlocks::Workers(const PngCoding &coding) {
  std::vector<std::unique_ptr<Worker>> workers;
  for (unsigned i = 0; i < std::max(1u, coding.threads); ++i) {
    auto worker = std::make_unique<Worker>();
    worker->scratch.resize(coding.rowBytes + 1);
    if (deflateInit2(&worker->stream, coding.level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
      throw std::bad_alloc();
    worker->open = true;
    workers.push_back(std::move(worker));
  }
  return workers;
}

namespace {

// Filters and deflates one block's rows; returns the deflate data's size.
size_t Code(const PngCoding &coding, const uint8_t *raw, uint32_t rows, bool last,
            uint8_t *filtered, std::vector<uint8_t> &coded, z_stream &stream, uint8_t *scratch,
            uint32_t *adler) {
  const size_t rowBytes = coding.rowBytes, filteredRow = rowBytes + 1;
  const uint8_t *first = raw + rowBytes;
  const Plan plan = PlanOf(coding.level, first, rows * rowBytes, rowBytes);
  for (uint32_t y = 0; y < rows; ++y) {
    const uint8_t *row = first + y * rowBytes;
    uint8_t *out = filtered + y * filteredRow;
    if (plan.adaptive)
      FilterAdaptive(row, row - rowBytes, rowBytes, coding.pixelBytes, out, scratch);
    else
      FilterRow(plan.filter, row, row - rowBytes, rowBytes, coding.pixelBytes, out);
  }
  const size_t bytes = rows * filteredRow;
  *adler = static_cast<uint32_t>(adler32(1, filtered, static_cast<uInt>(bytes)));
  deflateReset(&stream);
  deflateParams(&stream, plan.level, plan.strategy);
  stream.next_in = filtered;
  stream.avail_in = static_cast<uInt>(bytes);
  size_t size = 0;
  // A sync flush ends the block's data on a byte boundary without ending
  // the stream, so that the next block's follows it.
  const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
  for (;;) {
    const size_t room = coded.size() - kHeader - kChecksum - size;
    stream.next_out = coded.data() + kHeader + size;
    stream.avail_out = static_cast<uInt>(room);
    const int result = deflate(&stream, flush);
    size += room - stream.avail_out;
    if (result == Z_STREAM_END || (!last && stream.avail_out != 0)) return size;
    if (result != Z_OK && result != Z_BUF_ERROR) throw std::bad_alloc();
    coded.resize(coded.size() * 2);  // never reached with CodedRoom's room, kept for safety
  }
}

}  // namespace

PngBlocks::PngBlocks(const PngCoding &coding, WriteChunk write)
    : coding_(coding), blockRows_(coding.blockRows ? coding.blockRows : BlockRows(coding.rowBytes)),
      write_(std::move(write)),
      blocks_(
          Ring(coding_, blockRows_), Workers(coding_),
          [this](Block &block, Worker &worker) {
            block.size = Code(coding_, block.raw.data(), block.rows, block.last,
                              block.filtered.data(), block.coded, worker.stream,
                              worker.scratch.data(), &block.adler);
          },
          [this](Block &block, uint64_t number) { Write(block, number); }) {}

PngBlocks::~PngBlocks() = default;

uint8_t *PngBlocks::NextRow() {
  if (inBlock_ == blockRows_) Submit();
  Block &block = blocks_.Filling();
  if (inBlock_ == 0) {
    // The row above the block's first is the last of the block before,
    // which may be this very buffer when there is one.
    if (const Block *before = blocks_.Previous())
      std::memmove(block.raw.data(), before->raw.data() + before->rows * coding_.rowBytes,
                   coding_.rowBytes);
  }
  ++rows_;
  return block.raw.data() + (1 + inBlock_++) * coding_.rowBytes;
}

void PngBlocks::Submit() {
  Block &block = blocks_.Filling();
  block.rows = inBlock_;
  block.last = rows_ == coding_.height;
  inBlock_ = 0;
  blocks_.Submit();
}

// Blocks come in order, so the stream's header goes before the first, the
// checksum combines in order, and the last carries the stream's end.
void PngBlocks::Write(Block &block, uint64_t number) {
  uint8_t *data = block.coded.data() + kHeader;
  size_t size = block.size;
  if (number == 0) {
    data -= kHeader;
    size += kHeader;
    StreamHeader(coding_.level, data);
  }
  const size_t filteredBytes = block.rows * (coding_.rowBytes + 1);
  checksum_ = static_cast<uint32_t>(
      adler32_combine(checksum_, block.adler, static_cast<z_off_t>(filteredBytes)));
  if (block.last) {
    uint8_t *end = data + size;
    for (int i = 0; i < 4; ++i) end[i] = static_cast<uint8_t>(checksum_ >> (24 - 8 * i));
    size += kChecksum;
  }
  write_(data, size);
}

void PngBlocks::Finish() {
  if (inBlock_ > 0) Submit();
  blocks_.Finish();
}

}  // namespace tinct::image::detail
