// The Host's life: the one live host of the process, loading the plug-in and
// running its start-up, calls by name, and the objects the host's side makes.
// Its rooms are the store (store.cpp), the registry and its libffi call
// (registry.cpp), the resolver's operations (operations.cpp), the accounting
// and fault injection (accounting.cpp) and the handles (handles.cpp).
#include "platform/host/host.h"

#include <dlfcn.h>

#include <atomic>

#include "operations.h"
#include "state.h"

namespace tinct::host {

namespace {
// Holds the one live host's state without owning it: the constructor claims the slot, the
// destructor empties it, and between hosts it is null.
std::atomic<HostState *> gState{nullptr};
}  // namespace

// The acquire load pairs with the constructor's exchange, so a thread that sees the pointer also
// sees the HostState behind it fully built.
HostState *LiveState() { return gState.load(std::memory_order_acquire); }

// The state is built before the slot is claimed, so other threads never find it half made. When
// the slot is taken, the throw frees only this new state; ~Host does not run for an unfinished
// object, so the first host keeps its slot.
Host::Host(Options options) : state_(std::make_unique<HostState>(this, options)) {
  HostState *expected = nullptr;
  if (!gState.compare_exchange_strong(expected, state_.get()))
    throw Error("another Host is alive in this process");
  // Both calls reach state kept outside HostState, which would otherwise carry over from one host
  // to the next; the destructor repeats them.
  Store::Select(nullptr);
  TinctFailLockPixelsCall(0);
}

Host::~Host() {
  // Objects go first, while the plug-in's code is still mapped, and the slot is emptied last, so
  // LiveState still answers during both steps. The HostState itself is freed after this body, when
  // the slot no longer points to it.
  state_->store.DestroyAll();
  if (state_->library) dlclose(state_->library);
  Store::Select(nullptr);
  TinctFailLockPixelsCall(0);
  gState.store(nullptr);
}

Host *Host::current() {
  HostState *s = LiveState();
  return s ? s->owner : nullptr;
}
REALResolver Host::resolver() { return &Resolve; }
const Options &Host::options() const { return state_->options; }

void Host::load(const std::string &path) {
  if (state_->library) throw Error("a plug-in is loaded already");
  // RTLD_NOW makes a plug-in with unresolved symbols fail here rather than in the middle of a
  // later call; RTLD_LOCAL keeps its symbols from resolving those of other libraries.
  void *lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) throw Error("cannot load plug-in " + path + ": " + dlerror());
  auto *procinfo = static_cast<const uint32_t *>(dlsym(lib, "__procinfo"));
  auto main = reinterpret_cast<void (*)(REALResolver)>(dlsym(lib, "REALPluginMain"));
  if (!procinfo || *procinfo != 0xC5 || !main) {
    dlclose(lib);
    throw Error(path + " is not a plug-in for this host (no REALPluginMain or __procinfo 0xC5)");
  }
  // Recorded before start-up runs, so that the destructor closes the library even if start-up
  // throws, and a second load is refused.
  state_->library = lib;
  main(&Resolve);
}

const std::vector<Registration> &Host::registrations() const {
  return state_->registry.registrations();
}
const std::vector<Method> &Host::methods() const { return state_->registry.methods(); }
const std::vector<Interface> &Host::interfaces() const { return state_->registry.interfaces(); }
int32_t Host::declaredPluginVersion() const { return state_->registry.pluginVersion(); }
const Method *Host::findMethod(std::string_view name) const { return state_->registry.Find(name); }

Host::Result Host::call(std::string_view name, const std::vector<Value> &args) {
  const Method *m = findMethod(name);
  if (!m) throw Error("no method " + std::string(name) + " is registered");
  return call(*m, args);
}

Picture Host::callPicture(std::string_view method, const std::vector<Value> &args) {
  const Method *m = findMethod(method);
  if (!m) throw Error("no method " + std::string(method) + " is registered");
  return callPicture(*m, args);
}

Host::Result Host::call(const Method &method, const std::vector<Value> &args) {
  return state_->registry.Call(method, args, state_->store);
}

Picture Host::callPicture(const Method &method, const std::vector<Value> &args) {
  // Checked before the call, so a wrong method has no side effects. A method with no declared
  // result fails too, since an empty optional equals no Type.
  if (method.result != Type::Picture) throw Error(method.name + " does not return a Picture");
  Result r = call(method, args);
  return std::get<Picture>(std::move(r));
}

Picture Host::newPicture(int32_t width, int32_t height, int32_t depth, PictureOptions options) {
  ObjectHeader *o = state_->store.MakePicture(width, height, depth, options.rowBytes,
                                              options.placement.value_or(state_->options.placement),
                                              options.pixels);
  // Set only once the buffer exists, so the claimed depth has no part in sizing it.
  if (o) PictureOf(o)->describedDepth = options.describedDepth;
  return Picture::adopt(reinterpret_cast<REALpictureStruct *>(o));
}

void Host::lendNewPicture(const LentPixels &lent) { state_->store.Lend(lent); }

Picture Host::newForeignPicture(int32_t width, int32_t height, int32_t depthWord,
                                int32_t pictureType, std::function<Rgb(int32_t, int32_t)> colour) {
  // A pixel-map type is refused because no pixel map backs this picture, and an empty function
  // because DrawPicture calls it for each pixel drawn.
  if (width < 1 || height < 1 || pictureType == kPixMapPictureType || !colour) return {};
  auto *data = new PictureData;
  data->pictureType = pictureType;
  data->width = width;
  data->height = height;
  data->depth = depthWord;
  data->foreign = std::move(colour);
  return Picture::adopt(
      reinterpret_cast<REALpictureStruct *>(state_->store.NewObject(Kind::Picture, data)));
}

Object Host::newPoint(int32_t x, int32_t y) {
  return Object::adopt(reinterpret_cast<REALobjectStruct *>(state_->store.MakePoint(x, y)));
}

// The callback moves to the heap because the object carries its payload as a plain pointer, read
// according to its Kind.
Object Host::newProgressHandler(std::function<void(int32_t, int32_t)> onProgress) {
  auto *fn = new std::function<void(int32_t, int32_t)>(std::move(onProgress));
  return Object::adopt(
      reinterpret_cast<REALobjectStruct *>(state_->store.NewObject(Kind::Progress, fn)));
}

Object Host::newPlainObject() {
  return Object::adopt(
      reinterpret_cast<REALobjectStruct *>(state_->store.NewObject(Kind::Plain, nullptr)));
}

REALpictureStruct *Host::selectedTarget() const {
  return reinterpret_cast<REALpictureStruct *>(state_->store.Selected(false));
}

Picture Host::convert(const Picture &source, int32_t depth) {
  ObjectHeader *s = state_->store.Live(source.get(), Kind::Picture, "convert");
  if (!s) return {};
  const PictureData &src = *PictureOf(s);
  Picture out = newPicture(src.width, src.height, depth);
  if (!out) return {};
  // The target rectangle has the source's own size, so nothing is scaled: a 10 x 4 picture at
  // depth 32 converted to 8 gives w = 10 and h = 4, and its rows can take Row32To8.
  DrawPicture(src, DataOf(out), 0, 0, src.width, src.height);
  return out;
}

}  // namespace tinct::host
