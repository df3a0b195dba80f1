#include "jpeg_scan.h"

#include <csetjmp>
#include <cstring>
#include <new>

// After jpeglib.h: the modules' records, whose entropy decoders are called
// here one MCU at a time.
#include <jpegint.h>

namespace tinct::image::detail {
namespace {

// MCU rows in the ring: the scan thread one or two ahead of the rows, so
// that neither waits for the other in the steady state.
constexpr size_t kRingRows = 4;

// Decodes `count` MCUs of `perMcu` blocks each into `blocks`, zeroed, as
// libjpeg's own coefficient buffer is before each MCU; `*decoding` counts
// those finished. False when libjpeg gave up (its words in error.reason).
bool DecodeRow(jpeg_decompress_struct &cinfo, JpegError &error, JBLOCK *blocks, JDIMENSION count,
               int perMcu, uint64_t *decoding) {
  if (setjmp(error.jump)) return false;
  JBLOCKROW pointers[D_MAX_BLOCKS_IN_MCU];
  for (JDIMENSION m = 0; m < count; ++m) {
    for (int b = 0; b < perMcu; ++b) pointers[b] = blocks + size_t{m} * perMcu + b;
    // The source never suspends: it ends the data with an end-of-image marker.
    if (!(*cinfo.entropy->decode_mcu)(&cinfo, pointers))
      Abort(reinterpret_cast<j_common_ptr>(&cinfo), "the decoder suspended");
    ++*decoding;
  }
  return true;
}

// What jpeg_finish_decompress reads after a scan: the markers up to the end
// of the image, with what libjpeg says about bytes it skips there.
bool EndScan(jpeg_decompress_struct &cinfo, JpegError &error) {
  if (setjmp(error.jump)) return false;
  (*cinfo.inputctl->finish_input_pass)(&cinfo);
  while (!cinfo.inputctl->eoi_reached)
    if ((*cinfo.inputctl->consume_input)(&cinfo) == JPEG_SUSPENDED) break;
  return true;
}

boolean TakeMcu(j_decompress_ptr cinfo, JBLOCKROW *blocks) {
  auto *scan = static_cast<JpegScanThread *>(cinfo->client_data);
  if (const char *fatal = scan->Take(blocks, cinfo->blocks_in_MCU))
    Abort(reinterpret_cast<j_common_ptr>(cinfo), fatal);
  return TRUE;
}

}  // namespace

uint64_t JpegScanThread::RingBytes(const jpeg_decompress_struct &cinfo) {
  uint64_t mcus = 0, blocks = 0;
  if (cinfo.comps_in_scan == 1) {
    mcus = cinfo.cur_comp_info[0]->width_in_blocks;
    blocks = 1;
  } else {
    const auto across = static_cast<uint64_t>(cinfo.max_h_samp_factor) * DCTSIZE;
    mcus = (uint64_t{cinfo.image_width} + across - 1) / across;
    for (int c = 0; c < cinfo.comps_in_scan; ++c)
      blocks += static_cast<uint64_t>(cinfo.cur_comp_info[c]->h_samp_factor) *
                static_cast<uint64_t>(cinfo.cur_comp_info[c]->v_samp_factor);
  }
  return mcus * blocks * sizeof(JBLOCK) * kRingRows;
}

JpegScanThread::JpegScanThread(jpeg_decompress_struct &scan, JpegError &error, Reports &reports)
    : scan_(scan), error_(error), reports_(reports), mcusPerRow_(scan.MCUs_per_row),
      rows_(scan.MCU_rows_in_scan), blocksInMcu_(scan.blocks_in_MCU) {
  for (size_t i = 0; i < kRingRows; ++i) {
    auto row = std::make_unique<Row>();
    row->count = size_t{mcusPerRow_} * static_cast<size_t>(blocksInMcu_);
    row->blocks = std::make_unique<JBLOCK[]>(row->count);
    free_.push_back(row.get());
    ring_.push_back(std::move(row));
  }
  error_.stage = Stage;
  error_.stageTo = this;
  thread_ = std::thread([this] { Run(); });
}

JpegScanThread::~JpegScanThread() {
  {
    std::lock_guard lock(mutex_);
    abandoned_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void JpegScanThread::Feed(jpeg_decompress_struct &rows) {
  rows.client_data = this;
  rows.entropy->decode_mcu = TakeMcu;
}

void JpegScanThread::Stage(void *scan, Report kind, const char *words) {
  auto *self = static_cast<JpegScanThread *>(scan);
  std::lock_guard lock(self->mutex_);
  try {
    self->met_.push_back({self->scanSide_.decoding, kind, false, words});
  } catch (const std::bad_alloc &) {
    // Lost, the report would let a damaged file through: it fails instead.
    self->lost_ = true;
  }
}

void JpegScanThread::Run() {
  ScanSide &scan = scanSide_;
  bool ok = true;
  for (JDIMENSION r = 0; r < rows_ && ok; ++r) {
    Row *row = Free();
    if (!row) break;
    // Zeroed here, a row at once, rather than an MCU at a time as the rows
    // take them: the rows' thread, which makes the pixels, sets the pace
    // once the encoder is off the writing thread, and this thread has time
    // to spare.
    std::memset(row->blocks.get(), 0, row->count * sizeof(JBLOCK));
    const uint64_t first = scan.decoding;
    ok = DecodeRow(scan_, error_, row->blocks.get(), mcusPerRow_, blocksInMcu_, &scan.decoding);
    row->mcus = static_cast<JDIMENSION>(scan.decoding - first);
    Publish(row, ok ? nullptr : error_.reason);
  }
  if (ok && !EndScan(scan_, error_)) Publish(nullptr, error_.reason);
  std::lock_guard lock(mutex_);
  ended_ = true;
  changed_.notify_all();
}

JpegScanThread::Row *JpegScanThread::Free() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return !free_.empty() || abandoned_; });
  if (abandoned_) return nullptr;
  Row *row = free_.front();
  free_.pop_front();
  return row;
}

void JpegScanThread::Publish(Row *row, const char *fatal) {
  {
    std::lock_guard lock(mutex_);
    if (fatal) met_.push_back({scanSide_.decoding, Report::Error, true, fatal});
    if (row) full_.push_back(row);
  }
  changed_.notify_all();
}

JpegScanThread::Row *JpegScanThread::NextFull() {
  std::unique_lock lock(mutex_);
  if (taker_.row) {
    free_.push_back(taker_.row);
    changed_.notify_all();
    taker_.row = nullptr;
  }
  changed_.wait(lock, [this] { return !full_.empty() || ended_; });
  Gather();
  if (full_.empty()) return nullptr;
  Row *row = full_.front();
  full_.pop_front();
  return row;
}

void JpegScanThread::Gather() {
  // Whatever was met so far lies in the rows published or in the one being
  // decoded: said only once the rows reach it.
  for (Met &m : met_) said_.push_back(std::move(m));
  met_.clear();
  if (lost_) said_.push_front({0, Report::Error, true, "out of memory"});
}

const char *JpegScanThread::Say(uint64_t mcu) {
  while (!said_.empty() && said_.front().mcu <= mcu) {
    Met met = std::move(said_.front());
    said_.pop_front();
    if (met.fatal) {
      fatal_ = std::move(met.words);
      return fatal_.c_str();
    }
    reports_.Add(met.kind, met.words.c_str());
  }
  return nullptr;
}

const char *JpegScanThread::Take(JBLOCKROW *blocks, int count) {
  if (!taker_.row || taker_.inRow == taker_.row->mcus) {
    taker_.row = NextFull();
    taker_.inRow = 0;
  }
  if (const char *fatal = Say(taker_.next)) return fatal;
  if (!taker_.row || taker_.inRow == taker_.row->mcus) {
    fatal_ = "the scan ended before its last block";
    return fatal_.c_str();
  }
  const JBLOCK *first = taker_.row->blocks.get() +
                        size_t{taker_.inRow} * static_cast<size_t>(blocksInMcu_);
  for (int b = 0; b < count && b < blocksInMcu_; ++b)
    std::memcpy(blocks[b], first + b, sizeof(JBLOCK));
  ++taker_.inRow;
  ++taker_.next;
  return nullptr;
}

bool JpegScanThread::Finish(std::string &reason) {
  thread_.join();
  {
    std::lock_guard lock(mutex_);
    Gather();
  }
  if (const char *fatal = Say(UINT64_MAX)) {
    reason = fatal;
    return false;
  }
  return true;
}

}  // namespace tinct::image::detail
