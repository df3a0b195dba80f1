// The operations the resolver hands the plug-in, and the resolver itself.
// Each reaches the live host through LiveState() and does nothing (answers
// 0 or null) when there is none; a handle that is not a live object of the
// right kind is recorded as misuse and not followed.
#include "operations.h"

#include <cstring>
#include <optional>

#include "platform/host/declaration.h"
#include "state.h"

namespace tinct::host {

namespace {

void OpRegisterMethod(REALmethodDefinition *def) {
  if (auto *s = LiveState()) s->registry.RegisterMethod(def);
}

void OpRegisterInterface(REALinterfaceDefinition *def) {
  if (auto *s = LiveState()) s->registry.RegisterInterface(def);
}

double OpGetVersion() { return LiveState() ? LiveState()->options.version : 0.0; }

void OpRegisterPluginVersion(int32_t version) {
  if (auto *s = LiveState()) s->registry.RegisterPluginVersion(version);
}

// What OpInterfaceRoutine hands out for OnProgress. The payload cast holds only because Live has
// checked the kind, and Live has let go of the store's lock by then, so the callback may use the
// store itself. Live adds no reference: the object must be kept alive by one already held.
void OnProgressThunk(REALobjectStruct *object, int32_t value, int32_t total) {
  auto *s = LiveState();
  if (!s) return;
  if (auto *o = s->store.Live(object, Kind::Progress, "OnProgress"))
    (*static_cast<std::function<void(int32_t, int32_t)> *>(o->payload))(value, total);
}

void *OpInterfaceRoutine(REALobjectStruct *object, const char *interfaceName,
                         const char *methodName) {
  auto *s = LiveState();
  // Asked before the arguments are looked at, so a call with null names or a bad handle counts
  // towards the armed failure too.
  if (!s || s->accounting.FailsNow("GetInterfaceRoutine", object)) return nullptr;
  if (!interfaceName || !methodName) return nullptr;
  // Looked up without a kind, so that a live object of another kind gets null with no misuse
  // recorded; a handle that is not live is still recorded.
  ObjectHeader *o = s->store.Live(object, std::nullopt, "GetInterfaceRoutine");
  if (!o || o->kind != Kind::Progress) return nullptr;
  // Both tests are needed: this is the one interface answered here, and the registry may still not
  // know it for this host's version.
  if (!EqualsIgnoreCase(interfaceName, "IProgressHandler") ||
      !s->registry.KnowsInterface(interfaceName))
    return nullptr;
  if (!EqualsIgnoreCase(methodName, "OnProgress")) return nullptr;
  return reinterpret_cast<void *>(&OnProgressThunk);
}

int32_t OpLockDescription(REALpictureStruct *picture, REALpictureDescription *desc) {
  auto *s = LiveState();
  if (!s || !desc) return 0;
  ObjectHeader *o = s->store.Live(picture, Kind::Picture, "lockPictureDescription");
  // The handle is checked first, so a call on a bad one is not counted as a call that could fail.
  // Either way the description is zeroed, leaving no stale fields for a plug-in that ignores the
  // 0.
  if (!o || s->accounting.FailsNow("lockPictureDescription", picture)) {
    std::memset(desc, 0, sizeof *desc);
    return 0;
  }
  PictureData *p = PictureOf(o);
  desc->pictureType = p->pictureType;
  desc->gworld = p->gworld;
  desc->width = p->width;
  desc->height = p->height;
  // Only the reported depth can lie: a 32-bit picture with a describedDepth of 16 says 16 here,
  // while its pixel map and sides stay true.
  desc->depth = p->describedDepth.value_or(p->depth);
  desc->reserved = 0;
  // Counted on success alone, so each answer of 1 is to be matched by one unlock.
  p->descriptionLocks.fetch_add(1);
  return 1;
}

void OpUnlockDescription(REALpictureStruct *picture) {
  auto *s = LiveState();
  if (!s) return;
  ObjectHeader *o = s->store.Live(picture, Kind::Picture, "unlockPictureDescription");
  if (!o) return;
  PictureData *p = PictureOf(o);
  int32_t before = p->descriptionLocks.load();
  // Lowers the count only while it is positive. A plain subtraction would take a surplus unlock to
  // -1, and the next lock would then bring it to 0 and look unlocked. When the exchange fails, it
  // reloads `before` and the test runs again.
  do {
    if (before <= 0) {
      s->store.Misuse("unlockPictureDescription: the description was not locked");
      return;
    }
  } while (!p->descriptionLocks.compare_exchange_weak(before, before - 1));
}

// Faults come in two layers: a call that failCall fails returns before NextNewPicture, so it does
// not count down newPicture's own faults.
REALpictureStruct *OpNewPicture(int32_t width, int32_t height, int32_t depth) {
  auto *s = LiveState();
  if (!s || s->accounting.FailsNow("newPicture", nullptr)) return nullptr;
  const Accounting::NewPictureFaults faults = s->accounting.NextNewPicture();
  if (faults.nil) return nullptr;
  if (faults.lie) {
    depth = faults.depth;
    width = faults.width;
    height = faults.height;
  }
  // Matched after a lie has replaced the size: if 100 by 50 was asked for and the lie says 50 by
  // 25, only memory lent for 50 by 25 at the lie's depth is taken.
  const std::optional<LentPixels> lent = s->store.TakeLent(width, height, depth);
  ObjectHeader *o = lent ? s->store.MakePicture(width, height, depth, lent->rowBytes,
                                                s->options.placement, lent->pixels)
                         : s->store.MakePicture(width, height, depth, 0, s->options.placement);
  // The plug-in still gets a picture; the fault shows only when it tries to lock the pixels.
  if (o && faults.lockless) TinctSetLockFailure(PictureOf(o)->gworld, true);
  return reinterpret_cast<REALpictureStruct *>(o);
}

REALgraphicsStruct *OpPictureGraphics(REALpictureStruct *picture) {
  auto *s = LiveState();
  if (!s || s->accounting.FailsNow("pluginPictureGraphicsGetter", picture)) return nullptr;
  ObjectHeader *o = s->store.Live(picture, Kind::Picture, "pluginPictureGraphicsGetter");
  if (!o || !PictureOf(o)->gworld) return nullptr;
  auto *data = new GraphicsData{o};
  ObjectHeader *g = s->store.NewObject(Kind::Graphics, data);
  // NewObject leaves the payload to its caller when it fails, so it is freed here.
  if (!g) {
    delete data;
    return nullptr;
  }
  // The reference the graphics object holds on its picture, dropped again when Store::Destroy
  // takes the graphics apart. Taken only after NewObject succeeds, so the failure path has none to
  // give back.
  s->store.Retain(o);
  return reinterpret_cast<REALgraphicsStruct *>(g);
}

void OpSelectGraphics(REALgraphicsStruct *graphics) {
  auto *s = LiveState();
  if (!s) return;
  if (!graphics) {
    Store::Select(nullptr);
    return;
  }
  // The picture is selected, not the graphics object, which may therefore be released straight
  // afterwards. A bad handle leaves the earlier selection in place, whereas null clears it.
  if (ObjectHeader *g = s->store.Live(graphics, Kind::Graphics, "SelectGraphics"))
    Store::Select(static_cast<GraphicsData *>(g->payload)->target);
}

void OpDrawPicture(REALpictureStruct *picture, const Rect *rect, int32_t /*flags*/) {
  auto *s = LiveState();
  if (!s || !rect) return;
  ObjectHeader *source = s->store.Live(picture, Kind::Picture, "drawPicturePrimitive");
  if (!source) return;
  // Held for the drawing, in case another thread drops the target meanwhile.
  ObjectHeader *target = s->store.Selected(true);
  if (!target) return;
  DrawPicture(*PictureOf(source), *PictureOf(target), rect->left, rect->top, rect->right,
              rect->bottom);
  // Pairs with Selected(true). If the other references went during the drawing, this destroys the
  // target.
  s->store.Release(target);
}

struct Entry {
  const char *key;
  void *fn;
};

// The plug-in calls these through bare pointers, so each function's signature must agree with what
// the plug-in expects under that key; the casts hide a mismatch from the compiler. ResolverPPC
// hands out Resolve itself, so requests made through it go through the same accounting.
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
    {"REALLockObject", reinterpret_cast<void *>(&LockObject)},
    {"REALUnlockObject", reinterpret_cast<void *>(&UnlockObject)},
    {"RegisterPluginVersion", reinterpret_cast<void *>(&OpRegisterPluginVersion)},
    {"ResolverPPC", reinterpret_cast<void *>(&Resolve)},
};

}  // namespace

void LockObject(REALobjectStruct *object) {
  auto *s = LiveState();
  if (!s) return;
  if (ObjectHeader *o = s->store.Live(object, std::nullopt, "REALLockObject")) s->store.Retain(o);
}

// The last reference destroys the object, so one more unlock finds a handle that is no longer live
// and is recorded, not counted below zero.
void UnlockObject(REALobjectStruct *object) {
  auto *s = LiveState();
  if (!s) return;
  if (ObjectHeader *o = s->store.Live(object, std::nullopt, "REALUnlockObject"))
    s->store.Release(o);
}

void *Resolve(const char *name) {
  auto *s = LiveState();
  if (!s || !name) return nullptr;
  // Comes before the search, so names missing from the table are put to the accounting as well.
  // The search itself minds case: "newpicture" finds nothing.
  if (!s->accounting.Resolves(name)) return nullptr;
  for (const Entry &e : kEntries)
    if (std::strcmp(e.key, name) == 0) return e.fn;
  return nullptr;
}

}  // namespace tinct::host
