// A PNG's image data filtered and deflated in blocks of rows, each block on
// its own (on worker threads, or on the caller's), still one zlib stream:
// every block but the last ends on a byte boundary after a sync flush, so
// that the blocks' raw deflate data follow one another as one stream, and
// the stream's checksum is the blocks' combined. The blocks are cut by
// rows alone, so the bytes written are the same for any count of threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "ordered_blocks.h"

namespace tinct::image::detail {

struct PngCoding {
  int level = 1;           // zlib's 0..9
  unsigned threads = 1;    // 1: every block on the caller's thread
  size_t rowBytes = 0;     // of one unfiltered row
  size_t pixelBytes = 1;   // what the filters reach back by
  uint32_t height = 0;     // rows in all
  uint32_t blockRows = 0;  // 0: about kPngBlockBytes of rows a block
};

// Large enough that what a block's deflate data loses at its start (no
// matches reach into the block before) is small; small enough that the
// blocks of many threads in flight take a few megabytes.
inline constexpr size_t kPngBlockBytes = 64 * 1024;

// What PngBlocks holds for rows of `rowBytes` on `threads` threads.
uint64_t PngBlocksBytes(size_t rowBytes, unsigned threads);

class PngBlocks {
 public:
  // `write` puts the data of one IDAT chunk into the file; it may throw,
  // and nothing is written after.
  using WriteChunk = std::function<void(const uint8_t *data, size_t size)>;
  PngBlocks(const PngCoding &coding, WriteChunk write);
  ~PngBlocks();
  PngBlocks(const PngBlocks &) = delete;
  PngBlocks &operator=(const PngBlocks &) = delete;

  // Where the next unfiltered row goes, rowBytes long; valid until the next call.
  uint8_t *NextRow();
  // After the last row's bytes: the blocks still being coded are written,
  // and the stream ended. Throws std::bad_alloc where zlib had no memory.
  void Finish();

 private:
  struct Block;
  struct Worker;

  static std::vector<std::unique_ptr<Block>> Ring(const PngCoding &coding, uint32_t blockRows);
  static std::vector<std::unique_ptr<Worker>> Workers(const PngCoding &coding);
  void Submit();
  void Write(Block &block, uint64_t number);

  const PngCoding coding_;
  const uint32_t blockRows_;
  WriteChunk write_;
  uint32_t rows_ = 0;      // given in all
  uint32_t inBlock_ = 0;   // given to the block filling
  uint32_t checksum_ = 1;  // of the blocks written
  // Last, so that its threads stop before what they code with goes.
  OrderedBlocks<Block, Worker> blocks_;
};

}  // namespace tinct::image::detail
