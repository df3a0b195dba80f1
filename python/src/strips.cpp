#include "strips.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>

#include "calls/arguments.h"

namespace tinct::python {
namespace {

// A strip's 32-bit rows, sized to stay in the processor's caches with the
// method's output strip and the array's rows beside them.
constexpr uint64_t kStripBytes = 128 * 1024;

// TINCT_STRIP_ROWS, for tests, as the command takes it: the rows of each
// strip (at least 2), or 0 to call every method whole. Unset, or not a
// count: by the array's width.
int64_t StripRowsFromEnvironment() {
  const char *text = std::getenv("TINCT_STRIP_ROWS");
  if (!text || !*text) return -1;
  char *end = nullptr;
  const long long rows = std::strtoll(text, &end, 10);
  return *end || rows < 0 ? -1 : std::min<long long>(rows, INT32_MAX);
}

int ShiftedPoint(const calls::Signature &s) {
  return s.note && !s.note->strips.shiftedPoint.empty() ? s.find(s.note->strips.shiftedPoint) : -1;
}

bool ServesMain(const calls::Signature &s, size_t param) {
  return s.mainPicture >= 0 && s.params[param].serves == s.mainPicture;
}

// The call's arguments for the strip from row `top`: the point that places
// something on the picture moves up with it.
std::vector<calls::Argument> StripArguments(const calls::Signature &s,
                                            const std::vector<calls::Argument> &given,
                                            int32_t top) {
  std::vector<calls::Argument> args = given;
  if (const int shifted = ShiftedPoint(s); shifted >= 0) {
    calls::Argument &a = args[static_cast<size_t>(shifted)];
    const bool point = a.kind == calls::Argument::Point;
    a.kind = calls::Argument::Point;  // nil is (0, 0)
    a.x = point ? a.x : 0;
    a.y = (point ? a.y : 0) - top;
  }
  return args;
}

}  // namespace

bool CutInStrips(const calls::Signature &signature, size_t param) {
  return static_cast<int>(param) == signature.mainPicture || ServesMain(signature, param);
}

int32_t StripRows(const calls::Signature &s, const CallInput &in) {
  if (!s.note || !s.note->strips.strips || s.mainPicture < 0) return 0;
  const auto main = static_cast<size_t>(s.mainPicture);
  if (in.args[main].kind != calls::Argument::Picture) return 0;
  const ArrayView &view = in.pictures[main];
  for (size_t i = 0; i < in.args.size(); ++i) {
    if (in.args[i].kind == calls::Argument::Progress) return 0;
    const bool mask = ServesMain(s, i) && in.args[i].kind == calls::Argument::Picture;
    if (mask && (in.pictures[i].width != view.width || in.pictures[i].height != view.height))
      return 0;
  }
  const int32_t longest = s.note->strips.longestSide;
  if (view.width > longest || view.height > longest) return 0;
  if (const int shifted = ShiftedPoint(s); shifted >= 0) {
    const calls::Argument &a = in.args[static_cast<size_t>(shifted)];
    if (a.kind == calls::Argument::Point && int64_t{a.y} - (view.height - 1) < INT32_MIN) return 0;
  }
  const int64_t forced = StripRowsFromEnvironment();
  if (forced == 0) return 0;
  const uint64_t perRow = uint64_t{static_cast<uint32_t>(view.width)} * 4;
  const auto rows =
      static_cast<int32_t>(forced > 0 ? std::max<int64_t>(2, forced)
                                      : std::clamp<uint64_t>(kStripBytes / perRow, 2, INT32_MAX));
  return view.height / 2 < rows ? 0 : rows;
}

std::optional<Pixels> CallInStrips(host::Host &host, const calls::Signature &signature,
                                   const CallInput &in, const std::vector<host::Picture> &pictures,
                                   int32_t rows) {
  const auto main = static_cast<size_t>(signature.mainPicture);
  const ArrayView &view = in.pictures[main];
  const int bits = in.args[main].bits;
  std::optional<Pixels> out;
  int depth = 0;        // of the first strip's result, which every strip's must have
  host::Picture strip;  // the array's rows at 32 bits, kept while the strips are as high
  std::vector<host::Picture> passed = pictures;
  for (int32_t top = 0, height = rows; top < view.height; top += height) {
    height = view.height - top <= rows + 1 ? view.height - top : rows;
    if (!strip || strip.height() != height) strip = host.newPicture(view.width, height, 32);
    if (!strip) return std::nullopt;
    FillPicture(strip, view, top);
    passed[main] = bits == 32 ? strip : host.convert(strip, bits);
    if (!passed[main]) return std::nullopt;
    for (size_t i = 0; i < passed.size(); ++i) {
      if (i == main || !CutInStrips(signature, i) || in.args[i].kind != calls::Argument::Picture)
        continue;
      passed[i] = PictureOf(host, in.pictures[i], in.args[i].bits, top, height);
      if (!passed[i]) return std::nullopt;
    }
    std::vector<host::Object> objects;  // alive until the call returns
    const host::Host::Result result = host.call(
        signature.name(), calls::ArgumentValues(host, StripArguments(signature, in.args, top),
                                                passed, objects, [](size_t, int32_t, int32_t) {}));
    const auto *picture = std::get_if<host::Picture>(&result);
    if (!picture || !*picture || picture->width() != view.width || picture->height() != height ||
        (out && picture->depth() != depth))
      return std::nullopt;
    if (!out) {
      depth = picture->depth();
      out = NewPixels(view.height, view.width, depth, view.hasAlpha());
    }
    PutRows(*picture, view.hasAlpha() ? &view : nullptr, top, *out);
  }
  return out;
}

}  // namespace tinct::python
