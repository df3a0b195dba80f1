/*
 * Derives the signature of every registered method once and finds it by name or by method, handing
 * out pointers into one table that lives as long as the process.
 */
#include "known_methods.h"

#include <deque>

namespace tinct::python {
namespace {

// Filled at the first call, after the plug-in is loaded; never destroyed.
const std::deque<calls::Signature> &Signatures(host::Host &host) {
  static const std::deque<calls::Signature> *signatures = [&host] {
    auto *all = new std::deque<calls::Signature>;
    for (const host::Method &m : host.methods()) all->push_back(calls::SignatureOf(m));
    return all;
  }();
  return *signatures;
}

}  // namespace

const calls::Signature *KnownMethod(host::Host &host, std::string_view name) {
  for (const calls::Signature &s : Signatures(host))
    if (s.name() == name) return &s;
  // Another spelling of a name, such as other case, goes through the host's lookup and comes back
  // by the method's address.
  const host::Method *method = host.findMethod(name);
  return method ? &SignatureFor(host, *method) : nullptr;
}

const calls::Signature &SignatureFor(host::Host &host, const host::Method &method) {
  for (const calls::Signature &s : Signatures(host))
    if (s.method == &method) return s;
  throw host::Error("no method " + method.name + " is registered");
}

}  // namespace tinct::python
