// How much memory the command may take (--max-memory) and its share among
// the files of a batch that run at once.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

namespace tinct::cli {

// Half of what the machine has available now: the kernel's MemAvailable,
// or less where the process's control group allows less.
uint64_t DefaultMaxMemory();

// "512M", "2G", "1.5G", "100000": bytes, with K, M, G or T for powers of
// 1024 and an optional B after them, in any case. Throws UsageError naming
// `what`.
uint64_t ParseMemory(const std::string &text, const std::string &what);

// Bytes as the messages give them, rounded up: "12 MB", or below a megabyte "300 KB".
std::string Megabytes(uint64_t bytes);

// What the files of a call may take at once. Each file holds its share
// while it works; a file whose share does not fit beside the others' waits
// for them, and one that would not fit even alone is refused.
class MemoryBudget {
 public:
  explicit MemoryBudget(uint64_t total) : total_(total) {}

  class Hold {
   public:
    Hold() = default;
    Hold(Hold &&other) noexcept : budget_(other.budget_), bytes_(other.bytes_) {
      other.budget_ = nullptr;
    }
    Hold &operator=(Hold &&other) noexcept;
    ~Hold();

   private:
    friend class MemoryBudget;
    Hold(MemoryBudget *budget, uint64_t bytes) : budget_(budget), bytes_(bytes) {}
    MemoryBudget *budget_ = nullptr;
    uint64_t bytes_ = 0;
  };

  // Holds `bytes` for as long as the Hold lives, once they fit; false in
  // `*fits`, holding nothing, when they could never fit.
  Hold Take(uint64_t bytes, bool *fits);
  // Holds `bytes` for good (the pictures every file of the call shares);
  // false when they do not fit.
  bool Keep(uint64_t bytes);
  // What a single file may take: the budget less what is kept for good.
  uint64_t available() const;
  uint64_t total() const { return total_; }

 private:
  void Give(uint64_t bytes);

  const uint64_t total_;
  mutable std::mutex mutex_;
  std::condition_variable freed_;
  uint64_t kept_ = 0;  // for good
  uint64_t held_ = 0;  // by the files at work
};

}  // namespace tinct::cli
