// Memory next to inaccessible pages, so that a touch of a byte just outside
// it faults:
// - LeadGuarded: its first byte is the last byte of an inaccessible page,
//   for a 24-bit picture made over it (PictureOptions::pixels): its first
//   row's lead byte is then out of reach, as the byte before an array is
//   for a picture made over the array's pixels;
// - EndGuarded: its last byte is the last before an inaccessible page, for
//   rows that must not be read or written a byte past their end.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <new>

namespace tinct::test {

// Room for `bytes` from data(), between two inaccessible pages, placed at
// the first page's last byte or ending at the second page.
class GuardedBytes {
 public:
  enum class Place { FromLeadPage, ToEndPage };

  GuardedBytes(size_t bytes, Place place) {
    const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    size_ = (bytes + 2 * page - 1) / page * page + page;
    void *p = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    mapping_ = static_cast<uint8_t *>(p);
    mprotect(mapping_, page, PROT_NONE);
    mprotect(mapping_ + size_ - page, page, PROT_NONE);
    data_ = place == Place::FromLeadPage ? mapping_ + page - 1 : mapping_ + size_ - page - bytes;
  }
  ~GuardedBytes() { munmap(mapping_, size_); }
  GuardedBytes(const GuardedBytes &) = delete;
  GuardedBytes &operator=(const GuardedBytes &) = delete;

  uint8_t *data() const { return data_; }

 private:
  uint8_t *mapping_ = nullptr;
  size_t size_ = 0;
  uint8_t *data_ = nullptr;
};

struct LeadGuarded : GuardedBytes {
  explicit LeadGuarded(size_t bytes) : GuardedBytes(bytes, Place::FromLeadPage) {}
};

struct EndGuarded : GuardedBytes {
  explicit EndGuarded(size_t bytes) : GuardedBytes(bytes, Place::ToEndPage) {}
};

}  // namespace tinct::test
