#include "call.h"

#include <exception>
#include <memory>
#include <optional>

#include "calls/mask_checks.h"
#include "calls/pictures.h"
#include "calls/reasons.h"
#include "known_methods.h"
#include "strips.h"

namespace tinct::python {

py::handle gNoPicture;
py::handle gMaskWarning;
py::handle gMaskMismatch;

namespace {

// Never destroyed: pictures may still be released while the interpreter
// shuts down, and the plug-in stays loaded until the process ends.
host::Host *gHost = nullptr;

// Forwards OnProgress to a Python callable. The first exception it raises
// is kept for after the call and the callable is not called again; the
// call itself runs to its end.
class ProgressRelay {
 public:
  explicit ProgressRelay(PyObject *callable) : callable_(callable) {}
  ~ProgressRelay() {
    if (error_) {
      py::gil_scoped_acquire gil;
      error_ = nullptr;
    }
  }

  void operator()(int32_t value, int32_t total) {
    if (error_) return;
    py::gil_scoped_acquire gil;
    try {
      py::handle callable(callable_);
      callable(value, total);
    } catch (...) {
      error_ = std::current_exception();
    }
  }

  // Raises the kept exception, with the GIL held.
  void raise() {
    if (!error_) return;
    std::exception_ptr e = std::move(error_);
    error_ = nullptr;
    std::rethrow_exception(e);
  }

 private:
  PyObject *callable_;
  std::exception_ptr error_;
};

struct Outcome {
  host::Host::Result result;
  std::optional<Pixels> pixels;
  std::string reason;
};

// The host pictures of the call's pictures, one per parameter (nil where
// none, and where a call in strips makes its own), and the masks their
// transparency stands in for.
std::vector<host::Picture> Pictures(host::Host &host, const calls::Signature &signature,
                                    const CallInput &in, bool inStrips) {
  const std::vector<calls::Argument> &args = in.args;
  std::vector<host::Picture> pictures(args.size());
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i].kind != calls::Argument::Picture) continue;
    if (inStrips && CutInStrips(signature, i)) continue;
    const ArrayView &view = in.pictures[i];
    pictures[i] = PictureOf(host, view, args[i].bits);
    if (!pictures[i])
      throw py::value_error(in.names[i] + ": the host cannot hold a " +
                            std::to_string(view.height) + " x " + std::to_string(view.width) +
                            " picture at " + std::to_string(args[i].bits) + " bits");
  }
  if (!in.fillAlpha) return pictures;
  // Only a picture's size and transparency tell whether it stands in for a mask.
  std::vector<image::Image> alphas(args.size());
  std::vector<const image::Image *> images(args.size(), nullptr);
  for (size_t i = 0; i < args.size(); ++i) {
    const int served = calls::OverlaidPictureOf(signature, i);
    if (served < 0 || !pictures[static_cast<size_t>(served)]) continue;
    const ArrayView &view = in.pictures[static_cast<size_t>(served)];
    image::Image &fill = alphas[static_cast<size_t>(served)];
    fill.width = view.width;
    fill.height = view.height;
    fill.alpha = AlphaOf(view);
    images[static_cast<size_t>(served)] = &fill;
  }
  const int failed = calls::MasksFromTransparency(host, signature, args, images, pictures);
  if (failed >= 0)
    throw py::value_error(in.names[static_cast<size_t>(failed)] +
                          ": the host cannot hold a mask of its transparency");
  return pictures;
}

// The verdict on the call's masks in the caller's names (a picture's depth
// is its NAME_depth), from the arrays at the depths they will be made at.
// The masks made of a picture's transparency are not among them: they have
// its size, at 32 bits, and so are always applied.
calls::MaskVerdict CheckMasks(const calls::Signature &signature, const CallInput &in) {
  std::vector<calls::Shape> shapes(in.args.size());
  for (size_t i = 0; i < in.args.size(); ++i)
    if (in.args[i].kind == calls::Argument::Picture)
      shapes[i] = {in.pictures[i].width, in.pictures[i].height, in.args[i].bits};
  const calls::Names names{[&](size_t i) { return in.names[i]; },
                           [&](size_t i) { return in.names[i] + "_depth"; }, "",
                           "mask_mismatch=\"keep\" returns what it gives"};
  return calls::CheckMasks(
      signature, in.args, shapes, names,
      in.keepMaskMismatch ? calls::MaskMismatch::Keep : calls::MaskMismatch::Error);
}

Outcome Run(const host::Method &method, const CallInput &in,
            std::vector<std::unique_ptr<ProgressRelay>> &relays) {
  host::Host &host = TheHost();
  const calls::Signature &signature = SignatureFor(host, method);
  Outcome out;
  if (const int32_t rows = StripRows(signature, in)) {
    const std::vector<host::Picture> others = Pictures(host, signature, in, true);
    out.pixels = CallInStrips(host, signature, in, others, rows);
    if (out.pixels) return out;
  }
  std::vector<host::Picture> pictures = Pictures(host, signature, in, false);
  const ArrayView *mainAlpha = nullptr;
  if (signature.mainPicture >= 0 && pictures[static_cast<size_t>(signature.mainPicture)] &&
      in.pictures[static_cast<size_t>(signature.mainPicture)].hasAlpha())
    mainAlpha = &in.pictures[static_cast<size_t>(signature.mainPicture)];
  relays.resize(in.args.size());
  for (size_t i = 0; i < in.args.size(); ++i)
    if (in.args[i].kind == calls::Argument::Progress)
      relays[i] = std::make_unique<ProgressRelay>(in.progress[i]);

  std::vector<host::Object> objects;  // alive until the call returns
  out.result = host.call(
      method.name, calls::ArgumentValues(host, in.args, pictures, objects,
                                         [&relays](size_t param, int32_t value, int32_t total) {
                                           (*relays[param])(value, total);
                                         }));
  objects.clear();
  if (auto *picture = std::get_if<host::Picture>(&out.result)) {
    if (*picture) {
      // The main input's transparency is carried through untouched, as the
      // command carries it to the file it writes; every method keeps the size.
      if (mainAlpha &&
          (picture->width() != mainAlpha->width || picture->height() != mainAlpha->height))
        mainAlpha = nullptr;
      out.pixels = PixelsOf(*picture, mainAlpha);
      *picture = {};
    } else if (method.result == host::Type::Picture) {
      out.reason = calls::NoPictureReason(method, calls::Described(in.args, pictures, in.names));
    }
  }
  return out;
}

// Warns of each line as a warning of the caller's own call: the frames
// between are _methods.call and the method's function.
void Warn(const std::vector<std::string> &lines) {
  for (const std::string &line : lines)
    if (PyErr_WarnEx(gMaskWarning.ptr(), line.c_str(), 3) < 0) throw py::error_already_set();
}

}  // namespace

host::Host &TheHost() {
  if (!gHost) throw std::runtime_error("the tinct host has not been started");
  return *gHost;
}

void Start(const std::string &plugin) {
  if (gHost) return;
  auto host = std::make_unique<host::Host>();
  host->load(plugin);
  gHost = host.release();
}

py::object Call(const host::Method &method, const CallInput &input) {
  const calls::MaskVerdict masks = CheckMasks(SignatureFor(TheHost(), method), input);
  if (!masks.errors.empty()) {
    std::string message;
    for (const std::string &e : masks.errors) message += (message.empty() ? "" : "; ") + e;
    PyErr_SetString(gMaskMismatch.ptr(), message.c_str());
    throw py::error_already_set();
  }
  std::vector<std::unique_ptr<ProgressRelay>> relays;
  Outcome out;
  {
    py::gil_scoped_release release;
    out = Run(method, input, relays);
  }
  for (auto &relay : relays)
    if (relay) relay->raise();
  Warn(masks.warnings);
  if (out.pixels) return ToArray(std::move(*out.pixels));
  if (auto *integer = std::get_if<int32_t>(&out.result)) return py::int_(*integer);
  if (auto *real = std::get_if<double>(&out.result)) return py::float_(*real);
  if (method.result == host::Type::Picture) {
    std::string message = method.name + " returned no picture";
    if (!out.reason.empty()) message += ": " + out.reason;
    py::object error = gNoPicture(message, method.name, out.reason);
    PyErr_SetObject(gNoPicture.ptr(), error.ptr());
    throw py::error_already_set();
  }
  return py::none();
}

}  // namespace tinct::python
