// What the plug-in registered at start-up, in order, and the methods it made:
// each declaration parsed, and a libffi call prepared from it so that a call
// by name passes its arguments as the plug-in's function expects them.
// Registration happens during load only; calls may then come from several
// threads at once.
#pragma once

#include <ffi.h>

#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>
#include <vector>

#include "abi/plugin_abi.h"
#include "platform/host/host.h"

namespace tinct::host {

class Store;

class Registry {
 public:
  // `hostVersion` decides which interfaces the host itself knows.
  explicit Registry(double hostVersion) : hostVersion_(hostVersion) {}
  Registry(const Registry &) = delete;
  Registry &operator=(const Registry &) = delete;

  // Each records a Registration; a method that cannot be registered is
  // recorded as refused, with the reason.
  void RegisterMethod(const REALmethodDefinition *def);
  void RegisterInterface(const REALinterfaceDefinition *def);
  void RegisterPluginVersion(int32_t version);

  // The host's own interfaces and those the plug-in registered, by name in
  // any case.
  bool KnowsInterface(std::string_view name) const;
  const Method *Find(std::string_view name) const;  // case-insensitive

  // Calls `method`, one of this registry's, after checking each argument
  // against its declaration; a handle must be a live object of `store` of
  // the declared kind. Throws Error for arguments that do not fit.
  Host::Result Call(const Method &method, const std::vector<Value> &args, const Store &store) const;

  const std::vector<Registration> &registrations() const { return registrations_; }
  const std::vector<Method> &methods() const { return methods_; }
  const std::vector<Interface> &interfaces() const { return interfaces_; }
  int32_t pluginVersion() const { return pluginVersion_; }

 private:
  struct CallSite {
    ffi_cif cif;
    std::vector<ffi_type *> types;
  };

  std::optional<Type> TypeNamed(std::string_view name) const;

  double hostVersion_;
  int32_t pluginVersion_ = -1;
  std::vector<Registration> registrations_;
  std::vector<Method> methods_;
  std::deque<CallSite> callSites_;  // parallel to methods_; stable addresses for libffi
  std::vector<Interface> interfaces_;
};

}  // namespace tinct::host
