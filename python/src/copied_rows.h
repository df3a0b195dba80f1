// Strips that go in and out of the host at 24 bits with no conversion. A
// host row of 24 bits is one lead byte and then the pixels' red, green and
// blue bytes, so an RGB array's row is that row from its byte 1 on.
//
// An array whose rows follow one another with no gap is, from the byte
// before its first pixel, a 24-bit picture whose rows are 3 x width bytes
// apart: the strip picture is made over the array's own memory and the
// method's result over the result array's (see wrapped_rows.h). Other RGB
// arrays go in copied rows: the strip's rows go in with one memcpy each,
// and the method's result, made over memory this thread lends for it, comes
// out with one memcpy each. Both buffers are kept by the thread for its
// next strips and calls, so no picture is cleared or converted on the way.
#pragma once

#include <cstdint>

#include "arrays.h"
#include "call.h"
#include "calls/signature.h"
#include "platform/host/host.h"

namespace tinct::python {

// How the call's main picture goes to the host: converted to the depth
// asked for, or at 24 bits, in copied rows or over the arrays' memory.
enum class RowPath { Converted, Copied, Wrapped };

// Wrapped or Copied for an RGB array asked for at 24 or 32 bits, with no
// mask nor progress, for a method whose result pixel is a function of its
// source pixel alone, the same at both depths, and which writes every
// colour byte of every pixel of its result: Wrapped when the array's rows
// follow one another, else Copied.
RowPath PathOf(const calls::Signature &signature, const CallInput &in);

// Lends memory for the next new picture of its size at 24 bits made on
// this thread, while it lives. Unless the call's result is seen to lie over
// it (Returned), the lending is withdrawn at its end, so that no later
// picture is made over the memory's old bytes.
class Lending {
 public:
  Lending(host::Host &host, const host::LentPixels &lent);
  ~Lending();
  Lending(const Lending &) = delete;
  Lending &operator=(const Lending &) = delete;
  // Whether `result` is the picture made over the lent memory.
  bool Returned(const host::Picture &result);

 private:
  host::Host &host_;
  const uint8_t *pixels_;
  bool taken_ = false;
};

// The calling thread's strip pictures, of the array's width and up to as
// many rows as it has asked for yet.
class CopiedStrip {
 public:
  // A 24-bit picture holding rows `top` to `top + rows` of the array.
  static host::Picture In(host::Host &host, const ArrayView &view, int32_t top, int32_t rows);

  // This thread's output buffer, for the result of the last In.
  static host::LentPixels Output(int32_t width, int32_t rows);

  // A 24-bit result's rows into rows `top` to `top + result.height()` of
  // `out` (NewPixels for 24 bits, no alpha).
  static void Out(const host::Picture &result, int32_t top, Pixels &out);
};

}  // namespace tinct::python
