#include "strips.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <thread>

#include <sched.h>

#include "calls/arguments.h"
#include "copied_rows.h"
#include "wrapped_rows.h"

namespace tinct::python {
namespace {

// A strip's 32-bit rows, sized to stay in the processor's caches with the
// method's output strip and the array's rows beside them. A call on several
// threads takes strips four times as large, which still stay in each
// processor's own cache: every strip is a call of the host's, and the
// threads' calls of small strips queued on the host's locks (a 4096 x 4096
// RGBA call on 8 threads 3.3 to 3.8 ms in strips of 128 KB, 1.6 to 2.2 in
// strips of 512 KB; on one thread the same either way).
constexpr uint64_t kStripBytes = 128 * 1024;
constexpr uint64_t kThreadedStripBytes = 4 * kStripBytes;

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

// Large arrays go on several threads, each taking whole strips as it comes
// free, each strip still one call on the thread that makes it. Below this
// many bytes a thread's start costs more than it saves.
constexpr uint64_t kBytesPerThread = uint64_t{4} << 20;

// TINCT_THREADS: the most threads a call goes on (1: only the caller's);
// by default the processors this process may run on, at most 8, beyond
// which the memory's bandwidth is shared out rather than grown.
unsigned ThreadLimit() {
  if (const char *text = std::getenv("TINCT_THREADS"); text && *text) {
    char *end = nullptr;
    const long n = std::strtol(text, &end, 10);
    if (!*end && n >= 1) return static_cast<unsigned>(std::min<long>(n, 256));
  }
  cpu_set_t set;
  CPU_ZERO(&set);
  const int cpus = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
  return static_cast<unsigned>(std::clamp(cpus, 1, 8));
}

// The bytes of the call's main picture at 32 bits, by which it goes on
// threads.
uint64_t CallBytes(const ArrayView &view) {
  return uint64_t{static_cast<uint32_t>(view.width)} * 4 * static_cast<uint64_t>(view.height);
}

size_t Bands(const ArrayView &view) {
  return std::min<uint64_t>(ThreadLimit(),
                            std::max<uint64_t>(1, CallBytes(view) / kBytesPerThread));
}

// The most bytes of a strip over the arrays' memory: well below what the
// host makes a picture of, however few threads a huge array goes on.
constexpr int64_t kWrappedStripBytes = int64_t{256} << 20;

// Rows of the strips a call over the arrays' memory goes in: on one thread
// the whole array where it is not too large, on several a few strips a
// thread, which the threads take as they come free.
int32_t BandRows(const ArrayView &view) {
  const auto bands = static_cast<int64_t>(Bands(view));
  const int64_t strips = bands > 1 ? 4 * bands : 1;
  const int64_t most = std::max<int64_t>(1, kWrappedStripBytes / (3 * int64_t{view.width}));
  return static_cast<int32_t>(std::min((view.height + strips - 1) / strips, most));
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
  const RowPath path = PathOf(s, in);
  // Over the arrays' memory nothing is copied that would have to stay in
  // the caches: a strip is a thread's whole band.
  if (path == RowPath::Wrapped && forced < 0) return BandRows(view);
  const uint64_t perRow = uint64_t{static_cast<uint32_t>(view.width)} * 4;
  const uint64_t stripBytes = Bands(view) > 1 ? kThreadedStripBytes : kStripBytes;
  const auto rows =
      static_cast<int32_t>(forced > 0 ? std::max<int64_t>(2, forced)
                                      : std::clamp<uint64_t>(stripBytes / perRow, 2, INT32_MAX));
  // A picture of a strip or two goes whole, at 24 bits where it may.
  if (view.height / 2 < rows) return path != RowPath::Converted ? view.height : 0;
  return rows;
}

namespace {

// The strips of one call, each from its first row: `rows` rows, the last
// one of up to `rows + 1`.
std::vector<int32_t> StripTops(int32_t height, int32_t rows) {
  std::vector<int32_t> tops;
  for (int32_t top = 0; top < height; top += height - top <= rows + 1 ? height - top : rows)
    tops.push_back(top);
  tops.push_back(height);
  return tops;
}

class StripCalls {
 public:
  StripCalls(host::Host &host, const calls::Signature &signature, const CallInput &in,
             const std::vector<host::Picture> &pictures)
      : host_(host), s_(signature), in_(in), pictures_(pictures),
        main_(static_cast<size_t>(signature.mainPicture)), view_(in.pictures[main_]),
        path_(PathOf(signature, in)) {}

  // The depth of every strip's result where it is known before the first.
  int KnownDepth() const { return path_ == RowPath::Converted ? 0 : 24; }
  Pixels NewResult(int depth) const {
    return NewPixels(view_.height, view_.width, depth, view_.hasAlpha(), path_ == RowPath::Wrapped);
  }

  // Calls the strips of `tops` that `next` hands out, until it hands out
  // `last` or more; false when one's result is nil, not of its strip's size,
  // or of another depth than `depth` (0: the first strip's, which then
  // allocates `out`). A failure ends the handing out for every thread.
  bool Run(const std::vector<int32_t> &tops, std::atomic<size_t> &next, size_t last, int &depth,
           std::optional<Pixels> &out) const {
    host::Picture strip;  // the array's rows at 32 bits, kept while the strips are as high
    std::vector<host::Picture> passed = pictures_;
    for (size_t k; (k = next.fetch_add(1)) < last;) {
      const int32_t top = tops[k], height = tops[k + 1] - top;
      const bool done = path_ == RowPath::Converted
                            ? Converted(top, height, strip, passed, depth, out)
                            : At24Bits(top, height, passed, *out);
      if (!done) {
        next.store(last);
        return false;
      }
    }
    return true;
  }

 private:
  // The strip's result, if it is a picture of `width` x `height` (and of
  // `depth`, unless 0); else null.
  const host::Picture *Result(int32_t top, const std::vector<host::Picture> &passed, int32_t width,
                              int32_t height, int depth, host::Host::Result &result) const {
    std::vector<host::Object> objects;  // alive until the call returns
    result = host_.call(
        s_.name(), calls::ArgumentValues(host_, StripArguments(s_, in_.args, top), passed, objects,
                                         [](size_t, int32_t, int32_t) {}));
    const auto *picture = std::get_if<host::Picture>(&result);
    if (!picture || !*picture || picture->width() != width || picture->height() != height ||
        (depth && picture->depth() != depth))
      return nullptr;
    return picture;
  }

  bool Converted(int32_t top, int32_t height, host::Picture &strip,
                 std::vector<host::Picture> &passed, int &depth, std::optional<Pixels> &out) const {
    if (!strip || strip.height() != height) strip = host_.newPicture(view_.width, height, 32);
    if (!strip) return false;
    FillPicture(strip, view_, top);
    const int bits = in_.args[main_].bits;
    passed[main_] = bits == 32 ? strip : host_.convert(strip, bits);
    if (!passed[main_] || !PassMasks(top, height, passed)) return false;
    host::Host::Result result;
    const host::Picture *picture = Result(top, passed, view_.width, height, depth, result);
    if (!picture) return false;
    if (!depth) {
      depth = picture->depth();
      out = NewResult(depth);
    }
    PutRows(*picture, view_.hasAlpha() ? &view_ : nullptr, top, *out);
    return true;
  }

  // A strip at 24 bits, copied or over the arrays' memory (see
  // copied_rows.h).
  bool At24Bits(int32_t top, int32_t height, std::vector<host::Picture> &passed,
                Pixels &out) const {
    if (path_ == RowPath::Copied) {
      passed[main_] = CopiedStrip::In(host_, view_, top, height);
      if (!passed[main_]) return false;
      Lending lending(host_, CopiedStrip::Output(view_.width, height));
      host::Host::Result result;
      const host::Picture *picture = Result(top, passed, view_.width, height, 24, result);
      if (!picture) return false;
      lending.Returned(*picture);
      CopiedStrip::Out(*picture, top, out);
      return true;
    }
    // A strip of one pixel is all last pixel.
    if (view_.width == 1 && height == 1) return LastPixelAlone(top, passed, out);
    passed[main_] = WrappedStrip::In(host_, view_, top, height);
    if (!passed[main_]) return false;
    {
      Lending lending(host_, WrappedStrip::Output(out, top, height));
      host::Host::Result result;
      const host::Picture *picture = Result(top, passed, view_.width, height, 24, result);
      if (!picture || !lending.Returned(*picture)) return false;
    }
    return LastPixelAlone(top + height - 1, passed, out);
  }

  // The last pixel of row y, which a picture over the array leaves (see
  // wrapped_rows.h).
  bool LastPixelAlone(int32_t y, std::vector<host::Picture> &passed, Pixels &out) const {
    LastPixel last(view_, y);
    passed[main_] = last.In(host_);
    bool done = false;
    if (passed[main_]) {
      Lending lending(host_, last.Output());
      host::Host::Result result;
      const host::Picture *picture = Result(y, passed, 1, 1, 24, result);
      done = picture && lending.Returned(*picture);
    }
    passed[main_] = {};  // made over `last`, which goes now
    if (done) last.Out(y, out);
    return done;
  }

  // The strips of the main picture's masks.
  bool PassMasks(int32_t top, int32_t height, std::vector<host::Picture> &passed) const {
    for (size_t i = 0; i < passed.size(); ++i) {
      if (i == main_ || !CutInStrips(s_, i) || in_.args[i].kind != calls::Argument::Picture)
        continue;
      passed[i] = PictureOf(host_, in_.pictures[i], in_.args[i].bits, top, height);
      if (!passed[i]) return false;
    }
    return true;
  }

  host::Host &host_;
  const calls::Signature &s_;
  const CallInput &in_;
  const std::vector<host::Picture> &pictures_;
  const size_t main_;
  const ArrayView &view_;
  const RowPath path_;
};

}  // namespace

std::optional<Pixels> CallInStrips(host::Host &host, const calls::Signature &signature,
                                   const CallInput &in, const std::vector<host::Picture> &pictures,
                                   int32_t rows) {
  const ArrayView &view = in.pictures[static_cast<size_t>(signature.mainPicture)];
  const std::vector<int32_t> tops = StripTops(view.height, rows);
  const size_t strips = tops.size() - 1;
  const StripCalls calls(host, signature, in, pictures);
  // The result's depth, and so its array, is known at the start or told by
  // the first strip.
  int depth = calls.KnownDepth();
  std::optional<Pixels> out;
  std::atomic<size_t> next{0};
  if (depth) {
    out = calls.NewResult(depth);
  } else {
    std::atomic<size_t> first{0};
    if (!calls.Run(tops, first, 1, depth, out)) return std::nullopt;
    next.store(1);
  }
  const size_t threads = std::min<size_t>(Bands(view), strips - next.load());
  if (threads <= 1)
    return calls.Run(tops, next, strips, depth, out) ? std::move(out) : std::nullopt;
  // The threads take the strips one after another as they come free, so
  // that one the machine runs late leaves its share to the others; each
  // strip is rows of the result no other writes.
  std::vector<std::thread> bands;
  std::vector<char> fine(threads, 0);
  std::vector<std::exception_ptr> errors(threads);
  for (size_t t = 0; t < threads; ++t)
    bands.emplace_back([&, t] {
      int own = depth;
      try {
        fine[t] = calls.Run(tops, next, strips, own, out);
      } catch (...) {
        next.store(strips);
        errors[t] = std::current_exception();
      }
    });
  for (std::thread &band : bands) band.join();
  for (const std::exception_ptr &e : errors)
    if (e) std::rethrow_exception(e);
  for (char f : fine)
    if (!f) return std::nullopt;
  return out;
}

}  // namespace tinct::python
