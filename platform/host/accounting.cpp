/*
 * Counts the host's calls, plans faults for them and reports on what happened. Resolves, FailsNow
 * and NextNewPicture record a call or advance its countdown and answer whether it should fail,
 * while the Host methods set those countdowns and read the results. Both sides work on the same
 * Accounting under its mutex. Pixel-lock and pixel-map figures come from the Tinct functions
 * instead, and two of them are reported as the difference from a starting value.
 */
#include "accounting.h"

#include <sstream>

#include "state.h"

namespace tinct::host {

namespace {
// Returns true just once, on the call that takes the counter from 1 to 0. Set to 3, it lets two
// calls pass and fails the third; zero means no fault is planned. The decrement is not atomic, so
// callers hold the mutex.
bool Countdown(int &counter) { return counter > 0 && --counter == 0; }
}  // namespace

Accounting::Accounting()
    : pixmapMisuseAtStart(TinctPixMapMisuseCount()),
      lockPixelsCallsAtStart(TinctLockPixelsCallCount()) {}

// An unknown name gives the size of the list, one past the last valid index, so test for that
// before using the result as an index.
size_t Accounting::FailableIndex(std::string_view operation) {
  for (size_t i = 0; i < kFailableOperations.size(); ++i)
    if (kFailableOperations[i] == operation) return i;
  return kFailableOperations.size();
}

bool Accounting::Resolves(const char *key) {
  std::lock_guard lock(mutex);
  // Recorded before the withheld test, so refused and repeated lookups appear in the list too.
  keys.emplace_back(key);
  return withheld.count(key) == 0;
}

bool Accounting::FailsNow(std::string_view operation, const void *target) {
  const size_t i = FailableIndex(operation);
  std::lock_guard lock(mutex);
  // The index is used unchecked, so the operation must be in kFailableOperations. The call is
  // counted whether or not it then fails.
  ++callCounts[i];
  if (!Countdown(failCallIn[i])) return false;
  lastFailed = target;
  return true;
}

Accounting::NewPictureFaults Accounting::NextNewPicture() {
  std::lock_guard lock(mutex);
  // An outright failure returns at once, so that call does not advance the lock and lie
  // countdowns.
  if (Countdown(failNewPictureIn)) return {true, false};
  NewPictureFaults faults{false, Countdown(failNewPictureLockIn)};
  // Keeps the lockless answer, so one new picture can both lie about its shape and fail to lock.
  if (Countdown(lie.in)) faults = {false, faults.lockless, true, lie.depth, lie.width, lie.height};
  return faults;
}

// ---- what Host reports ----

std::vector<std::string> Host::resolvedKeys() const {
  std::lock_guard lock(state_->accounting.mutex);
  return state_->accounting.keys;
}

PictureStats Host::stats(const Picture &picture) const {
  ObjectHeader *o = state_->store.Live(picture.get(), Kind::Picture, "stats");
  if (!o) return {};
  PictureData *p = PictureOf(o);
  return {p->descriptionLocks.load(), TinctPixelLockCount(p->gworld), o->refs.load()};
}

int32_t Host::references(const Object &object) const {
  ObjectHeader *o = state_->store.Live(object.get(), std::nullopt, "references");
  return o ? o->refs.load() : 0;
}

size_t Host::liveObjects() const { return state_->store.LiveCount(); }

std::string Host::misuse() const {
  std::ostringstream out;
  for (auto &m : state_->store.Misuses()) out << m << "; ";
  int64_t pixmap = TinctPixMapMisuseCount() - state_->accounting.pixmapMisuseAtStart;
  if (pixmap) out << pixmap << " pixel-map call(s) on maps that were not locked; ";
  return out.str();
}

std::string Host::heldLocks() const {
  std::ostringstream out;
  state_->store.ForEachLive([&](ObjectHeader *h) {
    if (h->kind != Kind::Picture) return;
    PictureData *p = PictureOf(h);
    int32_t d = p->descriptionLocks.load(), px = TinctPixelLockCount(p->gworld);
    // Pictures without locks are left out, so an empty result means that no live picture holds
    // one.
    if (d || px)
      out << p->width << "x" << p->height << "x" << p->depth << " picture: " << d
          << " description lock(s), " << px << " pixel lock(s); ";
  });
  return out.str();
}

REALpictureStruct *Host::lastFailedPicture() const {
  const void *lastFailed;
  {
    // The mutex is held only for this copy and is free again before the walk over the store.
    std::lock_guard lock(state_->accounting.mutex);
    lastFailed = state_->accounting.lastFailed;
  }
  GWorldPtr refused = TinctLastRefusedWorld();
  ObjectHeader *found = nullptr;
  state_->store.ForEachLive([&](ObjectHeader *h) {
    if (found || h->kind != Kind::Picture) return;
    // A picture matches if FailsNow recorded its address or if its world is the last one refused.
    // Only live objects are compared, so a picture already freed gives null and not a stale
    // pointer. The test of refused keeps pictures without a world from matching a null one.
    if (h == lastFailed || (refused && PictureOf(h)->gworld == refused)) found = h;
  });
  return reinterpret_cast<REALpictureStruct *>(found);
}

int64_t Host::callCount(std::string_view operation) const {
  if (operation == "LockPixels")
    return TinctLockPixelsCallCount() - state_->accounting.lockPixelsCallsAtStart;
  const size_t i = Accounting::FailableIndex(operation);
  if (i == kFailableOperations.size())
    throw Error("callCount: " + std::string(operation) + " is not counted");
  std::lock_guard lock(state_->accounting.mutex);
  return state_->accounting.callCounts[i];
}

// ---- fault injection ----

void Host::failNewPicture(int nth) {
  std::lock_guard lock(state_->accounting.mutex);
  state_->accounting.failNewPictureIn = nth;
}

void Host::failNewPictureLock(int nth) {
  std::lock_guard lock(state_->accounting.mutex);
  state_->accounting.failNewPictureLockIn = nth;
}

void Host::lieNewPicture(int32_t depth, int32_t width, int32_t height, int nth) {
  std::lock_guard lock(state_->accounting.mutex);
  state_->accounting.lie = {nth, depth, width, height};
}

void Host::failLockPixels(const Picture &picture, bool fail) {
  if (ObjectHeader *o = state_->store.Live(picture.get(), Kind::Picture, "failLockPixels"))
    TinctSetLockFailure(PictureOf(o)->gworld, fail);
}

void Host::withholdKey(std::string key) {
  std::lock_guard lock(state_->accounting.mutex);
  state_->accounting.withheld.insert(std::move(key));
}

void Host::failCall(std::string_view operation, int nth) {
  const bool pixels = operation == "LockPixels";
  const size_t i = Accounting::FailableIndex(operation);
  // Checked before anything is changed, so an unknown name throws and leaves the earlier plan in
  // place.
  if (!pixels && i == kFailableOperations.size())
    throw Error("failCall: " + std::string(operation) + " cannot be made to fail");
  Accounting &a = state_->accounting;
  std::lock_guard lock(a.mutex);
  // Clears each earlier failCall plan, so at most one operation is armed at a time; passing 0
  // below disarms LockPixels likewise. Call counts are kept, and nth counts from now.
  a.failCallIn.fill(0);
  a.lastFailed = nullptr;
  TinctFailLockPixelsCall(pixels ? nth : 0);
  if (!pixels) a.failCallIn[i] = nth;
}

}  // namespace tinct::host
