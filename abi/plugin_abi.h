// The binary interface between a host and a plug-in: the records the plug-in
// registers, the picture description the host fills, and the opaque handles.
// Hosts and plug-ins built by anyone must agree on these layouts, so the
// static_asserts pin them for a 64-bit host.
#pragma once

#include <cstddef>
#include <cstdint>

#include "abi/pixmap_abi.h"

extern "C" {

typedef struct REALpictureStruct REALpictureStruct;
typedef struct REALobjectStruct REALobjectStruct;
typedef struct REALgraphicsStruct REALgraphicsStruct;

struct REALmethodDefinition {
  void *function;
  void *setterFunction;
  const char *declaration;
};

struct REALinterfaceDefinition {
  uint32_t version;
  const char *name;
  REALmethodDefinition *methods;
  uint32_t methodCount;
};

// pictureType 4 is a picture backed by an offscreen graphics world.
struct REALpictureDescription {
  int32_t pictureType;
  GWorldPtr gworld;
  int32_t width;
  int32_t height;
  int32_t depth;
  int32_t reserved;
};

typedef void *(*REALResolver)(const char *entryName);
typedef void (*REALProgressProc)(REALobjectStruct *progress, int32_t value, int32_t total);

}  // extern "C"

inline constexpr int32_t kPixMapPictureType = 4;

// The interface is defined for 64-bit hosts. A 32-bit build (WebAssembly)
// links host and plug-in into one module, built together, so no other
// party's layout has to agree with it there.
#if UINTPTR_MAX > 0xFFFFFFFFu
static_assert(sizeof(REALmethodDefinition) == 24);
static_assert(offsetof(REALinterfaceDefinition, name) == 8);
static_assert(offsetof(REALinterfaceDefinition, methods) == 16);
static_assert(offsetof(REALinterfaceDefinition, methodCount) == 24);
static_assert(offsetof(REALpictureDescription, gworld) == 8);
static_assert(offsetof(REALpictureDescription, width) == 16);
static_assert(offsetof(REALpictureDescription, reserved) == 28);
static_assert(sizeof(REALpictureDescription) == 32);
#elif !defined(__wasm__)
#error "the interface is defined for 64-bit hosts"
#endif
