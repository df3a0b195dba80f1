#include "passes.h"

#include <algorithm>

#include "calls/pictures.h"
#include "strip_pipeline.h"

namespace tinct::cli {

int RunPass(Pass &pass, const InputRun &run) {
  const CallContext &c = run.context;
  const Signature &s = c.call.signature;
  std::vector<host::Picture> pictures = run.shared;
  const calls::MaskVerdict masks =
      CheckMasks(s, c.call.args, pass.Prepare(pictures), !c.globals.maskErrors);
  for (const std::string &w : masks.warnings) c.console.note("tinct: warning: " + run.where + w);
  // Called, the method would hand back a picture without the mask's effect:
  // nothing is written rather than that.
  for (const std::string &e : masks.errors) c.console.error("tinct: " + run.where + e);
  if (!masks.errors.empty()) return kNoPicture;
  const bool overlapped = pass.Reserve(run.threads > 1 && pass.InStrips() ? kStripsInFlight : 1) >
                          1;
  const calls::ProgressSink progress = [&c, &run](size_t, int32_t value, int32_t total) {
    c.console.report(run.unit, value, total);
  };
  const StripCall call = [&](Strip &strip, std::string *message) {
    std::vector<host::Object> objects;  // alive until the call returns
    strip.result = c.host.callPicture(
        *s.method, calls::ArgumentValues(c.host, strip.args, strip.pictures, objects, progress));
    if (!strip.result) {
      *message = NoPictureMessage(s, c.call.args, strip.pictures, run.where);
      return false;
    }
    strip.pictures.clear();
    return true;
  };
  if (!(overlapped ? RunOverlapped : RunInTurn)(pass, call, c.console)) return kNoPicture;
  pass.Finish();
  return kWritten;
}

unsigned DeflateThreads(unsigned threads, bool overlapped) {
  return overlapped ? std::max(threads, 3u) - 2 : std::max(threads, 1u);
}

image::WriteOptions OutputOptions(const InputRun &run, const image::Image &input,
                                  unsigned deflateThreads) {
  const Globals &globals = run.context.globals;
  image::WriteOptions options;
  options.jpegQuality = globals.quality;
  options.pngCompression = globals.pngCompression;
  options.lossless = globals.lossless;
  // A JPEG keeps its own subsampling unless told otherwise: a 4:4:4 file
  // would lose colour detail on every call otherwise.
  options.subsampling = calls::OutputSubsampling(run.format, globals.subsampling, input);
  options.threads = deflateThreads;
  return options;
}

}  // namespace tinct::cli
