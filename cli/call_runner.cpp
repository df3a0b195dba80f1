#include "call_runner.h"

#include <algorithm>
#include <new>

#include "loading.h"
#include "passes.h"

namespace tinct::cli {

CallRunner::CallRunner(host::Host &host, const Call &call, const Globals &globals, Console &console)
    : budget_(globals.maxMemory ? globals.maxMemory : DefaultMaxMemory()), context_{host, call,
                                                                                    globals,
                                                                                    console,
                                                                                    budget_},
      shared_(call.args.size()), orientations_(call.args.size(), 1) {
  const Signature &s = call.signature;
  std::vector<image::Image> images(call.args.size());
  for (size_t i = 0; i < call.args.size(); ++i) {
    if (call.args[i].kind != Argument::Picture || static_cast<int>(i) == s.mainPicture) continue;
    // With one input, a mask of the picture may come a band at a time
    // beside it: read once it is known how the picture is.
    if (call.inputs.size() == 1 && s.params[i].serves == s.mainPicture)
      deferred_.push_back(i);
    else
      shared_[i] = LoadShared(context_, i, images[i]);
    orientations_[i] = NotTurned(globals, images[i]);
  }
  // A picture laid over the main one (Blend's fill picture) whose own mask
  // is not given blends as it looks: its transparency becomes the mask.
  if (!globals.fillAlpha) return;
  std::vector<const image::Image *> read;
  for (const image::Image &image : images) read.push_back(&image);
  const int failed = calls::MasksFromTransparency(host, s, call.args, read, shared_);
  if (failed >= 0)
    throw image::ImageError(call.args[static_cast<size_t>(failed)].file +
                            ": the host cannot hold a mask of its transparency");
}

int CallRunner::RunInput(size_t input, const std::string &output, image::Output &file,
                         image::Format format, size_t unit, const std::string &where,
                         image::Image *result) {
  const Call &call = context_.call;
  const bool hasMain = call.signature.mainPicture >= 0 && !call.inputs.empty();
  static const std::string kNone;
  const std::string &path = hasMain ? call.inputs[input] : kNone;
  // Unshared (the demo's calls), one thread each.
  const unsigned threads = std::max(context_.globals.threads, 1u);
  const InputRun run{context_, shared_, orientations_, deferred_, path,   output,
                     file,     format,  unit,          where,     result, threads};
  if (!hasMain) return RunPass(*WholePass(run, nullptr, ""), run);
  image::ReadLimits limits = LimitsOf(context_.globals);
  limits.threads = threads;
  image::Decoder decoder(path, limits);
  image::CheckOutputSize(output, format, decoder.header().width, decoder.header().height);
  const StripPlan plan = PlanStrips(call, context_.globals, decoder, format, result != nullptr);
  NotePlan(context_.console, path, plan);
  const std::unique_ptr<Pass> pass = plan.rows ? StripPass(run, decoder, plan.rows)
                                               : WholePass(run, &decoder, plan.whole);
  return RunPass(*pass, run);
}

int CallRunner::run(size_t input, const std::string &output, image::Format format, size_t unit,
                    image::Image *result) {
  const Call &call = context_.call;
  Console &console = context_.console;
  const std::string where = call.inputs.size() > 1 ? call.inputs[input] + ": " : "";
  try {
    // Opened first: an output that cannot be written fails before any work.
    image::Output file(output, batch_);
    const int code = RunInput(input, output, file, format, unit, where, result);
    console.finish(unit);
    return code;
  } catch (const image::ImageError &e) {
    console.error(std::string("tinct: ") + e.what());
  } catch (const std::bad_alloc &) {
    console.error("tinct: " + where + "out of memory");
  } catch (const std::exception &e) {
    console.error("tinct: " + where + e.what());
  }
  console.finish(unit);
  return kFileError;
}

}  // namespace tinct::cli
