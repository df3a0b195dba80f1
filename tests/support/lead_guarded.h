// Memory whose first byte is the last byte of an inaccessible page, for a
// 24-bit picture made over it (PictureOptions::pixels): its first row's
// lead byte is then out of reach, as the byte before an array is for a
// picture made over the array's pixels, and any touch of it faults.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <new>

namespace tinct::test {

class LeadGuarded {
 public:
  // Room for `bytes` from data(), with an inaccessible page after them too.
  explicit LeadGuarded(size_t bytes) {
    const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    size_ = (bytes + 2 * page - 1) / page * page + page;
    void *p = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    mapping_ = static_cast<uint8_t *>(p);
    mprotect(mapping_, page, PROT_NONE);
    mprotect(mapping_ + size_ - page, page, PROT_NONE);
    data_ = mapping_ + page - 1;
  }
  ~LeadGuarded() { munmap(mapping_, size_); }
  LeadGuarded(const LeadGuarded &) = delete;
  LeadGuarded &operator=(const LeadGuarded &) = delete;

  uint8_t *data() const { return data_; }

 private:
  uint8_t *mapping_ = nullptr;
  size_t size_ = 0;
  uint8_t *data_ = nullptr;
};

}  // namespace tinct::test
