// Blocks coded on worker threads and handed to a writer in the order they
// were filled. A file's bytes must not depend on which thread finished
// first, so the writer sees block 0, 1, 2, ... whatever order the coding
// ends in; and a block's buffers are few and reused, so that memory stays
// bounded by the count of threads, not by the picture's size.
//
// `Block` is what one block holds (its input and its coded output); `Worker`
// is what a thread keeps from block to block (its zlib stream, scratch
// rows). Both are the user's; this holds the ring of blocks, the threads and
// their queue, and carries a failure back to the caller.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace tinct::image::detail {

// Blocks in flight for `threads` workers: besides one being coded by each,
// one being filled and one waiting for its turn to be written, so that no
// thread waits for the writer in the steady state. With one thread every
// block is coded and written before the next is filled: one buffer.
inline size_t OrderedBlocksInFlight(unsigned threads) { return threads <= 1 ? 1 : threads + 2; }

template <class Block, class Worker>
class OrderedBlocks {
 public:
  // Codes one block; on a worker's thread, or on the caller's with one
  // worker. May throw: from Submit on the caller's thread, else from the
  // caller's next write, so that no block after a failed one is written.
  using Code = std::function<void(Block &block, Worker &worker)>;
  // Puts block number `number` (0, 1, 2, ...) into the file, on the caller's
  // thread. May throw; nothing is written after.
  using Write = std::function<void(Block &block, uint64_t number)>;

  // One thread for each of `workers` when there are two or more; with one,
  // every block is coded on the caller's thread and no thread is started.
  OrderedBlocks(std::vector<std::unique_ptr<Block>> ring,
                std::vector<std::unique_ptr<Worker>> workers, Code code, Write write)
      : ring_(std::move(ring)), workers_(std::move(workers)), code_(std::move(code)),
        write_(std::move(write)), done_(ring_.size(), 0) {
    if (workers_.size() <= 1) return;
    try {
      threads_.reserve(workers_.size());
      for (auto &worker : workers_) threads_.emplace_back([this, w = worker.get()] { Work(*w); });
    } catch (...) {
      Stop();  // the threads started, before the destructor that will not run
      throw;
    }
  }
  ~OrderedBlocks() { Stop(); }
  OrderedBlocks(const OrderedBlocks &) = delete;
  OrderedBlocks &operator=(const OrderedBlocks &) = delete;

  // The block being filled; the caller's alone until Submit.
  Block &Filling() { return *ring_[filled_ % ring_.size()]; }
  // The block filled before it, or null before the first Submit. Still
  // whole: its slot is filled again only after this one's and more (with
  // one slot it is this very buffer, already written). A worker may be
  // coding it, so it is only to be read.
  const Block *Previous() const {
    return filled_ == 0 ? nullptr : ring_[(filled_ - 1) % ring_.size()].get();
  }

  // The filling block is complete: it is coded (or queued for a worker) and
  // the blocks coded by now are written. Before this returns, the block in
  // the slot to be filled next is written too, however long its coding
  // takes: its buffers hold the coded bytes the writer reads, and waiting
  // here, not growing the ring, is what bounds the memory.
  void Submit() {
    const size_t slot = filled_++ % ring_.size();
    if (threads_.empty()) {
      code_(*ring_[slot], *workers_[0]);
      done_[slot] = 1;
    } else {
      {
        std::lock_guard lock(mutex_);
        queue_.push_back(slot);
      }
      work_.notify_one();
    }
    while (written_ < filled_ && WriteOldest(false)) {
    }
    while (filled_ - written_ >= ring_.size()) WriteOldest(true);
  }

  // Writes every block submitted, waiting for those still being coded.
  void Finish() {
    while (written_ < filled_) WriteOldest(true);
  }

 private:
  void Work(Worker &worker) {
    for (;;) {
      size_t slot = 0;
      {
        std::unique_lock lock(mutex_);
        work_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        // Stopping comes after the last write or after a failure: blocks
        // still queued would be written by no one.
        if (stopping_) return;
        slot = queue_.front();
        queue_.pop_front();
      }
      try {
        code_(*ring_[slot], worker);
      } catch (...) {
        std::lock_guard lock(mutex_);
        if (!failure_) failure_ = std::current_exception();
      }
      {
        std::lock_guard lock(mutex_);
        done_[slot] = 1;
      }
      coded_.notify_all();
    }
  }

  // Writes the oldest block not yet written, waiting for its coding when
  // `wait`; false when it is not coded yet. A worker's failure stops the
  // writing at the first block written after it, whichever block it was in.
  bool WriteOldest(bool wait) {
    const size_t slot = written_ % ring_.size();
    {
      std::unique_lock lock(mutex_);
      if (!done_[slot] && !wait) return false;
      coded_.wait(lock, [this, slot] { return done_[slot] != 0; });
      if (failure_) std::rethrow_exception(failure_);
      done_[slot] = 0;
    }
    write_(*ring_[slot], written_++);
    return true;
  }

  void Stop() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    work_.notify_all();
    for (auto &thread : threads_)
      if (thread.joinable()) thread.join();
  }

  std::vector<std::unique_ptr<Block>> ring_;  // the blocks in flight, by number modulo its size
  std::vector<std::unique_ptr<Worker>> workers_;
  const Code code_;
  const Write write_;
  std::vector<std::thread> threads_;  // none with one worker
  uint64_t filled_ = 0;               // blocks submitted
  uint64_t written_ = 0;              // blocks written
  std::mutex mutex_;
  std::condition_variable work_, coded_;
  std::deque<size_t> queue_;  // slots submitted, not taken by a worker yet
  std::vector<char> done_;    // by slot: coded, not written yet; under mutex_
  bool stopping_ = false;
  std::exception_ptr failure_;  // a worker's
};

}  // namespace tinct::image::detail
