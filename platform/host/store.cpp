/*
 * Keeps the live objects behind the host's handles in a set, so that Live and Lookup can test a
 * handle without following it. NewObject adds a header holding one reference, and the last Release
 * runs Destroy, which takes the object out of the set before freeing its payload and header. One
 * mutex guards the set, the misuse list and the lent memory, and it is not recursive, so code
 * holding it must not call a method that takes it. Each thread's drawing target lives outside the
 * store and is checked against the set on use.
 */
#include "store.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace tinct::host {

namespace {
std::atomic<uint32_t> gSerial{0};

// The calling thread's drawing target: the picture of the graphics last
// selected. It is a weak reference, checked by serial, because the graphics
// object may be released while its selection stays in place; it lasts while
// the picture lives.
struct Selection {
  ObjectHeader *picture = nullptr;
  uint32_t serial = 0;
};
thread_local Selection tSelection;

constexpr int64_t kMaxRowBytes = 0x0FFFFFFF;  // row bit counts must fit 32 bits
}  // namespace

ObjectHeader *Store::NewObject(Kind kind, void *payload) {
  // Room for the header and the properties: a Point's two coordinates at offset 28 end at byte 36.
  auto *h = static_cast<ObjectHeader *>(std::calloc(1, 48));
  if (!h) return nullptr;
  h->magic = kObjectMagic;
  h->kind = kind;
  h->refs.store(1);
  h->serial = gSerial.fetch_add(1, std::memory_order_relaxed);
  h->payload = payload;
  std::lock_guard lock(mutex_);
  live_.insert(h);
  return h;
}

ObjectHeader *Store::MakePicture(int32_t width, int32_t height, int32_t depth, int32_t rowBytes,
                                 TinctPlacement placement, uint8_t *pixels) {
  if (width < 1 || height < 1) return nullptr;
  if (depth != 1 && depth != 8 && depth != 16 && depth != 24 && depth != 32) return nullptr;
  int64_t row = rowBytes;
  if (row == 0) row = DefaultRowBytes(width, depth);
  // Checked in 64 bits before the casts to int32 below. A negative row length fails the first
  // test, so the unsigned product that follows is of positive numbers.
  if (row < TightRowBytes(width, depth) || row > kMaxRowBytes) return nullptr;
  if (static_cast<uint64_t>(row) * static_cast<uint64_t>(height) > options_.maxPictureBytes)
    return nullptr;
  if (pixels && rowBytes == 0) return nullptr;
  GWorldPtr world = pixels ? TinctNewGWorldOver(width, height, static_cast<int16_t>(depth),
                                                static_cast<int32_t>(row), pixels)
                           : TinctNewGWorld(width, height, static_cast<int16_t>(depth),
                                            static_cast<int32_t>(row), placement);
  if (!world) return nullptr;
  auto *data = new PictureData;
  data->gworld = world;
  data->width = width;
  data->height = height;
  data->depth = depth;
  ObjectHeader *h = NewObject(Kind::Picture, data);
  // The object would have owned both the pixel map and the data; without it they are given back
  // here.
  if (!h) {
    TinctDisposeGWorld(world);
    delete data;
  }
  return h;
}

void Store::Lend(const LentPixels &lent) {
  std::lock_guard lock(mutex_);
  if (lent.pixels)
    lent_[std::this_thread::get_id()] = lent;
  else
    lent_.erase(std::this_thread::get_id());
}

std::optional<LentPixels> Store::TakeLent(int32_t width, int32_t height, int32_t depth) {
  std::lock_guard lock(mutex_);
  const auto mine = lent_.find(std::this_thread::get_id());
  // A lending that does not match stays armed for a later picture of this thread; one that matches
  // is erased, so it serves once.
  if (mine == lent_.end() || mine->second.width != width || mine->second.height != height ||
      mine->second.depth != depth)
    return std::nullopt;
  const LentPixels lent = mine->second;
  lent_.erase(mine);
  return lent;
}

int64_t Store::DefaultRowBytes(int32_t width, int32_t depth) const {
  const int64_t minimal = MinimalRowBytes(width, depth);
  int64_t row = minimal;
  switch (options_.rowLength) {
    // For ten 24-bit pixels, 31 bytes become 32 here, 31 under Minimal and 30 under Tight. The
    // extra bytes are added after the rounding, so the row need not stay a multiple of four.
    case RowLength::Words: row = (minimal + 3) / 4 * 4; break;
    case RowLength::Minimal: break;
    case RowLength::Tight: row = TightRowBytes(width, depth); break;
  }
  return row + options_.extraRowBytes;
}

int32_t Store::PropertyOffset() const {
  // Both ends are excluded: versions 5.0 and 5.5 themselves use 24.
  return options_.version > 5.0 && options_.version < 5.5 ? 28 : 24;
}

ObjectHeader *Store::MakePoint(int32_t x, int32_t y) {
  ObjectHeader *o = NewObject(Kind::Point, nullptr);
  auto *bytes = reinterpret_cast<uint8_t *>(o) + PropertyOffset();
  std::memcpy(bytes, &x, 4);
  std::memcpy(bytes + 4, &y, 4);
  return o;
}

ObjectHeader *Store::Live(const void *handle, std::optional<Kind> kind, const char *operation) {
  if (!handle) return nullptr;
  auto *h = static_cast<ObjectHeader *>(const_cast<void *>(handle));
  {
    std::lock_guard lock(mutex_);
    // Membership is tested first, so the kind is read only from a header known to be live. The
    // lock ends with this block because Misuse takes it again.
    if (live_.count(h) && (!kind || h->kind == *kind)) return h;
  }
  Misuse(std::string(operation) + ": not a live object of the right kind");
  return nullptr;
}

ObjectHeader *Store::Lookup(const void *handle) const {
  auto *h = static_cast<ObjectHeader *>(const_cast<void *>(handle));
  std::lock_guard lock(mutex_);
  return live_.count(h) ? h : nullptr;
}

bool Store::TryRetain(ObjectHeader *h) {
  int32_t refs = h->refs.load();
  do {
    if (refs <= 0) return false;
  } while (!h->refs.compare_exchange_weak(refs, refs + 1));
  return true;
}

void Store::Release(ObjectHeader *h) {
  // The count before the drop decides: exactly one caller sees 1 and destroys. Between this and
  // Destroy's erase the object is still in the set with no references, which is why Selected goes
  // through TryRetain.
  int32_t before = h->refs.fetch_sub(1);
  if (before == 1) Destroy(h);
  if (before <= 0) Misuse("a reference was dropped that was not held");
}

void Store::Destroy(ObjectHeader *h) {
  {
    std::lock_guard lock(mutex_);
    live_.erase(h);
  }
  switch (h->kind) {
    case Kind::Picture: {
      // Clears only this thread's selection; other threads find theirs dead in Selected.
      if (tSelection.picture == h) tSelection = {};
      auto *p = PictureOf(h);
      TinctDisposeGWorld(p->gworld);
      delete p;
      break;
    }
    case Kind::Progress:
      delete static_cast<std::function<void(int32_t, int32_t)> *>(h->payload);
      break;
    case Kind::Graphics: {
      auto *g = static_cast<GraphicsData *>(h->payload);
      ObjectHeader *target = g->target;
      delete g;
      // May destroy the picture in turn, so it runs with the lock released and after the target
      // was saved from the freed data.
      Release(target);
      break;
    }
    default: break;
  }
  h->magic = 0;
  std::free(h);
}

void Store::Select(ObjectHeader *picture) {
  tSelection = picture ? Selection{picture, picture->serial} : Selection{};
}

ObjectHeader *Store::Selected(bool retain) {
  const Selection s = tSelection;
  if (!s.picture) return nullptr;
  std::lock_guard lock(mutex_);
  // The set is asked before the serial is read, so a freed header is not touched. The serial then
  // catches a newer object at the same address.
  if (!live_.count(s.picture) || s.picture->serial != s.serial) return nullptr;
  if (retain && !TryRetain(s.picture)) return nullptr;
  return s.picture;
}

void Store::Misuse(std::string what) {
  std::lock_guard lock(mutex_);
  misuse_.push_back(std::move(what));
}

std::vector<std::string> Store::Misuses() const {
  std::lock_guard lock(mutex_);
  return misuse_;
}

size_t Store::LiveCount() const {
  std::lock_guard lock(mutex_);
  return live_.size();
}

void Store::DestroyAll() {
  std::vector<ObjectHeader *> remaining;
  {
    std::lock_guard lock(mutex_);
    remaining.assign(live_.begin(), live_.end());
  }
  // Graphics first: each holds a reference on its picture.
  std::stable_partition(remaining.begin(), remaining.end(),
                        [](ObjectHeader *h) { return h->kind == Kind::Graphics; });
  // Works from a copy, since Destroy changes the set. A picture held only by its graphics goes
  // with them, so each object is looked up again before it is destroyed.
  for (ObjectHeader *h : remaining) {
    bool alive;
    {
      std::lock_guard lock(mutex_);
      alive = live_.count(h) > 0;
    }
    if (alive) Destroy(h);
  }
}

}  // namespace tinct::host
