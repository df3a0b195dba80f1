#include "passes.h"

#include "calls/pictures.h"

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
  pass.Reserve();
  const calls::ProgressSink progress = [&c, &run](size_t, int32_t value, int32_t total) {
    c.console.report(run.unit, value, total);
  };
  std::vector<Argument> args;
  while (pass.Next(pictures, args)) {
    std::vector<host::Object> objects;  // alive until the call returns
    const host::Picture result = c.host.callPicture(
        *s.method, calls::ArgumentValues(c.host, args, pictures, objects, progress));
    if (!result) {
      c.console.error(NoPictureMessage(s, c.call.args, pictures, run.where));
      return kNoPicture;
    }
    pictures.clear();
    pass.Write(result);
  }
  pass.Finish();
  return kWritten;
}

image::WriteOptions OutputOptions(const Globals &globals, image::Format format,
                                  const image::Image &input) {
  image::WriteOptions options;
  options.jpegQuality = globals.quality;
  options.pngCompression = globals.pngCompression;
  options.lossless = globals.lossless;
  // A JPEG keeps its own subsampling unless told otherwise: a 4:4:4 file
  // would lose colour detail on every call otherwise.
  options.subsampling = calls::OutputSubsampling(format, globals.subsampling, input);
  return options;
}

}  // namespace tinct::cli
