#include "strips.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "calls/pictures.h"
#include "method_options.h"

namespace tinct::cli {
namespace {

// A strip's colour rows, sized to stay in the processor's caches with the
// method's output strip beside them.
constexpr uint64_t kStripBytes = 256 * 1024;

// TINCT_STRIP_ROWS, for tests: the rows of each strip (at least 2), or 0 to
// process every picture whole. Unset, or not a count: by the picture's width.
std::optional<int32_t> StripRowsFromEnvironment() {
  const char *text = std::getenv("TINCT_STRIP_ROWS");
  if (!text || !*text) return std::nullopt;
  char *end = nullptr;
  const long rows = std::strtol(text, &end, 10);
  if (*end || rows < 0) return std::nullopt;
  return static_cast<int32_t>(std::min<long>(rows, INT32_MAX));
}

}  // namespace

int ShiftedPoint(const Signature &s) {
  return s.note && !s.note->strips.shiftedPoint.empty() ? s.find(s.note->strips.shiftedPoint) : -1;
}

std::string SizeOf(int32_t width, int32_t height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

// Estimates add in floating point: a hostile header's sides multiply past 64 bits.
uint64_t Saturated(double bytes) {
  return bytes >= 18446744073709551615.0 ? UINT64_MAX : static_cast<uint64_t>(bytes);
}

double Bytes(int32_t width, double rows, int depth) {
  return static_cast<double>(calls::PictureBytes(width, 1, depth)) * rows;
}

StripPlan PlanStrips(const Call &call, const Globals &globals, const image::Decoder &decoder,
                     image::Format format, bool whole) {
  const Signature &s = call.signature;
  const image::Image &h = decoder.header();
  const std::optional<int32_t> forced = StripRowsFromEnvironment();
  const auto wholeFor = [](std::string why) { return StripPlan{0, std::move(why)}; };
  if (whole) return wholeFor("its result is kept");
  if (forced && *forced == 0) return wholeFor("TINCT_STRIP_ROWS is 0");
  if (!globals.progressLog.empty())
    return wholeFor("--progress-log records the method's own calls");
  if (!s.note || !s.note->strips.strips) return wholeFor(s.name() + " is called on whole pictures");
  if (format == image::Format::Webp) return wholeFor("WebP files are encoded whole");
  if (globals.toSrgb && !h.icc.empty())
    return wholeFor("--to-srgb converts it through its profile whole");
  if (!decoder.banded()) return wholeFor(decoder.whole());
  if (globals.autoOrient && !decoder.trailerKnown())
    return wholeFor("--auto-orient needs the EXIF data a stream may give after its pixels");
  if (globals.autoOrient && h.orientation != 1)
    return wholeFor("--auto-orient turns it upright whole");
  // Known only once every row is: whether the result has colour anywhere.
  if (h.channels == 1)
    return wholeFor("a grey picture's result is written grey where no pixel has colour");
  const int32_t longest = s.note->strips.longestSide;
  if (h.width > longest || h.height > longest)
    return wholeFor(s.name() + " needs the whole picture when a side is longer than " +
                    std::to_string(longest) + " pixels");
  // The point moves up by each strip's first row: it must not wrap.
  if (const int shifted = ShiftedPoint(s); shifted >= 0) {
    const Argument &a = call.args[static_cast<size_t>(shifted)];
    if (a.kind == Argument::Point && int64_t{a.y} - (h.height - 1) < INT32_MIN)
      return wholeFor(OptionOf(s.params[static_cast<size_t>(shifted)].name) +
                      " lies too far above it");
  }
  const uint64_t perRow = uint64_t{static_cast<uint32_t>(h.width)} * 4;
  const int32_t rows =
      forced ? std::max(2, *forced)
             : static_cast<int32_t>(std::clamp<uint64_t>(kStripBytes / perRow, 2, INT32_MAX));
  if (h.height / 2 < rows) return wholeFor("it fits in one strip");
  return {rows, ""};
}

void NotePlan(Console &console, const std::string &input, const StripPlan &plan) {
  if (!StripRowsFromEnvironment()) return;
  console.note("tinct: note: " + image::InputName(input) + ": " +
               (plan.rows ? "in strips of " + std::to_string(plan.rows) + " rows"
                          : "processed whole: " + plan.whole));
}

uint64_t WholeBytes(const image::Decoder &decoder, int bits) {
  const image::Image &h = decoder.header();
  const double pixels = static_cast<double>(h.width) * h.height;
  double bytes = Bytes(h.width, h.height, 32) + static_cast<double>(decoder.workingBytes());
  // Decoded beside the picture first, unless straight into its rows; the
  // transparency waits for the writer.
  if (!decoder.outerRows()) bytes += pixels * h.channels;
  if (decoder.alpha()) bytes += pixels;
  // The picture at its depth, the result, and the result's colours to write
  // where they are not its own rows.
  if (bits != 32) bytes += Bytes(h.width, h.height, bits) + pixels * 3;
  bytes += Bytes(h.width, h.height, bits);
  return Saturated(bytes);
}

}  // namespace tinct::cli
