#include "buffer_pool.h"

#include <sys/mman.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tinct::pixmap {
namespace {

// Clears a buffer of whole huge pages. Streaming stores skip reading the
// lines they overwrite and leave the caches to the caller's work, which makes
// clearing a 64 MiB buffer about twice as fast as memset here.
void ClearPages(uint8_t *base, size_t bytes) {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  for (size_t i = 0; i < bytes; i += 64) {
    auto *line = reinterpret_cast<__m128i *>(base + i);
    _mm_stream_si128(line, zero);
    _mm_stream_si128(line + 1, zero);
    _mm_stream_si128(line + 2, zero);
    _mm_stream_si128(line + 3, zero);
  }
  _mm_sfence();
#else
  std::memset(base, 0, bytes);
#endif
}

constexpr size_t kDefaultLimit = size_t{512} << 20;

struct Pool {
  std::mutex mutex;
  std::condition_variable work;     // a mapping waits to be cleared
  std::condition_variable settled;  // none waits any more
  std::deque<Mapping> dirty;
  std::vector<Mapping> clean;
  size_t held = 0;  // bytes of every mapping kept, cleared or not
  size_t limit = kDefaultLimit;
  bool clearing = false;
  bool started = false;
  bool bypass = false;

  void Clear() {
    std::unique_lock lock(mutex);
    for (;;) {
      work.wait(lock, [&] { return !dirty.empty(); });
      Mapping m = dirty.front();
      dirty.pop_front();
      clearing = true;
      lock.unlock();
      ClearPages(m.base, m.body);
      lock.lock();
      clearing = false;
      if (held > limit) {
        held -= m.size;
        munmap(m.region, m.size);
      } else {
        clean.push_back(m);
      }
      if (dirty.empty()) settled.notify_all();
    }
  }
};

// Never destroyed: the clearing thread may outlive static destruction.
Pool &ThePool() {
  static Pool *pool = new Pool;
  return *pool;
}

}  // namespace

bool TakeCleared(size_t body, Mapping *out) {
  Pool &p = ThePool();
  std::lock_guard lock(p.mutex);
  if (p.bypass) return false;
  size_t best = p.clean.size();
  for (size_t i = 0; i < p.clean.size(); ++i) {
    const size_t b = p.clean[i].body;
    if (b >= body && b - body <= body / 4 && (best == p.clean.size() || b < p.clean[best].body))
      best = i;
  }
  if (best == p.clean.size()) return false;
  *out = p.clean[best];
  p.clean.erase(p.clean.begin() + static_cast<ptrdiff_t>(best));
  p.held -= out->size;
  return true;
}

void GiveBack(const Mapping &mapping) {
  Pool &p = ThePool();
  std::vector<Mapping> dropped;
  bool kept = false;
  {
    std::lock_guard lock(p.mutex);
    // The buffer just freed is the likeliest to be asked for again, so a full
    // pool drops its oldest cleared ones to make room: pictures of one size
    // must not fill it for good and leave every other size a fresh mapping.
    while (!p.bypass && p.held + mapping.size > p.limit && !p.clean.empty() &&
           mapping.size <= p.limit) {
      dropped.push_back(p.clean.front());
      p.held -= p.clean.front().size;
      p.clean.erase(p.clean.begin());
    }
    if (!p.bypass && p.held + mapping.size <= p.limit) {
      if (!p.started) {
        try {
          std::thread([&p] { p.Clear(); }).detach();
          p.started = true;
        } catch (const std::system_error &) {
        }
      }
      if (p.started) {
        p.held += mapping.size;
        p.dirty.push_back(mapping);
        p.work.notify_one();
        kept = true;
      }
    }
  }
  for (const Mapping &m : dropped) munmap(m.region, m.size);
  if (!kept) munmap(mapping.region, mapping.size);
}

void Settle() {
  Pool &p = ThePool();
  std::unique_lock lock(p.mutex);
  p.settled.wait(lock, [&] { return p.dirty.empty() && !p.clearing; });
}

void SetLimit(size_t bytes) {
  Pool &p = ThePool();
  std::vector<Mapping> dropped;
  {
    std::lock_guard lock(p.mutex);
    p.limit = bytes;
    while (!p.clean.empty() && p.held > p.limit) {
      dropped.push_back(p.clean.back());
      p.held -= p.clean.back().size;
      p.clean.pop_back();
    }
  }
  for (const Mapping &m : dropped) munmap(m.region, m.size);
}

void Bypass(bool bypass) {
  Pool &p = ThePool();
  std::lock_guard lock(p.mutex);
  p.bypass = bypass;
}

}  // namespace tinct::pixmap
