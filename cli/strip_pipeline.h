// Strips through a pass on three threads at once: one reads them (Next),
// one calls the method on each, and the caller's thread writes the results
// (Write), with at most kStripsInFlight strips among the three, so that the
// memory stays that of a few strips and the slowest step sets the pace.
// Each call is still one synchronous call on the thread that makes it.
//
// Whatever ends the run early (a read or a write that fails, a method that
// returns nil) takes effect in the strips' order, as it does on one
// thread: a strip's failure is carried to the writer with the strip, so
// that what is said and what is written are the same as there.
#pragma once

#include <functional>
#include <string>

#include "passes.h"

namespace tinct::cli {

inline constexpr size_t kStripsInFlight = 4;

// Calls the method on `strip`, its result into strip.result; false when
// the method returned nil, with what to say in `*message`.
using StripCall = std::function<bool(Strip &strip, std::string *message)>;

// Every strip of `pass` read, called and written on one thread, in turn.
// False when the method returned nil, said on `console`; throws what Next
// and Write throw.
bool RunInTurn(Pass &pass, const StripCall &call, Console &console);
// The same with reading, calling and writing overlapped.
bool RunOverlapped(Pass &pass, const StripCall &call, Console &console);

}  // namespace tinct::cli
