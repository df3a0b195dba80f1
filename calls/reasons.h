// Why a method call returned nil, as far as its arguments tell: a value
// outside the method's range, an omitted picture, a depth the method does
// not take, pictures of different depths. Read from the method notes, the
// same rules the help shows. Needs no command line: any caller of the host
// that knows what it passed can ask.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/host/host.h"

namespace tinct::calls {

// One argument of a call, as passed.
struct ArgumentDescription {
  enum Kind { Nil, Picture, Point, Integer, Double, Object } kind = Nil;
  int32_t depth = 0;  // Picture: its bits per pixel
  int64_t integer = 0;
  double real = 0;
  // How the caller's user names the argument ("--value"); empty: the
  // parameter's declared name.
  std::string name;
};

// The likely reasons, joined by "; ", for which `method` returns nil when
// called with `args` (one per parameter, in order); empty when the rules
// known for the method explain nothing (or none are known).
std::string NoPictureReason(const host::Method &method,
                            const std::vector<ArgumentDescription> &args);

}  // namespace tinct::calls
