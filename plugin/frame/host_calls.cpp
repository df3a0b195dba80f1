/*
 * Turns routine names into callable host pointers and forwards calls through them. SetResolver
 * must come first, since every lookup goes through the resolver it stores. The REAL wrappers look
 * their name up lazily through Resolve and keep the pointer in a function-local cache, while the
 * two object routines are filled in by LoadCommonEntryPoints and do nothing before it has run.
 */
#include "host_calls.h"

#include <atomic>
#include <cstring>

#include "registration.h"

namespace tinct {
namespace {

// Methods may run on several threads at once, so every cached entry point is
// an atomic: a racing first use resolves the name twice, harmlessly.
std::atomic<REALResolver> gResolver{nullptr};
std::atomic<void *> gResolverPPC{nullptr};

using ObjectProc = void (*)(REALobjectStruct *);
std::atomic<ObjectProc> gLockObject{nullptr};
std::atomic<ObjectProc> gUnlockObject{nullptr};

// Resolves `name` into `cache` on first use; null while it does not resolve.
template <class Fn>
Fn Resolve(std::atomic<Fn> &cache, const char *name) {
  Fn fn = cache.load(std::memory_order_acquire);
  if (!fn) {
    // Fn is deduced from the cache's declared type, so that declaration must match the host
    // routine's real signature; the cast accepts whatever is written there.
    fn = reinterpret_cast<Fn>(HCallResolver(name));
    if (fn) cache.store(fn, std::memory_order_release);
  }
  return fn;
}

}  // namespace

void SetResolver(REALResolver resolver) {
  // Stored before the lookup below, which reads gResolver back. Pointers that Resolve has already
  // cached are kept when a later resolver replaces this one.
  gResolver.store(resolver, std::memory_order_release);
  gResolverPPC.store(HCallResolver("ResolverPPC"), std::memory_order_release);
}

void *HCallResolver(const char *name) {
  REALResolver resolver = gResolver.load(std::memory_order_acquire);
  return resolver ? resolver(name) : nullptr;
}

void REALRegisterMethod(REALmethodDefinition *method) {
  static std::atomic<void (*)(REALmethodDefinition *)> cache{nullptr};
  if (auto fn = Resolve(cache, "PluginRegisterMethod")) fn(method);
}

void REALRegisterInterface(REALinterfaceDefinition *interface) {
  static std::atomic<void (*)(REALinterfaceDefinition *)> cache{nullptr};
  if (auto fn = Resolve(cache, "PluginRegisterInterface")) fn(interface);
}

double REALGetRBVersion() {
  static std::atomic<double (*)()> cache{nullptr};
  auto fn = Resolve(cache, "REALGetRBVersion");
  // With no routine to ask, 0.0 falls below PluginEntry's 4.0 floor, so start-up ends without
  // registering anything.
  return fn ? fn() : 0.0;
}

void *REALInterfaceRoutine(REALobjectStruct *object, const char *interfaceName,
                           const char *methodName) {
  static std::atomic<void *(*)(REALobjectStruct *, const char *, const char *)> cache{nullptr};
  auto fn = Resolve(cache, "GetInterfaceRoutine");
  // Null here becomes a null progress routine in GetProgressProc, and the effect then runs without
  // reports.
  return fn ? fn(object, interfaceName, methodName) : nullptr;
}

int32_t REALLockPictureDescription(REALpictureStruct *picture, REALpictureDescription *desc) {
  static std::atomic<int32_t (*)(REALpictureStruct *, REALpictureDescription *)> cache{nullptr};
  auto fn = Resolve(cache, "lockPictureDescription");
  // LockKPixels takes 0 as a failed lock, so it neither uses the description nor unlocks it.
  return fn ? fn(picture, desc) : 0;
}

void REALUnlockPictureDescription(REALpictureStruct *picture) {
  static std::atomic<void (*)(REALpictureStruct *)> cache{nullptr};
  if (auto fn = Resolve(cache, "unlockPictureDescription")) fn(picture);
}

REALpictureStruct *REALNewPicture(int32_t width, int32_t height, int32_t depth) {
  static std::atomic<REALpictureStruct *(*)(int32_t, int32_t, int32_t)> cache{nullptr};
  auto fn = Resolve(cache, "newPicture");
  return fn ? fn(width, height, depth) : nullptr;
}

REALgraphicsStruct *REALGetPictureGraphics(REALpictureStruct *picture) {
  static std::atomic<REALgraphicsStruct *(*)(REALpictureStruct *)> cache{nullptr};
  auto fn = Resolve(cache, "pluginPictureGraphicsGetter");
  return fn ? fn(picture) : nullptr;
}

void REALSelectGraphics(REALgraphicsStruct *graphics) {
  static std::atomic<void (*)(REALgraphicsStruct *)> cache{nullptr};
  if (auto fn = Resolve(cache, "SelectGraphics")) fn(graphics);
}

void REALDrawPicturePrimitive(REALpictureStruct *picture, const Rect *rect, int32_t flags) {
  static std::atomic<void (*)(REALpictureStruct *, const Rect *, int32_t)> cache{nullptr};
  if (auto fn = Resolve(cache, "drawPicturePrimitive")) fn(picture, rect, flags);
}

XPOINT ReadPoint(const REALobjectStruct *point) {
  XPOINT p;
  // Copies 8 bytes: with an offset of 24, x comes from bytes 24 to 27 and y from 28 to 31. The
  // pointer is not tested, so callers must rule out a nil Point first.
  std::memcpy(
      &p, reinterpret_cast<const uint8_t *>(point) + gClassOffset.load(std::memory_order_acquire),
      sizeof p);
  return p;
}

void LoadCommonEntryPoints(double /*version*/) {
  // A missing name stores null, which KLockObject and KUnlockObject test on each call instead of
  // resolving again.
  gLockObject.store(reinterpret_cast<ObjectProc>(HCallResolver("REALLockObject")),
                    std::memory_order_release);
  gUnlockObject.store(reinterpret_cast<ObjectProc>(HCallResolver("REALUnlockObject")),
                      std::memory_order_release);
}

void KLockObject(REALobjectStruct *object) {
  if (auto fn = gLockObject.load(std::memory_order_acquire)) fn(object);
}

void KUnlockObject(REALobjectStruct *object) {
  if (auto fn = gUnlockObject.load(std::memory_order_acquire)) fn(object);
}

}  // namespace tinct
