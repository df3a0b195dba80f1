/*
 * Runs start-up in a fixed order behind a version gate, so a host that reports less than 4.0 gets
 * no methods at all.
 */
#include "registration.h"

#include "host_calls.h"
#include "plugin/effects/effects.h"

namespace tinct {

std::atomic<int32_t> gClassOffset{24};

namespace {

REALmethodDefinition IProgressHandlerMethods[] = {
    {nullptr, nullptr, "OnProgress(value as Integer,total as Integer)"},
};

REALinterfaceDefinition IProgressHandler = {6, "IProgressHandler", IProgressHandlerMethods, 1};

}  // namespace

void PluginEntry(std::span<REALmethodDefinition> methods) {
  const double version = REALGetRBVersion();
  if (version < 4.0) return;
  LoadCommonEntryPoints(version);
  // Both bounds are exclusive: 5.2 gives 28, while 5.0 and 5.5 give 24. Stored before any method
  // is registered.
  gClassOffset.store(version > 5.0 && version < 5.5 ? 28 : 24, std::memory_order_release);
  if (version < 5.5) REALRegisterInterface(&IProgressHandler);
  for (auto &row : methods) REALRegisterMethod(&row);
}

}  // namespace tinct
