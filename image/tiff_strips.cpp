#include "tiff_strips.h"

#include <zlib.h>

#include <algorithm>
#include <new>

namespace tinct::image::detail {

struct TiffStrips::Strip {
  std::vector<uint8_t> raw;    // its rows' samples, differenced in place when coded
  std::vector<uint8_t> coded;  // its zlib stream
  uint32_t number = 0;
  uint32_t rows = 0;
  size_t size = 0;    // bytes of the zlib stream
  bool done = false;  // coded; under mutex_
};

struct TiffStrips::Worker {
  z_stream stream{};
  bool open = false;
  std::thread thread;
  ~Worker() {
    if (open) deflateEnd(&stream);
  }
};

namespace {

// Beside the strips the workers code, two: one filling and one written.
size_t InFlight(unsigned threads) { return threads <= 1 ? 1 : threads + 2; }

// zlib's for a 32 KB window at memLevel 8.
constexpr uint64_t kDeflateState = 256 * 1024 + 6 * 1024;

// The horizontal predictor of 8-bit samples: each sample less the same
// sample of the pixel before, from the row's end so that every difference
// is taken from the sample as it was.
void Difference(uint8_t *row, size_t rowBytes, size_t pixelBytes) {
  for (size_t i = rowBytes; i-- > pixelBytes;)
    row[i] = static_cast<uint8_t>(row[i] - row[i - pixelBytes]);
}

// Differences and deflates one strip's rows; returns the zlib stream's size.
size_t Code(const TiffStripCoding &coding, uint8_t *raw, uint32_t rows, std::vector<uint8_t> &coded,
            z_stream &stream) {
  for (uint32_t y = 0; y < rows; ++y)
    Difference(raw + y * coding.rowBytes, coding.rowBytes, coding.pixelBytes);
  deflateReset(&stream);
  stream.next_in = raw;
  stream.avail_in = static_cast<uInt>(rows * coding.rowBytes);
  size_t size = 0;
  for (;;) {
    const size_t room = coded.size() - size;
    stream.next_out = coded.data() + size;
    stream.avail_out = static_cast<uInt>(room);
    const int result = deflate(&stream, Z_FINISH);
    size += room - stream.avail_out;
    if (result == Z_STREAM_END) return size;
    if (result != Z_OK && result != Z_BUF_ERROR) throw std::bad_alloc();
    coded.resize(coded.size() * 2);  // never reached with deflateBound's room, kept for safety
  }
}

}  // namespace

uint64_t TiffStripsBytes(size_t rowBytes, uint32_t stripRows, unsigned threads) {
  const uint64_t raw = uint64_t{stripRows} * rowBytes;
  const uint64_t coded = raw + raw / 1000 + 64;  // about zlib's bound
  return InFlight(threads) * (raw + coded) + std::max(threads, 1u) * kDeflateState;
}

TiffStrips::TiffStrips(const TiffStripCoding &coding, WriteStrip write)
    : coding_(coding), write_(std::move(write)) {
  // Stored strips take no coding: one buffer, on the caller's thread.
  const unsigned threads = coding.level == 0 ? 0 : std::max(1u, coding.threads);
  const size_t rows = std::min<size_t>(coding.stripRows, std::max<uint32_t>(coding.height, 1));
  const size_t raw = rows * coding.rowBytes;
  for (size_t i = 0; i < InFlight(threads); ++i) {
    auto strip = std::make_unique<Strip>();
    strip->raw.resize(raw);
    ring_.push_back(std::move(strip));
  }
  for (unsigned i = 0; i < threads; ++i) {
    auto worker = std::make_unique<Worker>();
    if (deflateInit(&worker->stream, coding.level) != Z_OK) throw std::bad_alloc();
    worker->open = true;
    if (i == 0)
      for (auto &strip : ring_)
        strip->coded.resize(deflateBound(&worker->stream, static_cast<uLong>(raw)));
    workers_.push_back(std::move(worker));
  }
  if (threads <= 1) return;
  try {
    for (auto &worker : workers_)
      worker->thread = std::thread([this, w = worker.get()] { Work(*w); });
  } catch (...) {
    Stop();  // the threads started, before the destructor that will not run
    throw;
  }
}

TiffStrips::~TiffStrips() { Stop(); }

void TiffStrips::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  work_.notify_all();
  for (auto &worker : workers_)
    if (worker->thread.joinable()) worker->thread.join();
}

uint8_t *TiffStrips::NextRow() {
  if (inStrip_ == coding_.stripRows) Submit();
  Strip &strip = *ring_[filling_ % ring_.size()];
  return strip.raw.data() + inStrip_++ * coding_.rowBytes;
}

void TiffStrips::Submit() {
  Strip &strip = *ring_[filling_ % ring_.size()];
  strip.number = static_cast<uint32_t>(filling_++);
  strip.rows = inStrip_;
  inStrip_ = 0;
  if (workers_.size() <= 1) {
    if (workers_.empty())
      strip.size = strip.rows * coding_.rowBytes;
    else
      strip.size = Code(coding_, strip.raw.data(), strip.rows, strip.coded, workers_[0]->stream);
    strip.done = true;
  } else {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(&strip);
    }
    work_.notify_one();
  }
  while (written_ < filling_ && WriteOldest(false)) {
  }
  // The next strip's buffer must be written out before it is filled again.
  while (filling_ - written_ >= ring_.size()) WriteOldest(true);
}

void TiffStrips::Work(Worker &worker) {
  for (;;) {
    Strip *strip = nullptr;
    {
      std::unique_lock lock(mutex_);
      work_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      strip = queue_.front();
      queue_.pop_front();
    }
    try {
      strip->size = Code(coding_, strip->raw.data(), strip->rows, strip->coded, worker.stream);
    } catch (...) {
      std::lock_guard lock(mutex_);
      if (!failure_) failure_ = std::current_exception();
    }
    {
      std::lock_guard lock(mutex_);
      strip->done = true;
    }
    coded_.notify_all();
  }
}

bool TiffStrips::WriteOldest(bool wait) {
  Strip &strip = *ring_[written_ % ring_.size()];
  {
    std::unique_lock lock(mutex_);
    if (!strip.done && !wait) return false;
    coded_.wait(lock, [&strip] { return strip.done; });
    if (failure_) std::rethrow_exception(failure_);
    strip.done = false;
  }
  ++written_;
  write_(strip.number, workers_.empty() ? strip.raw.data() : strip.coded.data(), strip.size);
  return true;
}

void TiffStrips::Finish() {
  if (inStrip_ > 0) Submit();
  while (written_ < filling_) WriteOldest(true);
}

}  // namespace tinct::image::detail
