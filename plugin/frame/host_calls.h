// The host operations the plug-in calls, each reached by name through the
// host's resolver and cached on first use. While a name does not resolve, a
// wrapper retries on every call and returns 0 (0.0 for the version).
#pragma once

#include <cstdint>

#include "abi/pixmap_abi.h"
#include "abi/plugin_abi.h"

extern "C" void REALPluginMain(REALResolver resolver);

namespace tinct {

void SetResolver(REALResolver resolver);
// Asks the host's resolver for a name; null when there is no resolver.
void *HCallResolver(const char *name);

void REALRegisterMethod(REALmethodDefinition *method);
void REALRegisterInterface(REALinterfaceDefinition *interface);
double REALGetRBVersion();
void *REALInterfaceRoutine(REALobjectStruct *object, const char *interfaceName,
                           const char *methodName);
int32_t REALLockPictureDescription(REALpictureStruct *picture, REALpictureDescription *desc);
void REALUnlockPictureDescription(REALpictureStruct *picture);
REALpictureStruct *REALNewPicture(int32_t width, int32_t height, int32_t depth);
REALgraphicsStruct *REALGetPictureGraphics(REALpictureStruct *picture);
void REALSelectGraphics(REALgraphicsStruct *graphics);
void REALDrawPicturePrimitive(REALpictureStruct *picture, const Rect *rect, int32_t flags);

// A host Point's two values, horizontal first.
struct XPOINT {
  int32_t x;
  int32_t y;
};
static_assert(sizeof(XPOINT) == 8);

// A Point's values lie side by side at the host's property offset
// (gClassOffset); they are copied straight out of the object, with no call
// into the host.
XPOINT ReadPoint(const REALobjectStruct *point);

// The host's reference routines, resolved once at start-up; a routine the
// host does not provide is skipped.
void LoadCommonEntryPoints(double version);
void KLockObject(REALobjectStruct *object);
void KUnlockObject(REALobjectStruct *object);

}  // namespace tinct
