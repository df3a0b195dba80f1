// The bytes of new arrays. A result is written whole before numpy sees it,
// so its storage is never cleared. Small ones come from malloc, whose
// thresholds the module raises at load (module.cpp) so that they stay in
// the heap. Large ones are mappings, kept for reuse once numpy lets them
// go: a fresh mapping costs a fault and the kernel's clearing of every page
// at its first touch, which on a 4096 x 4096 result takes as long as the
// method itself.
#include <malloc.h>
#include <sys/mman.h>

#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

#include "arrays.h"

namespace tinct::python {
namespace {

// Below this malloc's heap serves; the module's threshold for mappings.
constexpr size_t kMapped = size_t{32} << 20;
// What the kept mappings may add up to.
constexpr size_t kKept = size_t{512} << 20;
constexpr size_t kHugePage = size_t{2} << 20;
constexpr size_t kLine = 64;

struct Kept {
  void *region;
  size_t size;
};

class Reuse {
 public:
  // A kept mapping of `size` bytes wasting at most a quarter more, or null.
  Kept take(size_t size) {
    std::lock_guard lock(mutex_);
    size_t best = kept_.size();
    for (size_t i = 0; i < kept_.size(); ++i) {
      const size_t s = kept_[i].size;
      if (s >= size && s - size <= size / 4 && (best == kept_.size() || s < kept_[best].size))
        best = i;
    }
    if (best == kept_.size()) return {nullptr, 0};
    const Kept k = kept_[best];
    kept_.erase(kept_.begin() + static_cast<ptrdiff_t>(best));
    held_ -= k.size;
    return k;
  }

  // Keeps a mapping, dropping the oldest kept ones to make room: the one
  // just freed is the likeliest to be asked for again.
  void give(Kept k) {
    std::vector<Kept> dropped;
    {
      std::lock_guard lock(mutex_);
      while (held_ + k.size > kKept && !kept_.empty()) {
        dropped.push_back(kept_.front());
        held_ -= kept_.front().size;
        kept_.erase(kept_.begin());
      }
      if (held_ + k.size <= kKept) {
        kept_.push_back(k);
        held_ += k.size;
        k = {nullptr, 0};
      }
    }
    for (const Kept &d : dropped) munmap(d.region, d.size);
    if (k.region) munmap(k.region, k.size);
  }

 private:
  std::mutex mutex_;
  std::vector<Kept> kept_;
  size_t held_ = 0;
};

// Never destroyed: arrays may be freed while the interpreter shuts down.
Reuse &TheReuse() {
  static Reuse *reuse = new Reuse;
  return *reuse;
}

}  // namespace

void KeepResultsInTheHeap() {
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(kMapped));
  mallopt(M_TRIM_THRESHOLD, static_cast<int>(2 * kMapped));
}

Storage::Storage(size_t bytes, size_t lead) {
  // A lead is rounded up to a cache line, so that the first row starts on
  // one and rows that are whole lines long store whole lines.
  lead = (lead + kLine - 1) / kLine * kLine;
  bytes += lead;
  if (bytes >= kMapped) {
    const size_t size = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    Kept k = TheReuse().take(size);
    if (!k.region) {
      void *p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (p == MAP_FAILED) throw std::bad_alloc();
      // Threads that fill their results at once would otherwise queue on
      // the process's address space for each 4 KiB page.
      madvise(p, size, MADV_HUGEPAGE);
      k = {p, size};
    }
    mapping_ = k.region;
    mapped_ = k.size;
    data_ = static_cast<uint8_t *>(k.region) + lead;
    return;
  }
  block_ = lead ? std::aligned_alloc(kLine, (bytes + kLine - 1) / kLine * kLine)
                : std::malloc(bytes ? bytes : 1);
  if (!block_) throw std::bad_alloc();
  data_ = static_cast<uint8_t *>(block_) + lead;
}

Storage::Storage(std::vector<uint8_t> &&bytes) : vector_(std::move(bytes)), data_(vector_.data()) {}

Storage::~Storage() {
  if (mapping_) TheReuse().give({mapping_, mapped_});
  std::free(block_);
}

}  // namespace tinct::python
