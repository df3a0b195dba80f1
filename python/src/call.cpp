#include "call.h"

#include <exception>
#include <memory>
#include <optional>

#include "calls/pictures.h"
#include "reasons.h"

namespace tinct::python {

py::handle gNoPicture;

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

// The masks that pictures' transparency stands in for, as the command makes
// them: a mask left nil of a picture laid over the main one, when that
// picture lets anything through.
void MasksFromTransparency(host::Host &host, const calls::Signature &signature,
                           const std::vector<CallArg> &args, const std::vector<std::string> &names,
                           std::vector<host::Picture> &pictures, std::vector<host::Value> &values) {
  for (size_t i = 0; i < args.size(); ++i) {
    const int served = calls::OverlaidPictureOf(signature, i);
    if (served < 0 || !args[i].nil || !pictures[static_cast<size_t>(served)]) continue;
    const ArrayView &view = args[static_cast<size_t>(served)].picture;
    image::Image fill;
    fill.width = view.width;
    fill.height = view.height;
    fill.alpha = AlphaOf(view);
    if (!calls::Transparent(fill.alpha)) continue;
    pictures[i] = calls::MaskFromAlpha(host, fill);
    if (!pictures[i])
      throw py::value_error(names[static_cast<size_t>(served)] +
                            ": the host cannot hold a mask of its transparency");
    values[i] = pictures[i];
  }
}

Outcome Run(const host::Method &method, const std::vector<CallArg> &args,
            const std::vector<std::string> &names, bool fillAlpha,
            std::vector<std::unique_ptr<ProgressRelay>> &relays) {
  host::Host &host = TheHost();
  const calls::Signature signature = calls::SignatureOf(method);
  std::vector<host::Picture> pictures(args.size());
  std::vector<host::Object> objects;  // alive until the call returns
  std::vector<host::Value> values;
  std::vector<uint8_t> mainAlpha;
  for (size_t i = 0; i < args.size(); ++i) {
    const CallArg &a = args[i];
    if (a.nil) {
      values.emplace_back(nullptr);
      continue;
    }
    switch (a.kind) {
      case calls::ParamKind::Picture: {
        pictures[i] = PictureOf(host, a.picture, a.depth);
        if (!pictures[i])
          throw py::value_error(
              names[i] + ": the host cannot hold a " + std::to_string(a.picture.height) + " x " +
              std::to_string(a.picture.width) + " picture at " + std::to_string(a.depth) + " bits");
        if (static_cast<int>(i) == signature.mainPicture) mainAlpha = AlphaOf(a.picture);
        values.emplace_back(pictures[i]);
        break;
      }
      case calls::ParamKind::Point:
        objects.push_back(host.newPoint(a.x, a.y));
        values.emplace_back(objects.back());
        break;
      case calls::ParamKind::Integer: values.emplace_back(a.integer); break;
      case calls::ParamKind::Double: values.emplace_back(a.real); break;
      case calls::ParamKind::Progress: {
        relays.push_back(std::make_unique<ProgressRelay>(a.progress));
        ProgressRelay *relay = relays.back().get();
        objects.push_back(
            host.newProgressHandler([relay](int32_t v, int32_t t) { (*relay)(v, t); }));
        values.emplace_back(objects.back());
        break;
      }
      case calls::ParamKind::Nil: values.emplace_back(nullptr); break;
    }
  }
  if (fillAlpha) MasksFromTransparency(host, signature, args, names, pictures, values);

  Outcome out;
  out.result = host.call(method.name, values);
  objects.clear();
  if (auto *picture = std::get_if<host::Picture>(&out.result)) {
    if (*picture) {
      // The main input's transparency is carried through untouched, as the
      // command carries it to the file it writes; every method keeps the size.
      if (!mainAlpha.empty()) {
        const ArrayView &main = args[static_cast<size_t>(signature.mainPicture)].picture;
        if (picture->width() != main.width || picture->height() != main.height) mainAlpha.clear();
      }
      out.pixels = PixelsOf(*picture, mainAlpha);
      *picture = {};
    } else if (method.result == host::Type::Picture) {
      out.reason = NoPictureReason(signature, names, args, pictures);
    }
  }
  return out;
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

py::object Call(const host::Method &method, const std::vector<CallArg> &args,
                const std::vector<std::string> &names, bool fillAlpha) {
  std::vector<std::unique_ptr<ProgressRelay>> relays;
  Outcome out;
  {
    py::gil_scoped_release release;
    out = Run(method, args, names, fillAlpha, relays);
  }
  for (auto &relay : relays) relay->raise();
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
