#include "platform/host/host.h"

#include <dlfcn.h>
#include <ffi.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <sstream>
#include <unordered_set>

#include "objects.h"
#include "platform/host/declaration.h"

namespace tinct::host {

namespace {
std::atomic<Host *> gHost{nullptr};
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

// The host operations that failCall can make fail; LockPixels is the
// pixel-map library's own.
constexpr std::array<std::string_view, 4> kFailableOperations = {
    "lockPictureDescription", "newPicture", "pluginPictureGraphicsGetter", "GetInterfaceRoutine"};

size_t FailableIndex(std::string_view operation) {
  for (size_t i = 0; i < kFailableOperations.size(); ++i)
    if (kFailableOperations[i] == operation) return i;
  return kFailableOperations.size();
}
}  // namespace

struct CallSite {
  ffi_cif cif;
  std::vector<ffi_type *> types;
};

struct Host::Impl {
  Options options;
  void *library = nullptr;
  int32_t pluginVersion = -1;
  std::vector<Registration> registrations;
  std::vector<Method> methods;
  std::deque<CallSite> callSites;  // parallel to methods; stable addresses
  std::vector<Interface> interfaces;
  std::set<std::string> withheld;

  mutable std::mutex mutex;  // guards everything below
  std::vector<std::string> keys;
  std::unordered_set<ObjectHeader *> live;
  std::vector<std::string> misuse;
  int failNewPictureIn = 0;
  int failNewPictureLockIn = 0;
  int64_t pixmapMisuseAtStart = 0;
  std::array<int, kFailableOperations.size()> failCallIn{};
  std::array<int64_t, kFailableOperations.size()> callCounts{};
  const void *lastFailed = nullptr;
  int64_t lockPixelsCallsAtStart = 0;

  int32_t PropertyOffset() const {
    return options.version > 5.0 && options.version < 5.5 ? 28 : 24;
  }

  void Misuse(std::string what) {
    std::lock_guard lock(mutex);
    misuse.push_back(std::move(what));
  }

  ObjectHeader *NewObject(Kind kind, void *payload) {
    auto *h = static_cast<ObjectHeader *>(std::calloc(1, 48));
    if (!h) return nullptr;
    h->magic = kObjectMagic;
    h->kind = kind;
    h->refs.store(1);
    h->serial = gSerial.fetch_add(1, std::memory_order_relaxed);
    h->payload = payload;
    std::lock_guard lock(mutex);
    live.insert(h);
    return h;
  }

  // The header behind a handle, if it is a live object (of `kind`, unless any).
  ObjectHeader *Live(const void *handle, std::optional<Kind> kind, const char *operation) {
    if (!handle) return nullptr;
    auto *h = static_cast<ObjectHeader *>(const_cast<void *>(handle));
    {
      std::lock_guard lock(mutex);
      if (live.count(h) && (!kind || h->kind == *kind)) return h;
    }
    Misuse(std::string(operation) + ": not a live object of the right kind");
    return nullptr;
  }

  void Destroy(ObjectHeader *h) {
    {
      std::lock_guard lock(mutex);
      live.erase(h);
    }
    switch (h->kind) {
      case Kind::Picture: {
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
        Release(target);
        break;
      }
      default:
        break;
    }
    h->magic = 0;
    std::free(h);
  }

  void Retain(ObjectHeader *h) { h->refs.fetch_add(1); }
  // A reference on an object that may be on its way out: none once its count
  // has reached 0, since it is then being destroyed.
  bool TryRetain(ObjectHeader *h) {
    int32_t refs = h->refs.load();
    do {
      if (refs <= 0) return false;
    } while (!h->refs.compare_exchange_weak(refs, refs + 1));
    return true;
  }
  void Release(ObjectHeader *h) {
    int32_t before = h->refs.fetch_sub(1);
    if (before == 1) Destroy(h);
    if (before <= 0) Misuse("a reference was dropped that was not held");
  }

  ObjectHeader *MakePicture(int32_t width, int32_t height, int32_t depth, int32_t rowBytes,
                            TinctPlacement placement) {
    if (width < 1 || height < 1) return nullptr;
    if (depth != 1 && depth != 8 && depth != 16 && depth != 24 && depth != 32) return nullptr;
    const int64_t minimal = MinimalRowBytes(width, depth);
    int64_t row = rowBytes;
    if (row == 0) row = (minimal + 3) / 4 * 4 + options.extraRowBytes;
    if (row < minimal || row > kMaxRowBytes) return nullptr;
    if (static_cast<uint64_t>(row) * static_cast<uint64_t>(height) > options.maxPictureBytes)
      return nullptr;
    GWorldPtr world = TinctNewGWorld(width, height, static_cast<int16_t>(depth),
                                     static_cast<int32_t>(row), placement);
    if (!world) return nullptr;
    auto *data = new PictureData;
    data->gworld = world;
    data->width = width;
    data->height = height;
    data->depth = depth;
    ObjectHeader *h = NewObject(Kind::Picture, data);
    if (!h) {
      TinctDisposeGWorld(world);
      delete data;
    }
    return h;
  }

  // The calling thread's target picture while it lives, with a reference
  // added for the caller when `retain`.
  ObjectHeader *Selected(bool retain) {
    const Selection s = tSelection;
    if (!s.picture) return nullptr;
    std::lock_guard lock(mutex);
    if (!live.count(s.picture) || s.picture->serial != s.serial) return nullptr;
    if (retain && !TryRetain(s.picture)) return nullptr;
    return s.picture;
  }

  static bool Countdown(int &counter) { return counter > 0 && --counter == 0; }

  // Counts a call of a failable operation; true when failCall picked this
  // one to fail, whose target is then remembered.
  bool FailsNow(std::string_view operation, const void *target) {
    const size_t i = FailableIndex(operation);
    std::lock_guard lock(mutex);
    ++callCounts[i];
    if (!Countdown(failCallIn[i])) return false;
    lastFailed = target;
    return true;
  }

  bool KnowsInterface(std::string_view name) const {
    if (EqualsIgnoreCase(name, "IProgressHandler") && options.version >= 5.5) return true;
    return std::any_of(interfaces.begin(), interfaces.end(),
                       [&](const Interface &i) { return EqualsIgnoreCase(i.name, name); });
  }

  std::optional<Type> TypeNamed(std::string_view name) const {
    if (EqualsIgnoreCase(name, "Integer")) return Type::Integer;
    if (EqualsIgnoreCase(name, "Double")) return Type::Double;
    if (EqualsIgnoreCase(name, "Picture")) return Type::Picture;
    if (EqualsIgnoreCase(name, "Point")) return Type::Point;
    if (KnowsInterface(name)) return Type::Object;
    return std::nullopt;
  }

  void RegisterMethod(const REALmethodDefinition *def) {
    auto refuse = [&](const std::string &why) {
      registrations.push_back({Registration::Refused,
                               std::string("refused \"") + (def && def->declaration ? def->declaration : "") +
                                   "\": " + why});
    };
    if (!def || !def->declaration || !def->function) return refuse("no declaration or no function");
    std::string error;
    auto parsed = ParseDeclaration(def->declaration, &error);
    if (!parsed) return refuse(error);
    Method m;
    m.name = parsed->name;
    m.declaration = def->declaration;
    m.function = def->function;
    CallSite site;
    for (auto &[pname, tname] : parsed->params) {
      auto type = TypeNamed(tname);
      if (!type) return refuse("unknown type " + tname + " of parameter " + pname);
      m.params.push_back({pname, *type, tname});
      site.types.push_back(*type == Type::Integer  ? &ffi_type_sint32
                           : *type == Type::Double ? &ffi_type_double
                                                   : &ffi_type_pointer);
    }
    ffi_type *resultType = &ffi_type_void;
    if (!parsed->result.empty()) {
      auto type = TypeNamed(parsed->result);
      if (!type) return refuse("unknown result type " + parsed->result);
      m.result = *type;
      m.resultTypeName = parsed->result;
      resultType = *type == Type::Integer  ? &ffi_type_sint32
                   : *type == Type::Double ? &ffi_type_double
                                           : &ffi_type_pointer;
    }
    for (auto &other : methods)
      if (EqualsIgnoreCase(other.name, m.name)) return refuse("a method of that name exists");
    CallSite &stored = callSites.emplace_back(std::move(site));
    if (ffi_prep_cif(&stored.cif, FFI_DEFAULT_ABI, static_cast<unsigned>(stored.types.size()),
                     resultType, stored.types.data()) != FFI_OK) {
      callSites.pop_back();
      return refuse("the call cannot be prepared");
    }
    registrations.push_back({Registration::Method, m.declaration});
    methods.push_back(std::move(m));
  }
};

// ---- the operations the resolver hands out ----

namespace {

Host::Impl *Impl() {
  Host *host = gHost.load(std::memory_order_acquire);
  return host ? host->impl() : nullptr;
}

void OpRegisterMethod(REALmethodDefinition *def) {
  if (auto *h = Impl()) h->RegisterMethod(def);
}

void OpRegisterInterface(REALinterfaceDefinition *def) {
  auto *h = Impl();
  if (!h || !def || !def->name) return;
  Interface i;
  i.name = def->name;
  i.version = def->version;
  for (uint32_t k = 0; k < def->methodCount && def->methods; ++k)
    i.declarations.push_back(def->methods[k].declaration ? def->methods[k].declaration : "");
  h->registrations.push_back({Registration::Interface, i.name});
  h->interfaces.push_back(std::move(i));
}

double OpGetVersion() { return Impl() ? Impl()->options.version : 0.0; }

void OpRegisterPluginVersion(int32_t version) {
  if (auto *h = Impl()) {
    h->pluginVersion = version;
    h->registrations.push_back({Registration::PluginVersion, std::to_string(version)});
  }
}

void OnProgressThunk(REALobjectStruct *object, int32_t value, int32_t total) {
  auto *h = Impl();
  if (!h) return;
  if (auto *o = h->Live(object, Kind::Progress, "OnProgress"))
    (*static_cast<std::function<void(int32_t, int32_t)> *>(o->payload))(value, total);
}

void *OpInterfaceRoutine(REALobjectStruct *object, const char *interfaceName, const char *methodName) {
  auto *h = Impl();
  if (!h || h->FailsNow("GetInterfaceRoutine", object)) return nullptr;
  if (!interfaceName || !methodName) return nullptr;
  ObjectHeader *o = h->Live(object, std::nullopt, "GetInterfaceRoutine");
  if (!o || o->kind != Kind::Progress) return nullptr;
  if (!EqualsIgnoreCase(interfaceName, "IProgressHandler") || !h->KnowsInterface(interfaceName))
    return nullptr;
  if (!EqualsIgnoreCase(methodName, "OnProgress")) return nullptr;
  return reinterpret_cast<void *>(&OnProgressThunk);
}

int32_t OpLockDescription(REALpictureStruct *picture, REALpictureDescription *desc) {
  auto *h = Impl();
  if (!h || !desc) return 0;
  ObjectHeader *o = h->Live(picture, Kind::Picture, "lockPictureDescription");
  if (!o || h->FailsNow("lockPictureDescription", picture)) {
    std::memset(desc, 0, sizeof *desc);
    return 0;
  }
  PictureData *p = PictureOf(o);
  desc->pictureType = p->pictureType;
  desc->gworld = p->gworld;
  desc->width = p->width;
  desc->height = p->height;
  desc->depth = p->depth;
  desc->reserved = 0;
  p->descriptionLocks.fetch_add(1);
  return 1;
}

void OpUnlockDescription(REALpictureStruct *picture) {
  auto *h = Impl();
  if (!h) return;
  ObjectHeader *o = h->Live(picture, Kind::Picture, "unlockPictureDescription");
  if (!o) return;
  PictureData *p = PictureOf(o);
  int32_t before = p->descriptionLocks.load();
  do {
    if (before <= 0) {
      h->Misuse("unlockPictureDescription: the description was not locked");
      return;
    }
  } while (!p->descriptionLocks.compare_exchange_weak(before, before - 1));
}

REALpictureStruct *OpNewPicture(int32_t width, int32_t height, int32_t depth) {
  auto *h = Impl();
  if (!h || h->FailsNow("newPicture", nullptr)) return nullptr;
  bool failLock;
  {
    std::lock_guard lock(h->mutex);
    if (Host::Impl::Countdown(h->failNewPictureIn)) return nullptr;
    failLock = Host::Impl::Countdown(h->failNewPictureLockIn);
  }
  ObjectHeader *o = h->MakePicture(width, height, depth, 0, h->options.placement);
  if (o && failLock) TinctSetLockFailure(PictureOf(o)->gworld, true);
  return reinterpret_cast<REALpictureStruct *>(o);
}

REALgraphicsStruct *OpPictureGraphics(REALpictureStruct *picture) {
  auto *h = Impl();
  if (!h || h->FailsNow("pluginPictureGraphicsGetter", picture)) return nullptr;
  ObjectHeader *o = h->Live(picture, Kind::Picture, "pluginPictureGraphicsGetter");
  if (!o || !PictureOf(o)->gworld) return nullptr;
  auto *data = new GraphicsData{o};
  ObjectHeader *g = h->NewObject(Kind::Graphics, data);
  if (!g) {
    delete data;
    return nullptr;
  }
  h->Retain(o);
  return reinterpret_cast<REALgraphicsStruct *>(g);
}

void OpSelectGraphics(REALgraphicsStruct *graphics) {
  auto *h = Impl();
  if (!h) return;
  if (!graphics) {
    tSelection = {};
    return;
  }
  if (ObjectHeader *g = h->Live(graphics, Kind::Graphics, "SelectGraphics")) {
    ObjectHeader *target = static_cast<GraphicsData *>(g->payload)->target;
    tSelection = {target, target->serial};
  }
}

void OpDrawPicture(REALpictureStruct *picture, const Rect *rect, int32_t /*flags*/) {
  auto *h = Impl();
  if (!h || !rect) return;
  ObjectHeader *source = h->Live(picture, Kind::Picture, "drawPicturePrimitive");
  if (!source) return;
  // Held for the drawing, in case another thread drops the target meanwhile.
  ObjectHeader *target = h->Selected(true);
  if (!target) return;
  DrawPicture(*PictureOf(source), *PictureOf(target), rect->left, rect->top, rect->right,
              rect->bottom);
  h->Release(target);
}

void OpLockObject(REALobjectStruct *object) {
  auto *h = Impl();
  if (!h) return;
  if (ObjectHeader *o = h->Live(object, std::nullopt, "REALLockObject")) h->Retain(o);
}

void OpUnlockObject(REALobjectStruct *object) {
  auto *h = Impl();
  if (!h) return;
  if (ObjectHeader *o = h->Live(object, std::nullopt, "REALUnlockObject")) h->Release(o);
}

void *Resolver(const char *name);

struct Entry {
  const char *key;
  void *fn;
};

const Entry kEntries[] = {
    {"PluginRegisterMethod", reinterpret_cast<void *>(&OpRegisterMethod)},
    {"PluginRegisterInterface", reinterpret_cast<void *>(&OpRegisterInterface)},
    {"REALGetRBVersion", reinterpret_cast<void *>(&OpGetVersion)},
    {"GetInterfaceRoutine", reinterpret_cast<void *>(&OpInterfaceRoutine)},
    {"lockPictureDescription", reinterpret_cast<void *>(&OpLockDescription)},
    {"unlockPictureDescription", reinterpret_cast<void *>(&OpUnlockDescription)},
    {"newPicture", reinterpret_cast<void *>(&OpNewPicture)},
    {"pluginPictureGraphicsGetter", reinterpret_cast<void *>(&OpPictureGraphics)},
    {"SelectGraphics", reinterpret_cast<void *>(&OpSelectGraphics)},
    {"drawPicturePrimitive", reinterpret_cast<void *>(&OpDrawPicture)},
    {"REALLockObject", reinterpret_cast<void *>(&OpLockObject)},
    {"REALUnlockObject", reinterpret_cast<void *>(&OpUnlockObject)},
    {"RegisterPluginVersion", reinterpret_cast<void *>(&OpRegisterPluginVersion)},
    {"ResolverPPC", reinterpret_cast<void *>(&Resolver)},
};

void *Resolver(const char *name) {
  auto *h = Impl();
  if (!h || !name) return nullptr;
  {
    std::lock_guard lock(h->mutex);
    h->keys.emplace_back(name);
  }
  if (h->withheld.count(name)) return nullptr;
  for (const Entry &e : kEntries)
    if (std::strcmp(e.key, name) == 0) return e.fn;
  return nullptr;
}

}  // namespace

// ---- Host ----

Host::Host(Options options) : impl_(std::make_unique<Impl>()) {
  impl_->options = options;
  impl_->pixmapMisuseAtStart = TinctPixMapMisuseCount();
  impl_->lockPixelsCallsAtStart = TinctLockPixelsCallCount();
  Host *expected = nullptr;
  if (!gHost.compare_exchange_strong(expected, this))
    throw Error("another Host is alive in this process");
  tSelection = {};
  TinctFailLockPixelsCall(0);
}

Host::~Host() {
  std::vector<ObjectHeader *> remaining;
  {
    std::lock_guard lock(impl_->mutex);
    remaining.assign(impl_->live.begin(), impl_->live.end());
  }
  // Graphics first: each holds a reference on its picture.
  std::stable_partition(remaining.begin(), remaining.end(),
                        [](ObjectHeader *h) { return h->kind == Kind::Graphics; });
  for (ObjectHeader *h : remaining) {
    bool alive;
    {
      std::lock_guard lock(impl_->mutex);
      alive = impl_->live.count(h) > 0;
    }
    if (alive) impl_->Destroy(h);
  }
  if (impl_->library) dlclose(impl_->library);
  tSelection = {};
  TinctFailLockPixelsCall(0);
  gHost.store(nullptr);
}

Host *Host::current() { return gHost.load(std::memory_order_acquire); }
REALResolver Host::resolver() { return &Resolver; }
const Options &Host::options() const { return impl_->options; }

void Host::load(const std::string &path) {
  if (impl_->library) throw Error("a plug-in is loaded already");
  void *lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) throw Error("cannot load plug-in " + path + ": " + dlerror());
  auto *procinfo = static_cast<const uint32_t *>(dlsym(lib, "__procinfo"));
  auto main = reinterpret_cast<void (*)(REALResolver)>(dlsym(lib, "REALPluginMain"));
  if (!procinfo || *procinfo != 0xC5 || !main) {
    dlclose(lib);
    throw Error(path + " is not a plug-in for this host (no REALPluginMain or __procinfo 0xC5)");
  }
  impl_->library = lib;
  main(&Resolver);
}

const std::vector<Registration> &Host::registrations() const { return impl_->registrations; }
const std::vector<Method> &Host::methods() const { return impl_->methods; }
const std::vector<Interface> &Host::interfaces() const { return impl_->interfaces; }
int32_t Host::declaredPluginVersion() const { return impl_->pluginVersion; }

std::vector<std::string> Host::resolvedKeys() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->keys;
}

const Method *Host::findMethod(std::string_view name) const {
  for (const Method &m : impl_->methods)
    if (EqualsIgnoreCase(m.name, name)) return &m;
  return nullptr;
}

Host::Result Host::call(std::string_view name, const std::vector<Value> &args) {
  const Method *m = findMethod(name);
  if (!m) throw Error("no method " + std::string(name) + " is registered");
  const CallSite &site = impl_->callSites[static_cast<size_t>(m - impl_->methods.data())];
  if (args.size() != m->params.size())
    throw Error(m->name + " takes " + std::to_string(m->params.size()) + " arguments, not " +
                std::to_string(args.size()));

  union Slot {
    void *pointer;
    int32_t integer;
    double real;
  };
  std::vector<Slot> slots(args.size());
  std::vector<void *> pointers(args.size());
  for (size_t i = 0; i < args.size(); ++i) {
    const Param &p = m->params[i];
    const Arg &a = args[i].arg;
    auto wrong = [&](const char *what) {
      return Error(m->name + ": argument " + std::to_string(i + 1) + " (" + p.name + " as " +
                   p.typeName + ") cannot be " + what);
    };
    switch (p.type) {
      case Type::Integer:
        if (!std::holds_alternative<int32_t>(a)) throw wrong("anything but an Integer");
        slots[i].integer = std::get<int32_t>(a);
        break;
      case Type::Double:
        if (std::holds_alternative<double>(a))
          slots[i].real = std::get<double>(a);
        else if (std::holds_alternative<int32_t>(a))
          slots[i].real = std::get<int32_t>(a);
        else
          throw wrong("anything but a number");
        break;
      case Type::Picture:
      case Type::Point:
      case Type::Object: {
        void *handle = nullptr;
        if (std::holds_alternative<REALpictureStruct *>(a))
          handle = std::get<REALpictureStruct *>(a);
        else if (std::holds_alternative<REALobjectStruct *>(a))
          handle = std::get<REALobjectStruct *>(a);
        else if (!std::holds_alternative<std::monostate>(a))
          throw wrong("a number");
        if (handle) {
          ObjectHeader *o = nullptr;
          {
            std::lock_guard lock(impl_->mutex);
            auto *hdr = static_cast<ObjectHeader *>(handle);
            if (impl_->live.count(hdr)) o = hdr;
          }
          if (!o) throw wrong("a handle that is not a live object");
          if (p.type == Type::Picture && o->kind != Kind::Picture) throw wrong("an object that is not a Picture");
          if (p.type == Type::Point && o->kind != Kind::Point) throw wrong("an object that is not a Point");
        }
        slots[i].pointer = handle;
        break;
      }
    }
    pointers[i] = &slots[i];
  }

  union {
    ffi_arg integer;
    void *pointer;
    double real;
  } ret{};
  ffi_call(const_cast<ffi_cif *>(&site.cif), FFI_FN(m->function), &ret, pointers.data());
  if (!m->result) return std::monostate{};
  switch (*m->result) {
    case Type::Integer:
      return static_cast<int32_t>(ret.integer);
    case Type::Double:
      return ret.real;
    case Type::Picture:
      return Picture::adopt(static_cast<REALpictureStruct *>(ret.pointer));
    default:
      // An object result: keep the reference it carries.
      Object::adopt(static_cast<REALobjectStruct *>(ret.pointer));
      return std::monostate{};
  }
}

Picture Host::callPicture(std::string_view method, const std::vector<Value> &args) {
  const Method *m = findMethod(method);
  if (m && m->result != Type::Picture) throw Error(m->name + " does not return a Picture");
  Result r = call(method, args);
  return std::get<Picture>(std::move(r));
}

Picture Host::newPicture(int32_t width, int32_t height, int32_t depth, PictureOptions options) {
  ObjectHeader *o = impl_->MakePicture(width, height, depth, options.rowBytes,
                                       options.placement.value_or(impl_->options.placement));
  return Picture::adopt(reinterpret_cast<REALpictureStruct *>(o));
}

Picture Host::newForeignPicture(int32_t width, int32_t height, int32_t depthWord,
                                int32_t pictureType, std::function<Rgb(int32_t, int32_t)> colour) {
  if (width < 1 || height < 1 || pictureType == kPixMapPictureType || !colour) return {};
  auto *data = new PictureData;
  data->pictureType = pictureType;
  data->width = width;
  data->height = height;
  data->depth = depthWord;
  data->foreign = std::move(colour);
  return Picture::adopt(reinterpret_cast<REALpictureStruct *>(impl_->NewObject(Kind::Picture, data)));
}

Object Host::newPoint(int32_t x, int32_t y) {
  ObjectHeader *o = impl_->NewObject(Kind::Point, nullptr);
  auto *bytes = reinterpret_cast<uint8_t *>(o) + impl_->PropertyOffset();
  std::memcpy(bytes, &x, 4);
  std::memcpy(bytes + 4, &y, 4);
  return Object::adopt(reinterpret_cast<REALobjectStruct *>(o));
}

Object Host::newProgressHandler(std::function<void(int32_t, int32_t)> onProgress) {
  auto *fn = new std::function<void(int32_t, int32_t)>(std::move(onProgress));
  return Object::adopt(reinterpret_cast<REALobjectStruct *>(impl_->NewObject(Kind::Progress, fn)));
}

Object Host::newPlainObject() {
  return Object::adopt(reinterpret_cast<REALobjectStruct *>(impl_->NewObject(Kind::Plain, nullptr)));
}

PictureStats Host::stats(const Picture &picture) const {
  ObjectHeader *o = impl_->Live(picture.get(), Kind::Picture, "stats");
  if (!o) return {};
  PictureData *p = PictureOf(o);
  return {p->descriptionLocks.load(), TinctPixelLockCount(p->gworld), o->refs.load()};
}

int32_t Host::references(const Object &object) const {
  ObjectHeader *o = impl_->Live(object.get(), std::nullopt, "references");
  return o ? o->refs.load() : 0;
}

size_t Host::liveObjects() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->live.size();
}

std::string Host::misuse() const {
  std::ostringstream out;
  {
    std::lock_guard lock(impl_->mutex);
    for (auto &m : impl_->misuse) out << m << "; ";
  }
  int64_t pixmap = TinctPixMapMisuseCount() - impl_->pixmapMisuseAtStart;
  if (pixmap) out << pixmap << " pixel-map call(s) on maps that were not locked; ";
  return out.str();
}

std::string Host::heldLocks() const {
  std::ostringstream out;
  std::lock_guard lock(impl_->mutex);
  for (ObjectHeader *h : impl_->live) {
    if (h->kind != Kind::Picture) continue;
    PictureData *p = PictureOf(h);
    int32_t d = p->descriptionLocks.load(), px = TinctPixelLockCount(p->gworld);
    if (d || px)
      out << p->width << "x" << p->height << "x" << p->depth << " picture: " << d
          << " description lock(s), " << px << " pixel lock(s); ";
  }
  return out.str();
}

void Host::failNewPicture(int nth) {
  std::lock_guard lock(impl_->mutex);
  impl_->failNewPictureIn = nth;
}

void Host::failNewPictureLock(int nth) {
  std::lock_guard lock(impl_->mutex);
  impl_->failNewPictureLockIn = nth;
}

void Host::failLockPixels(const Picture &picture, bool fail) {
  if (ObjectHeader *o = impl_->Live(picture.get(), Kind::Picture, "failLockPixels"))
    TinctSetLockFailure(PictureOf(o)->gworld, fail);
}

void Host::withholdKey(std::string key) { impl_->withheld.insert(std::move(key)); }

void Host::failCall(std::string_view operation, int nth) {
  const bool pixels = operation == "LockPixels";
  const size_t i = FailableIndex(operation);
  if (!pixels && i == kFailableOperations.size())
    throw Error("failCall: " + std::string(operation) + " cannot be made to fail");
  std::lock_guard lock(impl_->mutex);
  impl_->failCallIn.fill(0);
  impl_->lastFailed = nullptr;
  TinctFailLockPixelsCall(pixels ? nth : 0);
  if (!pixels) impl_->failCallIn[i] = nth;
}

int64_t Host::callCount(std::string_view operation) const {
  if (operation == "LockPixels") return TinctLockPixelsCallCount() - impl_->lockPixelsCallsAtStart;
  const size_t i = FailableIndex(operation);
  if (i == kFailableOperations.size())
    throw Error("callCount: " + std::string(operation) + " is not counted");
  std::lock_guard lock(impl_->mutex);
  return impl_->callCounts[i];
}

REALpictureStruct *Host::lastFailedPicture() const {
  std::lock_guard lock(impl_->mutex);
  GWorldPtr refused = TinctLastRefusedWorld();
  for (ObjectHeader *h : impl_->live) {
    if (h->kind != Kind::Picture) continue;
    if (h == impl_->lastFailed || (refused && PictureOf(h)->gworld == refused))
      return reinterpret_cast<REALpictureStruct *>(h);
  }
  return nullptr;
}

REALpictureStruct *Host::selectedTarget() const {
  return reinterpret_cast<REALpictureStruct *>(impl_->Selected(false));
}

Picture Host::convert(const Picture &source, int32_t depth) {
  ObjectHeader *s = impl_->Live(source.get(), Kind::Picture, "convert");
  if (!s) return {};
  const PictureData &src = *PictureOf(s);
  Picture out = newPicture(src.width, src.height, depth);
  if (!out) return {};
  const auto *target = static_cast<const ObjectHeader *>(static_cast<const void *>(out.get()));
  DrawPicture(src, *PictureOf(target), 0, 0, src.width, src.height);
  return out;
}

// ---- Object ----

Object::Object(const Object &other) : handle_(other.handle_) {
  if (handle_) OpLockObject(handle_);
}
Object::Object(Object &&other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
Object &Object::operator=(Object other) noexcept {
  std::swap(handle_, other.handle_);
  return *this;
}
Object::~Object() {
  if (handle_) OpUnlockObject(handle_);
}
REALobjectStruct *Object::release() {
  REALobjectStruct *h = handle_;
  handle_ = nullptr;
  return h;
}
Object Object::adopt(REALobjectStruct *handle) {
  Object o;
  o.handle_ = handle;
  return o;
}
Picture Picture::adopt(REALpictureStruct *handle) {
  Picture p;
  p.handle_ = reinterpret_cast<REALobjectStruct *>(handle);
  return p;
}

}  // namespace tinct::host
