// The module's face to JavaScript: one host with the plug-in linked in, the
// methods described from the host's registry and the method rules of
// calls/, and a call that takes pictures as RGBA bytes in the module's
// memory. The JavaScript side checks the arguments' types, names them and
// turns the outcome into values and exceptions; what a call passes and why
// it gave nil are decided here by the same code as the command's.
#include <emscripten/bind.h>
#include <emscripten/em_js.h>
#include <emscripten/emscripten.h>
#include <emscripten/val.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "calls/arguments.h"
#include "calls/mask_checks.h"
#include "calls/pictures.h"
#include "calls/reasons.h"
#include "calls/signature.h"
#include "json.h"
#include "rgba.h"

extern "C" void REALPluginMain(REALResolver resolver);

// A main picture whose rows stay in JavaScript's memory goes through the
// method a band at a time in one call (Session::CallInRows), and these
// copy each band in and its result out (bands.js, `BandCopies`): a band
// costs an import, not a call from JavaScript whose arguments are passed
// and checked anew, so bands small enough to stay in a core's own cache
// cost little more than their copies. False when a copy failed: the
// exception is kept for after the call, as it must not unwind through the
// module's frames (which would leave the host lending a band's rows).
EM_JS(bool, CopyBandIn, (int32_t top, int32_t rows, uint8_t *to),
      { return Module.tinctBands.copyIn(top, rows, to); });
EM_JS(bool, CopyBandOut, (int32_t top, int32_t rows, const uint8_t *from),
      { return Module.tinctBands.copyOut(top, rows, from); });

namespace tinct::wasm {
namespace {

using emscripten::val;

// A picture handed over by JavaScript: RGBA rows, or one byte a pixel
// (non-zero black) for a one-bit mask given as booleans.
struct PixelsIn {
  uint8_t *data = nullptr;
  int32_t width = 0, height = 0;
  bool oneBit = false;
};

PixelsIn PixelsFrom(const val &v) {
  PixelsIn p;
  p.data = reinterpret_cast<uint8_t *>(v["ptr"].as<uintptr_t>());
  p.width = v["width"].as<int32_t>();
  p.height = v["height"].as<int32_t>();
  p.oneBit = v["oneBit"].as<bool>();
  return p;
}

// A 32-bit host pixel is [no colour, R, G, B], so RGBA bytes seen from one
// byte before their start are host pixels: each one's byte 0 is the previous
// pixel's alpha (the first's, the byte before the bytes), which no method
// reads as colour or writes. A picture over them needs no conversion.
host::Picture PictureOver(host::Host &host, uint8_t *rgba, int32_t width, int32_t height) {
  return host.newPicture(width, height, 32, {.rowBytes = 4 * width, .pixels = rgba - 1});
}

// A host picture of `depth` made as the command makes one from a decoded
// file: filled at 32 bits, then redrawn by the host's drawing rules. At 32
// bits that is the RGBA bytes themselves.
host::Picture PictureOf(host::Host &host, const PixelsIn &in, int depth) {
  if (!in.oneBit && depth == 32) return PictureOver(host, in.data, in.width, in.height);
  const size_t width = static_cast<size_t>(in.width);
  if (in.oneBit && depth == 1) {
    // Booleans made at one bit are packed straight into the picture: the
    // bits the host draws from them in black and white.
    host::Picture bits = host.newPicture(in.width, in.height, 1);
    if (!bits) return {};
    for (int32_t y = 0; y < in.height; ++y)
      calls::BoolsToOneBitRow(in.data + static_cast<size_t>(y) * width, bits.row(y), width);
    return bits;
  }
  host::Picture picture = host.newPicture(in.width, in.height, 32);
  if (!picture) return {};
  for (int32_t y = 0; y < in.height; ++y) {
    uint8_t *out = picture.row(y);
    if (in.oneBit) {
      const uint8_t *row = in.data + static_cast<size_t>(y) * width;
      for (size_t x = 0; x < width; ++x)
        out[4 * x + 1] = out[4 * x + 2] = out[4 * x + 3] = row[x] ? 0 : 255;
    } else {
      RgbaToHostRow(in.data + static_cast<size_t>(y) * width * 4, out, width);
    }
  }
  return depth == 32 ? picture : host.convert(picture, depth);
}

std::vector<uint8_t> AlphaOf(const PixelsIn &in) {
  if (in.oneBit) return {};
  const size_t count = static_cast<size_t>(in.width) * static_cast<size_t>(in.height);
  std::vector<uint8_t> alpha(count);
  bool opaque = true;
  for (size_t i = 0; i < count; ++i) opaque &= (alpha[i] = in.data[4 * i + 3]) == 255;
  if (opaque) alpha.clear();
  return alpha;
}

// `count` RGBA pixels of `from`'s alpha and no colour into `to`: what a new
// host picture over `to` holds (its colour bytes zero, as the host makes
// them, for a method that returns one it has not drawn), with the alpha
// that a result carries. On words, so that the compiler keeps it in vector
// lanes (four vectors a step in its WebAssembly).
void AlphaOnly(const uint8_t *from, uint8_t *to, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    uint32_t in;
    std::memcpy(&in, from + 4 * i, 4);
    in &= 0xFF000000u;
    std::memcpy(to + 4 * i, &in, 4);
  }
}

// Writes a result's colour into RGBA rows whose alpha is kept: the main
// input's transparency goes through untouched, as the command carries it to
// the file it writes.
void WriteColour(const host::Picture &picture, uint8_t *rgba) {
  const size_t width = static_cast<size_t>(picture.width());
  if (picture.depth() == 32) {
    for (int32_t y = 0; y < picture.height(); ++y)
      HostRowToRgb(picture.row(y), rgba + static_cast<size_t>(y) * width * 4, width);
    return;
  }
  const image::Image image = calls::FromPicture(picture);
  const size_t count = width * static_cast<size_t>(picture.height());
  const uint8_t *in = image.pixels.data();
  for (size_t i = 0; i < count; ++i, rgba += 4) {
    if (image.channels == 1) {
      rgba[0] = rgba[1] = rgba[2] = in[i];
    } else {
      std::memcpy(rgba, in + 3 * i, 3);
    }
  }
}

class Session {
 public:
  Session() { REALPluginMain(host::Host::resolver()); }

  std::string describe() const { return DescribeMethods(host_); }

  // The nth next picture the plug-in asks the host for is nil: for the
  // tests of a method that fails in the middle of a call made in bands.
  void failNewPicture(int nth) { host_.failNewPicture(nth); }

  // `args`: one entry per parameter, null for nil, else {kind, ...} as
  // index.js makes them; `options`: {every, fillAlpha, names, depthNames,
  // keepMaskMismatch, keepNaming, into, mainInCache, outside,
  // intoOutside}, names and depthNames how the caller names each parameter
  // and its depth setting, keepNaming how it asks to keep a mask the method
  // will not apply, into where a result of the main picture's size goes,
  // mainInCache whether the caller has just copied the main picture there
  // (a band of an ordinary one). `outside`, when a number, is the height
  // of a main picture whose rows are in JavaScript's memory: the main
  // picture given is the buffer of its first band, each band is copied
  // there in turn (CopyBandIn), and its result out of `into` when
  // intoOutside (CopyBandOut), else into the rows of `into`.
  val call(const std::string &name, const val &args, const val &options) {
    try {
      return Call(name, args, options);
    } catch (const std::exception &e) {
      val out = val::object();
      out.set("kind", "error");
      out.set("message", std::string(e.what()));
      return out;
    }
  }

 private:
  val Call(const std::string &name, const val &args, const val &options) {
    const host::Method *method = host_.findMethod(name);
    if (!method) throw host::Error("no method " + name + " is registered");
    const calls::Signature s = calls::SignatureOf(*method);
    const size_t n = s.params.size();
    const std::optional<int> every =
        options["every"].isNumber() ? std::optional(options["every"].as<int>()) : std::nullopt;
    std::vector<std::string> names(n), depthNames(n);
    for (size_t i = 0; i < n; ++i) {
      names[i] = options["names"][i].as<std::string>();
      depthNames[i] = options["depthNames"][i].as<std::string>();
    }

    std::vector<calls::Argument> in(n);
    std::vector<PixelsIn> pixels(n);
    std::vector<val> progress(n, val::null());
    for (size_t i = 0; i < n; ++i) Take(s, i, args[i], every, in[i], pixels[i], progress[i]);

    std::vector<host::Picture> pictures(n);
    for (size_t i = 0; i < n; ++i) {
      if (in[i].kind != calls::Argument::Picture) continue;
      pictures[i] = PictureOf(host_, pixels[i], in[i].bits);
      if (!pictures[i])
        throw host::Error(names[i] + ": the host cannot hold a " + std::to_string(pixels[i].width) +
                          "x" + std::to_string(pixels[i].height) + " picture at " +
                          std::to_string(in[i].bits) + " bits");
    }
    if (options["fillAlpha"].as<bool>()) FillMasks(s, in, pixels, names, pictures);

    val out = val::object();
    // A mask the method will not apply fails the call before it is made,
    // unless the caller asks for the method's result anyway, with a warning.
    const calls::Names maskNames{[&](size_t i) { return names[i]; },
                                 [&](size_t i) { return depthNames[i]; }, "",
                                 options["keepNaming"].as<std::string>()};
    const calls::MaskVerdict masks = calls::CheckMasks(s, in, calls::ShapesOf(pictures), maskNames,
                                                       options["keepMaskMismatch"].as<bool>()
                                                           ? calls::MaskMismatch::Keep
                                                           : calls::MaskMismatch::Error);
    if (!masks.errors.empty()) {
      val reasons = val::array();
      for (const std::string &line : masks.errors) reasons.call<void>("push", line);
      out.set("kind", "mask");
      out.set("reasons", reasons);
      return out;
    }
    val warnings = val::array();
    for (const std::string &line : masks.warnings) warnings.call<void>("push", line);
    out.set("warnings", warnings);

    uint8_t *target = TargetOf(options["into"]);
    if (options["outside"].isNumber())
      return CallOutside(*method, s, in, pixels, pictures, target, options, out);
    if (target && s.mainPicture >= 0) {
      const PixelsIn &main = pixels[static_cast<size_t>(s.mainPicture)];
      const Walk walk{.rows = CachedRows(main.width),
                      .height = main.height,
                      .mainInCache = options["mainInCache"].as<bool>()};
      if (GoesInRows(s, in, pixels, walk.height, walk.rows) &&
          CallInRows(*method, s, in, pictures, target, walk, out))
        return out;
    }
    const Lending lending(host_, s, pixels, target);
    std::vector<host::Object> objects;
    const auto values = calls::ArgumentValues(
        host_, in, pictures, objects,
        [&progress](size_t param, int32_t value, int32_t total) { progress[param](value, total); });
    host::Host::Result result = host_.call(method->name, values);
    objects.clear();
    if (auto *integer = std::get_if<int32_t>(&result)) {
      out.set("kind", "integer");
      out.set("value", *integer);
    } else if (auto *real = std::get_if<double>(&result)) {
      out.set("kind", "double");
      out.set("value", *real);
    } else if (auto *picture = std::get_if<host::Picture>(&result); picture && *picture) {
      Deliver(s, pixels, *picture, target, out);
    } else if (method->result == host::Type::Picture) {
      out.set("kind", "nil");
      out.set("reason", calls::NoPictureReason(*method, calls::Described(in, pictures, names)));
    } else {
      out.set("kind", "none");
    }
    return out;
  }

  static void Take(const calls::Signature &s, size_t i, const val &v, std::optional<int> every,
                   calls::Argument &a, PixelsIn &pixels, val &progress) {
    if (v.isNull() || v.isUndefined()) return;
    const std::string kind = v["kind"].as<std::string>();
    if (kind == "picture") {
      pixels = PixelsFrom(v);
      a.kind = calls::Argument::Picture;
      a.bits = calls::PictureDepth(
          s, i, v["bits"].isNumber() ? std::optional(v["bits"].as<int>()) : std::nullopt, every,
          pixels.oneBit);
    } else if (kind == "point") {
      a.kind = calls::Argument::Point;
      a.x = v["x"].as<int32_t>();
      a.y = v["y"].as<int32_t>();
    } else if (kind == "integer") {
      a.kind = calls::Argument::Integer;
      a.integer = v["value"].as<int32_t>();
    } else if (kind == "double") {
      a.kind = calls::Argument::Double;
      a.real = v["value"].as<double>();
    } else if (kind == "progress") {
      a.kind = calls::Argument::Progress;
      progress = v["fn"];
    }
  }

  // The masks a picture's transparency stands in for (Blend's fill mask
  // left out), as the command makes them without --fill-alpha ignore.
  void FillMasks(const calls::Signature &s, const std::vector<calls::Argument> &in,
                 const std::vector<PixelsIn> &pixels, const std::vector<std::string> &names,
                 std::vector<host::Picture> &pictures) {
    const size_t n = in.size();
    std::vector<image::Image> alphas(n);
    std::vector<const image::Image *> images(n, nullptr);
    for (size_t i = 0; i < n; ++i) {
      const int served = calls::OverlaidPictureOf(s, i);
      if (served < 0 || !pictures[static_cast<size_t>(served)]) continue;
      const PixelsIn &fill = pixels[static_cast<size_t>(served)];
      image::Image &image = alphas[static_cast<size_t>(served)];
      image.width = fill.width;
      image.height = fill.height;
      image.alpha = AlphaOf(fill);
      images[static_cast<size_t>(served)] = &image;
    }
    const int failed = calls::MasksFromTransparency(host_, s, in, images, pictures);
    if (failed >= 0)
      throw host::Error(names[static_cast<size_t>(failed)] +
                        ": the host cannot hold a mask of its transparency");
  }

  // Where a picture result of the main picture's size goes: `into`, RGBA
  // bytes in the module's memory that JavaScript owns, with a byte before
  // them for the host's view of them (see PictureOver); null for none.
  static uint8_t *TargetOf(const val &into) {
    return into.isNumber() ? reinterpret_cast<uint8_t *>(into.as<uintptr_t>()) : nullptr;
  }

  // Rows of the main picture that CallInRows takes at a time: with the
  // target's, they stay in a core's own cache (1 MB on the machines
  // measured) from the method's pass over them to the alpha's.
  static int32_t CachedRows(int32_t width) {
    constexpr int32_t kBytes = 256 * 1024;
    return std::max<int32_t>(1, kBytes / (4 * width));
  }

  // Whether a call may go through the method `rows` at a time: its only
  // picture is the main one, RGBA at 32 bits and `height` rows, more than
  // `rows`; it reports no progress and places nothing with a Point; and
  // the method rules let its rows go apart, as a band's (see bands.js).
  static bool GoesInRows(const calls::Signature &s, const std::vector<calls::Argument> &in,
                         const std::vector<PixelsIn> &pixels, int32_t height, int32_t rows) {
    if (s.mainPicture < 0 || !s.note || !s.note->strips.strips) return false;
    const size_t m = static_cast<size_t>(s.mainPicture);
    const PixelsIn &main = pixels[m];
    if (main.oneBit || !main.data || in[m].bits != 32 || rows < 1) return false;
    const int32_t longest = s.note->strips.longestSide;
    if (main.width > longest || height > longest) return false;
    if (height <= rows) return false;
    for (size_t i = 0; i < in.size(); ++i) {
      const auto kind = in[i].kind;
      if (i != m && (kind == calls::Argument::Picture || kind == calls::Argument::Progress ||
                     kind == calls::Argument::Point))
        return false;
    }
    return true;
  }

  // How CallInRows walks the main picture: `rows` at a time of `height`.
  // `outside`: its rows are in JavaScript's memory and each band is copied
  // into the main picture's buffer before the method; `targetOutside`: the
  // result's too, each band's copied out of `target` after it.
  struct Walk {
    int32_t rows = 0, height = 0;
    bool mainInCache = false, outside = false, targetOutside = false;
  };

  // A call on a main picture in JavaScript's memory (`outside` rows, of
  // which pixels[main] is the first band's buffer) through CallInRows. One
  // that cannot go through the rows, or whose result is not the rows lent
  // (a method that gives its source back, a nil), comes back "unbanded":
  // the caller then makes it in bands of its own, each a call, which
  // deliver such a result and find a nil as the whole call would.
  val CallOutside(const host::Method &method, const calls::Signature &s,
                  const std::vector<calls::Argument> &in, const std::vector<PixelsIn> &pixels,
                  const std::vector<host::Picture> &pictures, uint8_t *target, const val &options,
                  val &out) {
    const Walk walk{
        .rows = s.mainPicture < 0 ? 0 : pixels[static_cast<size_t>(s.mainPicture)].height,
        .height = options["outside"].as<int32_t>(),
        .mainInCache = true,
        .outside = true,
        .targetOutside = options["intoOutside"].as<bool>()};
    if (!target || !GoesInRows(s, in, pixels, walk.height, walk.rows) ||
        !CallInRows(method, s, in, pictures, target, walk, out))
      out.set("kind", "unbanded");
    return out;
  }

  // The call made a band of the main picture at a time, each band's result
  // lent its rows of `target` (or all of `target`, which then holds one
  // band), so that the main picture's alpha goes into them while they are
  // in cache: before the method when the main picture is there (just
  // copied in, `mainInCache`), else after it, once the method has brought
  // the rows in; over the whole picture it was a pass of its own through
  // main memory, as long as an invert's. The method draws every pixel of
  // its result here, having no mask to decline. False, with nothing
  // delivered, when a band's result is not its rows of the target (a nil
  // among them): the call is then made whole.
  bool CallInRows(const host::Method &method, const calls::Signature &s,
                  const std::vector<calls::Argument> &in, std::vector<host::Picture> pictures,
                  uint8_t *target, const Walk &walk, val &out) {
    const size_t m = static_cast<size_t>(s.mainPicture);
    const int32_t width = pictures[m].width();
    uint8_t *main = pictures[m].row(0) + 1;
    const size_t rowBytes = 4 * static_cast<size_t>(width);
    struct Disarm {
      host::Host &host;
      ~Disarm() { host.lendNewPicture({}); }
    } disarm{host_};
    for (int32_t top = 0; top < walk.height; top += walk.rows) {
      const int32_t band = std::min(walk.rows, walk.height - top);
      const size_t offset = static_cast<size_t>(top) * rowBytes;
      const size_t count = static_cast<size_t>(band) * static_cast<size_t>(width);
      uint8_t *from = walk.outside ? main : main + offset;
      uint8_t *to = walk.targetOutside ? target : target + offset;
      if (walk.outside && !CopyBandIn(top, band, from)) return false;
      pictures[m] = PictureOver(host_, from, width, band);
      if (walk.mainInCache) AlphaOnly(from, to, count);
      host_.lendNewPicture({to - 1, width, band, 32, 4 * width});
      std::vector<host::Object> objects;
      const auto values =
          calls::ArgumentValues(host_, in, pictures, objects, [](size_t, int32_t, int32_t) {});
      const host::Host::Result result = host_.call(method, values);
      const auto *picture = std::get_if<host::Picture>(&result);
      if (!picture || !*picture || picture->row(0) != to - 1) return false;
      if (!walk.mainInCache) CarryAlpha(from, to, count);
      if (walk.targetOutside && !CopyBandOut(top, band, to)) return false;
    }
    out.set("kind", "picture");
    out.set("ptr", reinterpret_cast<uintptr_t>(target));
    out.set("owned", false);
    out.set("width", width);
    out.set("height", walk.height);
    out.set("depth", 32);
    return true;
  }

  // While a call runs, the result of the main picture's size at 32 bits is
  // lent the target's bytes, so the method writes its colour there and no
  // conversion is needed; disarmed at the end of the call, whether taken
  // or not. The target holds the main picture's alpha from the start: no
  // method writes byte 0 of a 32-bit pixel, where each alpha byte is seen
  // (the tests compare every method's RGBA with the command's).
  class Lending {
   public:
    Lending(host::Host &host, const calls::Signature &s, const std::vector<PixelsIn> &pixels,
            uint8_t *target)
        : host_(host) {
      if (!target || s.mainPicture < 0) return;
      const PixelsIn &main = pixels[static_cast<size_t>(s.mainPicture)];
      if (main.oneBit || !main.data) return;
      AlphaOnly(main.data, target,
                static_cast<size_t>(main.width) * static_cast<size_t>(main.height));
      host_.lendNewPicture({target - 1, main.width, main.height, 32, 4 * main.width});
    }
    ~Lending() { host_.lendNewPicture({}); }
    Lending(const Lending &) = delete;
    Lending &operator=(const Lending &) = delete;

   private:
    host::Host &host_;
  };

  // A picture result as RGBA in `target` when it has the main picture's
  // size, with the main picture's alpha that Lending put there (as the
  // command carries it to the file it writes); else in new opaque bytes,
  // `owned`, with a byte before them as JavaScript's own targets have.
  static void Deliver(const calls::Signature &s, const std::vector<PixelsIn> &pixels,
                      const host::Picture &picture, uint8_t *target, val &out) {
    const int32_t width = picture.width(), height = picture.height();
    const PixelsIn *main = s.mainPicture >= 0 ? &pixels[static_cast<size_t>(s.mainPicture)]
                                              : nullptr;
    const bool mainSize = main && main->data && !main->oneBit && main->width == width &&
                          main->height == height;
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    uint8_t *rgba = target;
    if (!mainSize || !target) {
      rgba = static_cast<uint8_t *>(std::malloc(count * 4 + 1));
      if (!rgba) throw host::Error("no memory for the result");
      ++rgba;
      std::memset(rgba, 255, count * 4);
    }
    // A result in the lent bytes has its colour there already.
    if (picture.row(0) != rgba - 1) WriteColour(picture, rgba);
    out.set("kind", "picture");
    out.set("ptr", reinterpret_cast<uintptr_t>(rgba));
    out.set("owned", rgba != target);
    out.set("width", width);
    out.set("height", height);
    out.set("depth", picture.depth());
  }

  host::Host host_;
};

}  // namespace
}  // namespace tinct::wasm

EMSCRIPTEN_BINDINGS(tinct) {
  emscripten::class_<tinct::wasm::Session>("Session")
      .constructor<>()
      .function("describe", &tinct::wasm::Session::describe)
      .function("failNewPicture", &tinct::wasm::Session::failNewPicture)
      .function("call", &tinct::wasm::Session::call);
}
