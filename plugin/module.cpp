// The plug-in's module: the two exported symbols and the methods it
// registers, which tie the frame to the effects.
#include <cstdint>

#include "plugin/effects/effects.h"
#include "plugin/frame/host_calls.h"
#include "plugin/frame/registration.h"

// Keeps a symbol visible outside the shared library even when the build hides symbols by default.
#define TINCT_EXPORT __attribute__((visibility("default")))

namespace tinct {
namespace {

// The host-language methods, registered in this order. The declarations are
// passed to the host exactly as written.
REALmethodDefinition pluginMethodArray[] = {
    {reinterpret_cast<void *>(&InvertPicture), nullptr,
     "InvertPicture(p as Picture,mask as Picture,progress as IProgressHandler) as Picture"},
    {reinterpret_cast<void *>(&GrayScale), nullptr,
     "GrayScale(src as Picture,grayscaleTypeValue as Integer,mask as Picture,progress as IProgressHandler) as Picture"},
    {reinterpret_cast<void *>(&Brightness), nullptr,
     "Brightness(src as Picture,Value as Integer,mask as Picture,progress as IProgressHandler) as Picture"},
    {reinterpret_cast<void *>(&Contrast), nullptr,
     "Contrast(src as Picture,Value as Integer,mask as Picture,progress as IProgressHandler) as Picture"},
    {reinterpret_cast<void *>(&ColorFilter), nullptr,
     "ColorFilter(src as Picture,red as Integer,green as Integer, blue as Integer,mask as Picture,progress as IProgressHandler) as Picture"},
    {reinterpret_cast<void *>(&Blend), nullptr,
     "Blend(src as Picture,fillPicture as Picture,opacity as Double,fillMask as Picture,location as Point,size as Point,progress as IProgressHandler) as Picture"},
    {reinterpret_cast<void *>(&Sepia), nullptr,
     "Sepia(source as Picture,value as Integer,mask as Picture,progress as IProgressHandler) as Picture"},
    {reinterpret_cast<void *>(&EnsurePictureBits), nullptr,
     "EnsurePictureBits(src as Picture,depth as Integer) as Picture"},
    {reinterpret_cast<void *>(&EnsureCompatible), nullptr,
     "EnsurePictureCompatible(src as Picture) as Picture"},
};

}  // namespace
}  // namespace tinct

extern "C" {
// Kept outside the namespace and not const: a const variable here would have internal linkage and
// would not be exported.
TINCT_EXPORT uint32_t __procinfo = 0xC5;
}

extern "C" TINCT_EXPORT void REALPluginMain(REALResolver resolver) {
  // Has to be the first step, because both the lookup below and the registration wrappers go
  // through the stored resolver. If it is null, the lookup gives null, the version reads as 0.0
  // and PluginEntry returns at once.
  tinct::SetResolver(resolver);
  // The name is looked up directly, without a cache, as it is needed once; a host that does not
  // know it skips the declaration and start-up goes on.
  if (auto declare =
          reinterpret_cast<void (*)(int32_t)>(tinct::HCallResolver("RegisterPluginVersion")))
    declare(6);
  // The array has static storage, so the row pointers handed to the host still point at live rows
  // after this function returns.
  tinct::PluginEntry(tinct::pluginMethodArray);
}
