// One method call from Python: the arguments as the host takes them, the
// call with the GIL released, the result as a new array.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>
#include <vector>

#include "arrays.h"
#include "calls/signature.h"
#include "platform/host/host.h"

namespace tinct::python {

namespace py = pybind11;

// The host of this process, started once by Start.
host::Host &TheHost();
// Starts the host and loads the plug-in; throws host::Error.
void Start(const std::string &plugin);

// One argument, checked by the caller against the parameter's kind.
struct CallArg {
  calls::ParamKind kind = calls::ParamKind::Nil;
  bool nil = true;
  ArrayView picture;             // Picture
  int depth = 32;                // Picture: the depth the host makes it at
  int32_t x = 0, y = 0;          // Point
  int32_t integer = 0;           // Integer
  double real = 0;               // Double
  PyObject *progress = nullptr;  // Progress: a callable, borrowed for the call
};

// Calls `method` with one argument per parameter. `names` are the
// parameters' names as the caller knows them, for the reasons of a nil.
// With `fillAlpha`, a mask left nil of a picture laid over the main one
// (Blend's fill mask) is made from that picture's transparency, as the
// command makes it without --fill-alpha ignore.
// Returns the result (an array for a picture, or a number) or, for a nil
// picture, raises NoPicture. An exception raised by the progress callable is
// raised once the call has finished.
py::object Call(const host::Method &method, const std::vector<CallArg> &args,
                const std::vector<std::string> &names, bool fillAlpha);

// The exception type for a method's nil picture, set by the module.
extern py::handle gNoPicture;

}  // namespace tinct::python
