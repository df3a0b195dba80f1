// A sequential JPEG's entropy decoding on a thread of its own. Huffman
// decoding is one long chain, each code found only once the one before it
// is, and it is well over half of what decoding a photograph costs; the
// inverse transform, the upsampling and the colour conversion after it are
// the rest. Here the reader's decompressor, on the scan thread, only
// decodes each MCU's coefficients, in the file's order, into a ring of MCU
// rows; a second decompressor, started on the same header bytes, takes them
// in place of its own entropy decoding and makes the rows on the caller's
// thread. The coefficients are the file's and every step after them is
// libjpeg's own, so the pixels are those a single decompressor gives.
//
// libjpeg's warnings about the data are met on the scan thread ahead of the
// rows: each comes back with the MCU it was met in and is reported when the
// rows reach that MCU, and an error there stops the rows at that MCU, so
// that what is reported, and when, is what one thread would report.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <cstdio>  // before jpeglib.h, which needs FILE and size_t
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <jpeglib.h>

#include "codec.h"
#include "jpeg_common.h"

namespace tinct::image::detail {

class JpegScanThread {
 public:
  // `scan`: the reader's decompressor, started on a file of one scan, its
  // source at the scan's first byte; `error` its error record, whose
  // warnings come here from now on. Warnings are added to `reports` on the
  // caller's thread. Starts the thread.
  JpegScanThread(jpeg_decompress_struct &scan, JpegError &error, Reports &reports);
  // Stops the thread after the row it is on, wherever the rows are.
  ~JpegScanThread();
  JpegScanThread(const JpegScanThread &) = delete;
  JpegScanThread &operator=(const JpegScanThread &) = delete;

  // What the ring takes for a file whose header `cinfo` has read.
  static uint64_t RingBytes(const jpeg_decompress_struct &cinfo);

  // Has `rows`, started on the same header, take its MCUs from the thread.
  void Feed(jpeg_decompress_struct &rows);

  // After the last row: waits for the thread to read what follows the scan
  // and reports what it found there; false with libjpeg's words in
  // `reason` when reading it failed.
  bool Finish(std::string &reason);

  // Takes the next MCU into `blocks`; on the caller's thread, from Feed's
  // decompressor. The words of the error met in this MCU, or null.
  const char *Take(JBLOCKROW *blocks, int count);

 private:
  // A warning or error from the scan thread, and the MCU it was met in.
  struct Met {
    uint64_t mcu;
    Report kind;
    bool fatal;
    std::string words;
  };
  struct alignas(64) Row {
    std::unique_ptr<JBLOCK[]> blocks;
    size_t count = 0;
    JDIMENSION mcus = 0;  // decoded into it
  };

  static void Stage(void *scan, Report kind, const char *words);
  void Run();
  // Waits for a free row; null once abandoned.
  Row *Free();
  void Publish(Row *row, const char *fatal);
  // The row holding the next MCU; null when the thread has ended before it.
  Row *NextFull();
  // Moves what was met to said_; under mutex_.
  void Gather();
  // Reports what was met before or in MCU `mcu`; the fatal one's words, if any.
  const char *Say(uint64_t mcu);

  jpeg_decompress_struct &scan_;
  JpegError &error_;
  Reports &reports_;
  const JDIMENSION mcusPerRow_, rows_;
  const int blocksInMcu_;
  // What each thread changes at every MCU, on cache lines apart: sharing
  // one, the two threads would take it from each other at every MCU.
  struct alignas(64) ScanSide {
    uint64_t decoding = 0;  // the MCU being decoded, for what is met
  } scanSide_;
  struct alignas(64) Taker {
    uint64_t next = 0;  // the next MCU to take
    Row *row = nullptr;
    JDIMENSION inRow = 0;
  } taker_;
  // Caller's.
  std::deque<Met> said_;  // taken from met_, to report as the rows reach them
  std::string fatal_;

  std::vector<std::unique_ptr<Row>> ring_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Row *> free_, full_;  // under mutex_
  std::deque<Met> met_;            // under mutex_
  bool ended_ = false, abandoned_ = false;
  bool lost_ = false;  // a report found no memory
  std::thread thread_;
};

}  // namespace tinct::image::detail
