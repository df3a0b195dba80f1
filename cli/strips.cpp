#include "strips.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include "calls/pictures.h"
#include "method_options.h"
#include "run.h"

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

// Rows [top, top + rows) of `mask` as a picture of their own. A mask
// shorter than the whole picture is made one row shorter than the strip, so
// that the method refuses it on every strip as it would on the whole
// picture; its rows are not looked at then.
host::Picture MaskStrip(host::Host &host, const host::Picture &mask, int32_t top, int32_t rows,
                        int32_t height, const std::string &path) {
  const int32_t made = mask.height() < height ? rows - 1 : rows;
  host::Picture strip = host.newPicture(mask.width(), made, mask.depth());
  if (!strip)
    throw image::ImageError(path + ": the host cannot hold a " + SizeOf(mask.width(), made) +
                            " strip of a mask");
  const int32_t copied = std::clamp(mask.height() - top, 0, made);
  const auto bytes = static_cast<size_t>(std::min(mask.rowBytes(), strip.rowBytes()));
  for (int32_t y = 0; y < copied; ++y) std::memcpy(strip.row(y), mask.row(top + y), bytes);
  return strip;
}

// A mask read a band of rows at a time beside the picture it covers, each
// strip as MaskStrip cuts it from a mask read whole.
class MaskRows {
 public:
  MaskRows(host::Host &host, const Argument &argument, const Globals &globals)
      : host_(host), path_(argument.file), bits_(argument.bits),
        decoder_(
            argument.file,
            {.maxPixels = globals.maxPixels, .failOn = globals.failOn, .toSrgb = globals.toSrgb}) {}

  // Whether it can come in bands as it is read whole (see PlanStrips).
  bool streams(const Globals &globals) const {
    const image::Image &h = decoder_.header();
    return decoder_.banded() && !(globals.toSrgb && !h.icc.empty()) &&
           !(globals.autoOrient && h.orientation != 1);
  }
  const image::Image &header() const { return decoder_.header(); }
  Shape shape() const { return {header().width, header().height, bits_}; }
  double bytes(double rows) const {
    return Bytes(header().width, rows, 32) * 3 + Bytes(header().width, rows, bits_) +
           static_cast<double>(decoder_.workingBytes());
  }
  bool failing() const { return decoder_.failing(); }

  // The strip for the picture's rows [top, top + rows) of `height`.
  host::Picture Strip(int32_t top, int32_t rows, int32_t height, const std::string &name) {
    const host::Picture got = ReadTo(std::min(top + rows, header().height));
    const int32_t made = header().height < height ? rows - 1 : rows;
    host::Picture strip = host_.newPicture(header().width, made, bits_);
    if (!strip)
      throw image::ImageError(name + ": the host cannot hold a " + SizeOf(header().width, made) +
                              " strip of a mask");
    if (got) {
      const auto bytes = static_cast<size_t>(std::min(got.rowBytes(), strip.rowBytes()));
      for (int32_t y = 0; y < std::min(made, got.height()); ++y)
        std::memcpy(strip.row(y), got.row(y), bytes);
    }
    return strip;
  }

  // Reads what the picture did not need, for the decoder's verdict.
  void Finish(Console &console) {
    while (next_ < header().height && !decoder_.exhausted())
      ReadTo(std::min(next_ + 64, header().height));
    image::Image trailer;
    decoder_.Finish(trailer);
    NoteDecoded(console, path_, trailer);
  }

 private:
  // The rows from the last read one to `end`, at the mask's depth; nil when
  // there are none.
  host::Picture ReadTo(int32_t end) {
    if (end <= next_) return {};
    const int32_t rows = end - next_;
    const std::string name = image::InputName(path_);
    image::Image band;
    band.width = header().width;
    band.height = rows;
    host::Picture rgb;
    if (decoder_.outerRows()) {
      rgb = host_.newPicture(band.width, rows, 32);
      if (!rgb) throw image::ImageError(name + ": the host cannot hold a strip of it");
      band.outer = {rgb.row(0), static_cast<size_t>(rgb.rowBytes())};
    }
    decoder_.Read(band);
    next_ = end;
    if (!band.outer) rgb = calls::ToPicture(host_, band, 32);
    host::Picture picture = bits_ == 32 || !rgb ? rgb : host_.convert(rgb, bits_);
    if (!picture) throw image::ImageError(name + ": the host cannot hold a strip of it");
    return picture;
  }

  host::Host &host_;
  std::string path_;
  int bits_;
  image::Decoder decoder_;
  int32_t next_ = 0;  // the first row not read
};

}  // namespace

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
  if (format != image::Format::Png && format != image::Format::Jpeg)
    return wholeFor("TIFF and WebP files are written whole");
  if (h.source != image::Format::Png && h.source != image::Format::Jpeg)
    return wholeFor("TIFF, WebP and GIF files are decoded whole");
  if (globals.toSrgb && !h.icc.empty())
    return wholeFor("--to-srgb converts it through its profile whole");
  if (!decoder.banded())
    return wholeFor("an interlaced PNG comes in passes over the whole picture");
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

int RunStrips(const StripCall &c, image::Decoder &decoder, const StripPlan &plan,
              image::Output &output, image::Format format, MemoryBudget &budget) {
  const Signature &s = c.call.signature;
  const auto main = static_cast<size_t>(s.mainPicture);
  const image::Image &header = decoder.header();
  const std::string &path = c.input;
  const std::string name = image::InputName(path);
  const int32_t width = header.width, height = header.height;
  const int bits = c.call.args[main].bits;

  if (Given(c.globals, "--max-pixels")) decoder.CheckPixels();
  // Decided once, on the whole picture.
  image::Image early;
  early.reducedFrom16Bits = header.reducedFrom16Bits;
  NoteDecoded(c.console, path, early);
  WarnIfTurned(c.call, c.globals, path, header, c.console);
  // The masks not read yet come a band at a time beside the picture where
  // they can, else whole.
  std::vector<host::Picture> shared = c.shared;
  std::vector<std::pair<size_t, std::unique_ptr<MaskRows>>> streamed;
  for (size_t i : c.deferred) {
    auto rows = std::make_unique<MaskRows>(c.host, c.call.args[i], c.globals);
    if (rows->streams(c.globals)) {
      WarnIfTurned(c.call, c.globals, c.call.args[i].file, rows->header(), c.console);
      streamed.emplace_back(i, std::move(rows));
    } else {
      rows.reset();
      shared[i] = c.loadWhole(i);
    }
  }
  std::vector<Shape> shapes = calls::ShapesOf(shared);
  shapes[main] = {width, height, bits};
  for (const auto &[i, rows] : streamed) shapes[i] = rows->shape();
  for (const std::string &w : MaskWarnings(s, c.call.args, shapes))
    c.console.note("tinct: warning: " + c.where + w);
  // The masks that cover the picture come in strips; the other pictures whole.
  std::vector<size_t> masks;
  for (size_t i = 0; i < s.params.size(); ++i)
    if (s.params[i].serves == s.mainPicture && shared[i]) masks.push_back(i);

  const double most = plan.rows + 1;  // rows of the largest strip
  double need = Bytes(width, most, 32) + Bytes(width, most, bits) +
                static_cast<double>(decoder.workingBytes()) +
                // the encoder's rows, and the decoder's where they are not the strip's
                static_cast<double>(width) * 64 +
                (decoder.outerRows() ? 0 : Bytes(width, most, 32) * 2);
  if (bits != 32) need += Bytes(width, most, bits) + width * most * 3;
  for (size_t m : masks) need += Bytes(shared[m].width(), most, shared[m].depth());
  for (const auto &[i, rows] : streamed) need += rows->bytes(most);
  bool fits = false;
  const MemoryBudget::Hold hold = budget.Take(Saturated(need), &fits);
  if (!fits)
    throw image::ImageError(name + ": a " + SizeOf(width, height) + " picture in strips of " +
                            std::to_string(plan.rows) + " rows needs about " +
                            Megabytes(Saturated(need)) + ", more than --max-memory allows (" +
                            Megabytes(budget.available()) + ")");

  // The call's arguments as each strip passes them: progress counts the
  // strips instead, and the point moves with the strip.
  std::vector<Argument> args = c.call.args;
  for (Argument &a : args)
    if (a.kind == Argument::Progress) a.kind = Argument::Nil;
  const int shifted = ShiftedPoint(s);
  image::Image band;
  band.width = width;
  image::Image whole;  // the output's size and metadata, alive until it ends
  const image::WriteOptions options = OutputOptions(c.globals, format, header);
  host::Picture strip;  // the decoded rows at 32 bits, kept while the strips are as high
  bool begun = false, failing = false;
  for (int32_t top = 0; top < height;) {
    const int32_t rows = height - top <= plan.rows + 1 ? height - top : plan.rows;
    const auto tooLarge = [&](int depth) {
      return image::ImageError(name + ": the host cannot hold a " + SizeOf(width, rows) +
                               " strip at " + std::to_string(depth) + " bits");
    };
    if (!strip || strip.height() != rows) {
      strip = c.host.newPicture(width, rows, 32);
      if (!strip) throw tooLarge(32);
    }
    band.height = rows;
    band.outer = decoder.outerRows()
                     ? image::OuterRows{strip.row(0), static_cast<size_t>(strip.rowBytes())}
                     : image::OuterRows{};
    decoder.Read(band);
    // Once the file fails, the rest is only read for the decoder's verdict,
    // and not even that once the decoder has given up on it.
    failing = failing || decoder.failing() ||
              std::any_of(streamed.begin(), streamed.end(),
                          [](const auto &m) { return m.second->failing(); });
    if (failing && decoder.exhausted()) break;
    if (failing) {
      top += rows;
      continue;
    }
    host::Picture picture = !band.outer  ? calls::ToPicture(c.host, band, bits)
                            : bits == 32 ? strip
                                         : c.host.convert(strip, bits);
    if (!picture) throw tooLarge(bits);
    std::vector<host::Picture> pictures = shared;
    pictures[main] = std::move(picture);
    for (size_t m : masks) pictures[m] = MaskStrip(c.host, shared[m], top, rows, height, name);
    for (const auto &[i, mask] : streamed) pictures[i] = mask->Strip(top, rows, height, name);
    if (shifted >= 0) {
      const Argument &given = c.call.args[static_cast<size_t>(shifted)];
      Argument &a = args[static_cast<size_t>(shifted)];
      a.kind = Argument::Point;  // nil is (0, 0)
      a.x = given.kind == Argument::Point ? given.x : 0;
      a.y = (given.kind == Argument::Point ? given.y : 0) - top;
    }
    std::vector<host::Object> objects;
    host::Picture result =
        c.host.callPicture(s.name(), calls::ArgumentValues(c.host, args, pictures, objects, {}));
    if (!result) {
      c.console.error(NoPictureMessage(s, c.call.args, pictures, c.where));
      return kNoPicture;
    }
    pictures.clear();
    if (result.width() != width || result.height() != rows)
      throw image::ImageError(name + ": " + s.name() + " returned a strip of another size");
    image::Image out = calls::ForOutput(result, header, false);
    out.alpha = std::move(band.alpha);
    if (!begun) {
      whole.width = width;
      whole.height = height;
      calls::CarryMetadata(header, whole);
      output.Begin(whole, format, options);
      begun = true;
    }
    output.Rows(out);
    top += rows;
    c.console.report(c.unit, top, height);
  }
  for (const auto &[i, mask] : streamed) mask->Finish(c.console);
  image::Image trailer;
  decoder.Finish(trailer);
  NoteDecoded(c.console, path, trailer);
  // What a PNG had after its pixels goes after the output's, known only now from a stream.
  if (header.source == image::Format::Png) calls::CarryMetadata(trailer, whole);
  for (const std::string &n : output.End())
    c.console.note("tinct: note: " + image::OutputName(c.output) + ": " + n);
  return kWritten;
}

}  // namespace tinct::cli
