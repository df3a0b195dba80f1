// Reuse of large pixel buffers. A fresh mapping costs its first touch: the
// kernel clears every page as it is first written, which on a 4096 x 4096
// picture takes as long as copying it. Freed large mappings are therefore
// kept, cleared on a helper thread, and handed to the next world that fits,
// so a new world is zero-filled either way.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tinct::pixmap {

struct Mapping {
  void *region;   // what mmap gave
  size_t size;    // its length
  uint8_t *base;  // the huge-page-aligned buffer inside it
  size_t body;    // the buffer's length, whole huge pages
};

// Below this a buffer is not worth keeping.
inline constexpr size_t kPooledMinimum = size_t{2} << 20;

// A cleared mapping whose body holds `body` bytes and wastes at most a
// quarter more, taken out of the pool; false when there is none.
bool TakeCleared(size_t body, Mapping *out);
// A mapping no longer used: kept for reuse, or unmapped when the pool is full.
void GiveBack(const Mapping &mapping);
// Waits until every kept mapping is cleared.
void Settle();
// How many bytes of mappings the pool may keep; 0 unmaps what it holds and
// keeps nothing from then on.
void SetLimit(size_t bytes);
// While set, nothing is taken from the pool or given to it.
void Bypass(bool bypass);

}  // namespace tinct::pixmap
