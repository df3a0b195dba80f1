#include "registration.h"

#include "host_calls.h"
#include "plugin/effects/effects.h"

#define TINCT_EXPORT __attribute__((visibility("default")))

extern "C" {
TINCT_EXPORT uint32_t __procinfo = 0xC5;
}

extern "C" TINCT_EXPORT void REALPluginMain(REALResolver resolver) {
  tinct::SetResolver(resolver);
  if (auto declare = reinterpret_cast<void (*)(int32_t)>(tinct::HCallResolver("RegisterPluginVersion")))
    declare(6);
  tinct::PluginEntry();
}

namespace tinct {

std::atomic<int32_t> gClassOffset{24};

namespace {

REALmethodDefinition IProgressHandlerMethods[] = {
    {nullptr, nullptr, "OnProgress(value as Integer,total as Integer)"},
};

REALinterfaceDefinition IProgressHandler = {6, "IProgressHandler", IProgressHandlerMethods, 1};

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

void PluginEntry() {
  const double version = REALGetRBVersion();
  if (version < 4.0) return;
  LoadCommonEntryPoints(version);
  gClassOffset.store(version > 5.0 && version < 5.5 ? 28 : 24, std::memory_order_release);
  if (version < 5.5) REALRegisterInterface(&IProgressHandler);
  for (auto &row : pluginMethodArray) REALRegisterMethod(&row);
}

}  // namespace tinct
