// tinct._tinct: the host and the codecs, for the package's Python side, which
// checks every argument before it gets here.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <optional>

#include "arrays.h"
#include "call.h"
#include "calls/method_notes.h"
#include "files.h"
#include "known_methods.h"

namespace py = pybind11;
using namespace tinct;
using namespace tinct::python;

namespace {

// The registered methods with what the command knows of each: the same
// derivation of parameter kinds and the same notes as its help.
py::list Methods() {
  py::list out;
  for (const host::Method &m : TheHost().methods()) {
    const calls::Signature s = calls::SignatureOf(m);
    py::list params;
    for (size_t i = 0; i < s.params.size(); ++i) {
      const calls::Parameter &p = s.params[i];
      py::dict d;
      d["name"] = p.name;
      d["type_name"] = p.typeName;
      d["kind"] = calls::KindName(p.kind);
      // The place in `params` of the picture this parameter belongs to; where it equals a
      // main_picture of 0 or more, the parameter is cut in strips along with that picture.
      d["serves"] = p.serves;
      d["one_bit_only"] = p.oneBitOnly;
      // A mask whose picture's transparency stands in for it: that picture.
      d["overlaid"] = calls::OverlaidPictureOf(s, i);
      d["text"] = std::string(calls::ParamText(s.note, p.name));
      // The rule's numbers that the text shows, for the docstrings to show them alike.
      const calls::ParamNote *note = calls::FindParamNote(s.note, p.name);
      // None stays where the note sets no numbers. A range comes before a clamp: a clamp of 0 to
      // 255 alone gives (0, 255), with a range of 1 to 9 beside it (1, 9).
      d["range"] = py::none();
      if (note && note->rules.range)
        d["range"] = py::make_tuple(note->rules.range->least, note->rules.range->most);
      else if (note && note->rules.clamp)
        d["range"] = py::make_tuple(note->rules.clamp->least, note->rules.clamp->most);
      params.append(d);
    }
    py::dict d;
    d["name"] = m.name;
    d["declaration"] = m.declaration;
    d["result"] = m.result ? m.resultTypeName : std::string();
    d["params"] = params;
    d["main_picture"] = s.mainPicture;
    d["summary"] = s.note ? std::string(s.note->summary) : std::string();
    d["mask_depths"] = s.note ? s.note->maskDepths : std::vector<int>{};
    d["makes_grey"] = s.note && s.note->makesGrey;
    out.append(d);
  }
  return out;
}

// One argument from its Python value, checked by the package's Python side.
void Take(const calls::Signature &s, size_t i, const py::handle &v, std::optional<int> every,
          CallInput &in) {
  calls::Argument &a = in.args[i];
  // None leaves the argument, its view and its progress pointer as CallMethod made them, which is
  // how an argument left out reaches Call.
  if (v.is_none()) return;
  switch (s.params[i].kind) {
    case calls::ParamKind::Picture: {
      const auto pair = v.cast<py::tuple>();
      // The cast only adds a reference to the caller's array, so the view outlives this temporary.
      // It must be made before the depth is chosen, which depends on its oneBit.
      in.pictures[i] = ViewOf(pair[0].cast<py::array>(), in.names[i].c_str());
      a.kind = calls::Argument::Picture;
      a.bits = calls::PictureDepth(s, i, pair[1].cast<std::optional<int>>(), every,
                                   in.pictures[i].oneBit);
      break;
    }
    case calls::ParamKind::Point: {
      const auto pair = v.cast<py::tuple>();
      a.kind = calls::Argument::Point;
      // A number that does not fit 32 bits fails the cast and ends the call; it is not wrapped
      // round.
      a.x = pair[0].cast<int32_t>();
      a.y = pair[1].cast<int32_t>();
      break;
    }
    case calls::ParamKind::Integer:
      a.kind = calls::Argument::Integer;
      a.integer = v.cast<int32_t>();
      break;
    case calls::ParamKind::Double:
      a.kind = calls::Argument::Double;
      a.real = v.cast<double>();
      break;
    case calls::ParamKind::Progress:
      a.kind = calls::Argument::Progress;
      in.progress[i] = v.ptr();
      break;
    case calls::ParamKind::Nil: break;
  }
}

// `values` are one per parameter: a picture as (array, its own depth or
// None), the depth of every picture in `every`.
py::object CallMethod(const std::string &name, const py::list &values,
                      const std::vector<std::string> &names, std::optional<int> every,
                      bool fillAlpha, bool keepMaskMismatch) {
  // Any case of the name finds it, and the signature lives as long as the process, so the
  // reference below stays good.
  const calls::Signature *known = KnownMethod(TheHost(), name);
  if (!known) throw py::value_error("no method " + name + " is registered");
  const calls::Signature &s = *known;
  const host::Method *method = s.method;
  const size_t n = s.params.size();
  // Checked before the loop, since Take reads names[i] unchecked; with n = 3, two values or four
  // names raise a TypeError.
  if (values.size() != n || names.size() != n)
    throw py::type_error(method->name + " takes " + std::to_string(n) + " arguments");
  CallInput in{std::vector<calls::Argument>(n),
               std::vector<ArrayView>(n),
               std::vector<PyObject *>(n, nullptr),
               names,
               fillAlpha,
               keepMaskMismatch};
  for (size_t i = 0; i < n; ++i) Take(s, i, values[i], every, in);
  // `values` holds every array and callable for the length of the call.
  return Call(*method, in);
}

}  // namespace

PYBIND11_MODULE(_tinct, m) {
  m.doc() = "The host and the image codecs under the tinct package.";
  m.attr("__version__") = TINCT_VERSION;
  // Raises malloc's thresholds for the whole process, mapping to 32 MiB and trimming to 64 MiB; it
  // has to come before the first result is allocated to count for it.
  KeepResultsInTheHeap();
  // Based on OSError, and HostError on RuntimeError, so Python code that catches the built-in
  // class catches these too.
  py::register_exception<image::ImageError>(m, "ImageError", PyExc_OSError);
  py::register_exception<host::Error>(m, "HostError", PyExc_RuntimeError);

  // Goes before the first `call`, which fixes the table of signatures for the process: a method
  // registered later would be missing from it.
  m.def("start", &Start, py::arg("plugin"), "Starts the host and loads the plug-in.");
  // release() keeps the class's reference without ever dropping it, so the global can be used
  // until the process ends.
  m.def(
      "set_no_picture", [](py::object type) { gNoPicture = type.release(); },
      "The exception class raised for a nil picture: called with (message, method, reason).");
  m.def("methods", &Methods);
  m.def(
      "check_array",
      [](const py::array &array, const std::string &what) {
        return CheckArray(array, what.c_str());
      },
      py::arg("array"), py::arg("what"),
      "Checks an array's kind; whether its rows are read as they lie, without a copy.");
  m.def(
      "set_mask_warning", [](py::object type) { gMaskWarning = type.release(); },
      "The warning category for a mask the method will not apply.");
  m.def(
      "set_mask_mismatch", [](py::object type) { gMaskMismatch = type.release(); },
      "The exception class raised for a mask the method will not apply (a ValueError).");
  // `args` and `names` follow the order of `params` in methods(), one entry each, with None in
  // `args` for nil and in `every_depth` for no common depth.
  m.def("call", &CallMethod, py::arg("method"), py::arg("args"), py::arg("names"),
        py::arg("every_depth"), py::arg("fill_alpha"), py::arg("keep_mask_mismatch"));
  m.def(
      "host_state",
      [] {
        host::Host &host = TheHost();
        py::dict d;
        d["live_objects"] = host.liveObjects();
        d["held_locks"] = host.heldLocks();
        d["misuse"] = host.misuse();
        return d;
      },
      "What the host holds and what misuse it saw, for tests: nothing and none between calls.");
  // Comes before read and read_memory, which return a Metadata: pybind11 writes their signatures
  // when they are defined and can name only a type it already knows.
  BindMetadata(m);
  // No argument has a default here or in write; read_defaults and write_defaults give Python the
  // values the command uses.
  m.def("read", &Read, py::arg("path"), py::arg("max_pixels"), py::arg("fail_on"),
        py::arg("to_srgb"), py::arg("auto_orient"));
  m.def("write", &Write, py::arg("path"), py::arg("array"), py::arg("metadata"), py::arg("format"),
        py::arg("quality"), py::arg("png_compression"), py::arg("lossless"),
        py::arg("subsampling"));
  m.def("read_memory", &ReadMemory, py::arg("data"), py::arg("name"), py::arg("max_pixels"),
        py::arg("fail_on"), py::arg("to_srgb"), py::arg("auto_orient"));
  m.def("write_memory", &WriteMemory, py::arg("name"), py::arg("array"), py::arg("metadata"),
        py::arg("format"), py::arg("quality"), py::arg("png_compression"), py::arg("lossless"),
        py::arg("subsampling"));
  m.def("formats", &Formats,
        "(name, extension, writable) for every format, in the image library's order.");
  m.def("format_named", &FormatNamed, py::arg("name"));
  m.def("format_of", &FormatNameOf, py::arg("path"));
  m.def("fail_levels", &FailLevels);
  m.def("read_defaults", &ReadDefaults);
  m.def("write_defaults", &WriteDefaults);
}
