// Strips that go in and out of the host by plain row copies. A host row of
// 24 bits is one lead byte and then the pixels' red, green and blue bytes,
// so an RGB array's row is that row from its byte 1 on: the strip's rows go
// in with one memcpy each, and the method's result, made over memory this
// thread lends for it, comes out with one memcpy each. Both buffers are
// kept by the thread for its next strips and calls, so no picture is
// cleared or converted on the way.
#pragma once

#include <cstdint>

#include "arrays.h"
#include "call.h"
#include "calls/signature.h"
#include "platform/host/host.h"

namespace tinct::python {

// Whether the call's main picture may go at 24 bits in copied rows: an RGB
// array asked for at 24 or 32 bits, no mask nor progress, for a method that
// gives every pixel the same colour at both depths, writes every colour
// byte of every pixel of its result, and is no slower at 24 bits.
bool CopiesRows(const calls::Signature &signature, const CallInput &in);

// The calling thread's strip pictures, of the array's width and up to as
// many rows as it has asked for yet.
class CopiedStrip {
 public:
  // A 24-bit picture holding rows `top` to `top + rows` of the array.
  static host::Picture In(host::Host &host, const ArrayView &view, int32_t top, int32_t rows);

  // Lends this thread's output buffer for the next new picture of the last
  // In's size at 24 bits while it lives. Unless the call's result is seen
  // to lie over it (Returned), the lending is withdrawn at its end, so that
  // no later picture is made over the buffer's old bytes.
  class Lending {
   public:
    Lending(host::Host &host, int32_t width, int32_t rows);
    ~Lending();
    Lending(const Lending &) = delete;
    Lending &operator=(const Lending &) = delete;
    void Returned(const host::Picture &result);

   private:
    host::Host &host_;
    const uint8_t *pixels_;
    bool taken_ = false;
  };

  // A 24-bit result's rows into rows `top` to `top + result.height()` of
  // `out` (NewPixels for 24 bits, no alpha).
  static void Out(const host::Picture &result, int32_t top, Pixels &out);
};

}  // namespace tinct::python
