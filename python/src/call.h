// One method call from Python: the arguments as the host takes them, the
// call with the GIL released, the result as a new array.
#pragma once

#include <pybind11/pybind11.h>

#include <string>
#include <vector>

#include "arrays.h"
#include "calls/arguments.h"
#include "platform/host/host.h"

namespace tinct::python {

namespace py = pybind11;

// The host of this process, started once by Start.
host::Host &TheHost();
// Starts the host and loads the plug-in; throws host::Error.
void Start(const std::string &plugin);

// A call's arguments as Python passed them, one of each per parameter.
struct CallInput {
  std::vector<calls::Argument> args;
  std::vector<ArrayView> pictures;   // the pixels of each Picture
  std::vector<PyObject *> progress;  // the callable of each Progress, borrowed for the call
  // The parameters' names as the caller knows them, for the reasons of a nil
  // and the mask warnings.
  std::vector<std::string> names;
  // A mask left nil of a picture laid over the main one (Blend's fill mask)
  // is made from that picture's transparency, as the command makes it
  // without --fill-alpha ignore.
  bool fillAlpha = true;
  // mask_mismatch="keep": a mask the method will not apply is warned of
  // (gMaskWarning) and the call made; else it raises gMaskMismatch, a
  // ValueError.
  bool keepMaskMismatch = false;
};

// Calls `method`. A mask the method will not apply raises ValueError before
// the host is asked for anything, as the command fails the file for it
// (with keepMaskMismatch, a warning instead). Returns the result (an array for a
// picture, or a number) or, for a nil picture, raises NoPicture. An
// exception raised by a progress callable is raised once the call has
// finished.
py::object Call(const host::Method &method, const CallInput &input);

// The exception type for a method's nil picture and the warning category
// for a mask not applied, set by the module.
extern py::handle gNoPicture;
extern py::handle gMaskWarning;
extern py::handle gMaskMismatch;

}  // namespace tinct::python
