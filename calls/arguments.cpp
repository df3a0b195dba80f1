/*
 * Turns the arguments given for a method's signature into the values a host call takes, and
 * settles picture depths and greyness from the same signature. Arguments, pictures, images and
 * names are parallel, indexed by parameter. MasksFromTransparency has to run before
 * ArgumentValues: it stores masks in the picture slots of nil arguments, and ArgumentValues passes
 * such a picture instead of nil.
 */
#include "arguments.h"

#include <algorithm>

#include "pictures.h"

namespace tinct::calls {

// A picture given for any parameter that serves another one makes the answer false, even when the
// method's note says it makes grey.
bool MakesGrey(const Signature &s, const std::vector<Argument> &args) {
  if (!s.note || !s.note->makesGrey) return false;
  for (size_t i = 0; i < args.size(); ++i)
    if (s.params[i].serves >= 0 && args[i].kind == Argument::Picture) return false;
  return true;
}

// The first rule that applies wins: the parameter's own depth, the one-bit restriction, the depth
// for every picture, one-bit pixels, then 32. With every = 24, a one-bit-only parameter still gets
// 1, but own = 24 gives it 24.
int PictureDepth(const Signature &s, size_t param, std::optional<int> own, std::optional<int> every,
                 bool oneBitPixels) {
  const Parameter &p = s.params[param];
  if (own) return *own;
  if (p.oneBitOnly) return 1;
  if (every) return *every;
  const bool servesOneBit = p.serves >= 0 && s.note &&
                            std::find(s.note->maskDepths.begin(), s.note->maskDepths.end(), 1) !=
                                s.note->maskDepths.end();
  if (oneBitPixels && (static_cast<int>(param) == s.mainPicture || servesOneBit)) return 1;
  return 32;
}

// Returns -1 on success, or the index of the served picture whose mask could not be made. It stops
// at that failure, leaving masks made earlier in pictures.
int MasksFromTransparency(host::Host &host, const Signature &s, const std::vector<Argument> &args,
                          const std::vector<const image::Image *> &images,
                          std::vector<host::Picture> &pictures) {
  for (size_t i = 0; i < s.params.size(); ++i) {
    const int served = OverlaidPictureOf(s, i);
    if (served < 0 || args[i].kind != Argument::Nil) continue;
    const auto fill = static_cast<size_t>(served);
    if (!pictures[fill] || !images[fill] || !Transparent(images[fill]->alpha)) continue;
    pictures[i] = MaskFromAlpha(host, *images[fill]);
    if (!pictures[i]) return served;
  }
  return -1;
}

std::vector<host::Value> ArgumentValues(host::Host &host, const std::vector<Argument> &args,
                                        const std::vector<host::Picture> &pictures,
                                        std::vector<host::Object> &objects,
                                        const ProgressSink &onProgress) {
  std::vector<host::Value> values;
  for (size_t i = 0; i < args.size(); ++i) {
    const Argument &a = args[i];
    switch (a.kind) {
      case Argument::Picture: values.emplace_back(pictures[i]); break;
      case Argument::Point:
        objects.push_back(host.newPoint(a.x, a.y));
        values.emplace_back(objects.back());
        break;
      case Argument::Integer: values.emplace_back(a.integer); break;
      case Argument::Double: values.emplace_back(a.real); break;
      case Argument::Progress:
        // The handler holds its own copies of the sink and the argument index, so it can report
        // after this function has returned.
        objects.push_back(host.newProgressHandler(
            [onProgress, i](int32_t value, int32_t total) { onProgress(i, value, total); }));
        values.emplace_back(objects.back());
        break;
      case Argument::Nil:
        if (pictures[i])
          values.emplace_back(pictures[i]);
        else
          values.emplace_back(nullptr);
        break;
    }
  }
  return values;
}

std::vector<ArgumentDescription> Described(const std::vector<Argument> &args,
                                           const std::vector<host::Picture> &pictures,
                                           const std::vector<std::string> &names) {
  std::vector<ArgumentDescription> out(args.size());
  for (size_t i = 0; i < args.size(); ++i) {
    ArgumentDescription &d = out[i];
    d.name = names[i];
    switch (args[i].kind) {
      case Argument::Picture:
        // An empty picture keeps the description's default kind and depth, as a nil argument does
        // below, even one whose slot holds a mask.
        if (pictures[i]) {
          d.kind = ArgumentDescription::Picture;
          d.depth = pictures[i].depth();
        }
        break;
      case Argument::Point: d.kind = ArgumentDescription::Point; break;
      case Argument::Integer:
        d.kind = ArgumentDescription::Integer;
        d.integer = args[i].integer;
        break;
      case Argument::Double:
        d.kind = ArgumentDescription::Double;
        d.real = args[i].real;
        break;
      case Argument::Progress: d.kind = ArgumentDescription::Object; break;
      case Argument::Nil: break;
    }
  }
  return out;
}

}  // namespace tinct::calls
