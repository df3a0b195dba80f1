// One valid call of each registered method, with a mask and a progress
// handler wherever the method takes them, so that a call reaches every host
// operation and pixel-map call the method can make. The fault sweep and the
// thread test run through this table; a method lands in both by its row.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "harness.h"

namespace tinct::test {

struct MethodCall;

// The pictures and objects of one call, made by its row.
struct CallObjects {
  Picture src, mask, fill;
  Object location, size;
};

struct MethodCall {
  const char *label;   // a test name: letters, digits and underscores
  const char *method;  // as registered
  int32_t srcDepth;
  int32_t maskDepth;  // 0: no mask
  bool blend;         // takes a fill picture and points
  // What a mask that is not applied leaves in the output: the picture as the
  // host created it, or (Blend) a copy of the source.
  bool unappliedMaskCopiesSource;
  std::vector<Value> (*args)(const CallObjects &, const Object &progress);
  // The pictures' rows tight: 24-bit rows of 3 x width bytes, whose last
  // pixel's blue byte is the next row's lead byte, or on the last row lies
  // past the buffer. A host that makes tight outputs is for the caller.
  bool tightRows = false;
};

const std::vector<MethodCall> &MethodCalls();
inline void PrintTo(const MethodCall &call, std::ostream *os) { *os << call.label; }

// Pattern-filled pictures for a row, on `host`.
CallObjects MakeCallObjects(Host &host, const MethodCall &call);

// A copy of every byte of a picture's rows, for comparing results.
std::vector<uint8_t> Bytes(const Picture &picture);

}  // namespace tinct::test
