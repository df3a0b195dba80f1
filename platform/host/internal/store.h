// The host's objects: every handle handed out, to the plug-in or to the
// host's side, with its references, and the calling thread's drawing target.
// A handle that is not a live object, or a reference dropped that was not
// held, is recorded as misuse rather than followed.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "objects.h"
#include "platform/host/host.h"

namespace tinct::host {

class Store {
 public:
  explicit Store(const Options &options) : options_(options) {}
  Store(const Store &) = delete;
  Store &operator=(const Store &) = delete;

  // A new object holding one reference, or null when memory runs out.
  ObjectHeader *NewObject(Kind kind, void *payload);
  // A zero-filled pixel-map picture; null for a depth other than 1, 8, 16,
  // 24 or 32, a side below 1, a row length (0: the host's default) shorter
  // than TightRowBytes or too long, or a buffer over Options::maxPictureBytes.
  // With `pixels`, the picture is made over them as they are (see
  // PictureOptions::pixels), and `rowBytes` must be given.
  ObjectHeader *MakePicture(int32_t width, int32_t height, int32_t depth, int32_t rowBytes,
                            TinctPlacement placement, uint8_t *pixels = nullptr);

  // The memory the calling thread lent for the plug-in's next new picture
  // (see Host::lendNewPicture): taken, and so disarmed, when `width`,
  // `height` and `depth` match it; else nothing.
  void Lend(const LentPixels &lent);
  std::optional<LentPixels> TakeLent(int32_t width, int32_t height, int32_t depth);
  // A Point with x and y at the host version's property offset.
  ObjectHeader *MakePoint(int32_t x, int32_t y);

  // The header behind a handle, if it is a live object (of `kind`, unless
  // any); otherwise null, recorded as misuse of `operation` unless the
  // handle is null.
  ObjectHeader *Live(const void *handle, std::optional<Kind> kind, const char *operation);
  // The same without the record, for a caller that reports the fault itself.
  ObjectHeader *Lookup(const void *handle) const;

  void Retain(ObjectHeader *h) { h->refs.fetch_add(1); }
  // Drops a reference; the last one destroys the object.
  void Release(ObjectHeader *h);

  // The calling thread's drawing target, as selected through a graphics
  // object's picture; null selects none.
  static void Select(ObjectHeader *picture);
  // The selected picture while it lives, with a reference added for the
  // caller when `retain`.
  ObjectHeader *Selected(bool retain);

  void Misuse(std::string what);
  std::vector<std::string> Misuses() const;

  size_t LiveCount() const;
  // Calls f(header) for every live object under the store's lock, so f must
  // neither make nor drop objects.
  template <class F>
  void ForEachLive(F &&f) const {
    std::lock_guard lock(mutex_);
    for (ObjectHeader *h : live_) f(h);
  }
  // Destroys every object still alive, whatever its references.
  void DestroyAll();

 private:
  // A reference on an object that may be on its way out: none once its
  // count has reached 0, since it is then being destroyed.
  static bool TryRetain(ObjectHeader *h);
  void Destroy(ObjectHeader *h);
  int32_t PropertyOffset() const;
  // By Options::rowLength and extraRowBytes.
  int64_t DefaultRowBytes(int32_t width, int32_t depth) const;

  const Options &options_;
  mutable std::mutex mutex_;  // guards live_ and misuse_
  std::unordered_set<ObjectHeader *> live_;
  std::vector<std::string> misuse_;
  // Each thread's lending, for its own next new picture; guarded by mutex_.
  std::unordered_map<std::thread::id, LentPixels> lent_;
};

}  // namespace tinct::host
