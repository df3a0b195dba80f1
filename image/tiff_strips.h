// A TIFF's strips coded each on its own (on worker threads, or on the
// caller's): the horizontal predictor on each row, then a zlib stream of
// the strip, as a deflated TIFF holds them. Strips are cut by rows alone
// and written in order, so the file's bytes are the same for any count of
// threads; a few strips are in flight at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "ordered_blocks.h"

namespace tinct::image::detail {

struct TiffStripCoding {
  int level = 1;           // zlib's 1..9; 0: the rows as they are, no predictor
  unsigned threads = 1;    // 1: every strip on the caller's thread
  size_t rowBytes = 0;     // of one row of samples
  size_t pixelBytes = 1;   // what the predictor reaches back by
  uint32_t height = 0;     // rows in all
  uint32_t stripRows = 1;  // rows a strip, the file's RowsPerStrip
};

// How a strip's differenced rows are deflated. At the default level 1 the
// choice is the strip's own, from a sample of its bytes: stored where no
// coding would save a few percent, Huffman coding alone where the
// differences are spread, runs where they are mostly the same few values;
// each a zlib stream that any reader inflates. Levels above ask for small
// files: zlib's search at that level.
enum class TiffStripDeflate { Stored, HuffmanOnly, Runs, Search };
TiffStripDeflate TiffStripDeflateOf(int level, const uint8_t *differenced, size_t bytes);

// What TiffStrips holds for strips of `stripRows` rows of `rowBytes`.
uint64_t TiffStripsBytes(size_t rowBytes, uint32_t stripRows, unsigned threads);

class TiffStrips {
 public:
  // `write` puts strip number `strip` into the file; it may throw, and
  // nothing is written after.
  using WriteStrip = std::function<void(uint32_t strip, uint8_t *data, size_t size)>;
  TiffStrips(const TiffStripCoding &coding, WriteStrip write);
  ~TiffStrips();
  TiffStrips(const TiffStrips &) = delete;
  TiffStrips &operator=(const TiffStrips &) = delete;

  // Where the next row's samples go, rowBytes long; valid until the next call.
  uint8_t *NextRow();
  // After the last row: the strips still being coded are written. Throws
  // std::bad_alloc where zlib had no memory.
  void Finish();

 private:
  struct Strip;
  struct Worker;

  static std::vector<std::unique_ptr<Strip>> Ring(const TiffStripCoding &coding);
  static std::vector<std::unique_ptr<Worker>> Workers(const TiffStripCoding &coding);
  void Submit();

  const TiffStripCoding coding_;
  WriteStrip write_;
  uint32_t inStrip_ = 0;  // rows given to the strip filling
  // Last, so that its threads stop before what they code with goes.
  OrderedBlocks<Strip, Worker> strips_;
};

}  // namespace tinct::image::detail
