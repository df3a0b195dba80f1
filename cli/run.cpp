#include "run.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <new>
#include <set>
#include <thread>

#include "calls/pictures.h"
#include "strips.h"
#include "unused_options.h"

namespace tinct::cli {
namespace {

namespace fs = std::filesystem;

image::ReadLimits LimitsOf(const Globals &globals) {
  return {.maxPixels = globals.maxPixels,
          .maxMemory = globals.maxMemory,
          .failOn = globals.failOn,
          .toSrgb = globals.toSrgb};
}

host::Picture Load(host::Host &host, image::Decoder &decoder, const std::string &path, int bits,
                   const Globals &globals, Console &console, image::Image &image) {
  host::Picture picture = calls::LoadPicture(host, decoder, path, bits, image, globals.autoOrient);
  NoteDecoded(console, path, image);
  return picture;
}

// Why a picture cannot be had within --max-memory: `why` it is processed
// whole, or, empty, a picture every file of the call shares.
std::string TooMuch(const std::string &path, int32_t width, int32_t height, const std::string &why,
                    uint64_t bytes, uint64_t allowed) {
  return image::InputName(path) + ": a " + std::to_string(width) + "x" + std::to_string(height) +
         " picture" + (why.empty() ? "" : " processed whole (" + why + ")") + " needs about " +
         Megabytes(bytes) + ", more than --max-memory " + (why.empty() ? "leaves" : "allows") +
         " (" + Megabytes(allowed) + ")";
}

}  // namespace

namespace {

// The files a call reads, main inputs and others alike.
std::vector<std::string> FilesRead(const Call &call) {
  std::vector<std::string> files = call.inputs;
  for (size_t i = 0; i < call.args.size(); ++i)
    if (call.args[i].kind == Argument::Picture && static_cast<int>(i) != call.signature.mainPicture)
      files.push_back(call.args[i].file);
  return files;
}

// A batch that would write over one of its own inputs needs --overwrite.
void CheckOverwrites(const Call &call, const std::vector<std::string> &outputs, bool allowed) {
  if (allowed) return;
  std::set<std::pair<dev_t, ino_t>> inputs;
  struct stat info {};
  for (const std::string &input : call.inputs)
    if (stat(input.c_str(), &info) == 0) inputs.emplace(info.st_dev, info.st_ino);
  for (const std::string &output : outputs)
    if (stat(output.c_str(), &info) == 0 && inputs.count({info.st_dev, info.st_ino}))
      throw UsageError(output + " is one of the inputs: give --overwrite to write over them",
                       call.signature.name());
}

}  // namespace

CallRunner::CallRunner(host::Host &host, const Call &call, const Globals &globals, Console &console)
    : host_(host), call_(call), globals_(globals), console_(console),
      budget_(globals.maxMemory ? globals.maxMemory : DefaultMaxMemory()),
      shared_(call.args.size()) {
  const Signature &s = call.signature;
  std::vector<image::Image> images(call.args.size());
  for (size_t i = 0; i < call.args.size(); ++i) {
    if (call.args[i].kind != Argument::Picture || static_cast<int>(i) == s.mainPicture) continue;
    // With one input, a mask of the picture may come a band at a time
    // beside it: read once it is known how the picture is.
    if (call.inputs.size() == 1 && s.params[i].serves == s.mainPicture)
      deferred_.push_back(i);
    else
      shared_[i] = LoadShared(i, images[i]);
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

host::Picture CallRunner::LoadShared(size_t param, image::Image &image) {
  const Argument &a = call_.args[param];
  image::Decoder decoder(a.file, LimitsOf(globals_));
  // Every file of the call uses them: theirs for as long as the call lasts.
  decoder.CheckPixels();
  const uint64_t bytes = WholeBytes(decoder, a.bits);
  if (!budget_.Keep(bytes))
    throw image::ImageError(TooMuch(a.file, decoder.header().width, decoder.header().height, "",
                                    bytes, budget_.available()));
  host::Picture picture = Load(host_, decoder, a.file, a.bits, globals_, console_, image);
  WarnIfTurned(call_, globals_, a.file, image, console_);
  return picture;
}

int CallRunner::run(size_t input, const std::string &output, image::Format format, size_t unit,
                    image::Image *result) {
  const Signature &s = call_.signature;
  const std::string where = call_.inputs.size() > 1 ? call_.inputs[input] + ": " : "";
  try {
    // Opened first: an output that cannot be written fails before any work.
    image::Output file(output);
    std::vector<host::Picture> pictures = shared_;
    image::Image main;
    MemoryBudget::Hold hold;
    const bool hasMain = s.mainPicture >= 0 && !call_.inputs.empty();
    if (hasMain) {
      const std::string &path = call_.inputs[input];
      const int bits = call_.args[static_cast<size_t>(s.mainPicture)].bits;
      image::Decoder decoder(path, LimitsOf(globals_));
      image::CheckOutputSize(output, format, decoder.header().width, decoder.header().height);
      const StripPlan plan = PlanStrips(call_, globals_, decoder, format, result != nullptr);
      NotePlan(console_, path, plan);
      if (plan.rows) {
        const auto loadWhole = [&](size_t param) {
          image::Image image;
          return LoadShared(param, image);
        };
        const int code = RunStrips({host_, call_, globals_, console_, shared_, deferred_, loadWhole,
                                    path, output, unit, where},
                                   decoder, plan, file, format, budget_);
        console_.finish(unit);
        return code;
      }
      for (size_t i : deferred_) {
        image::Image image;
        pictures[i] = LoadShared(i, image);
      }
      // --max-pixels, then the memory the whole picture takes.
      decoder.CheckPixels();
      const uint64_t bytes = WholeBytes(decoder, bits);
      bool fits = false;
      hold = budget_.Take(bytes, &fits);
      if (!fits)
        throw image::ImageError(TooMuch(path, decoder.header().width, decoder.header().height,
                                        plan.whole, bytes, budget_.available()));
      pictures[static_cast<size_t>(s.mainPicture)] =
          Load(host_, decoder, path, bits, globals_, console_, main);
      main.pixels = {};  // the picture holds them now
      main.outer = {};
      WarnIfTurned(call_, globals_, path, main, console_);
    }
    for (const std::string &w : MaskWarnings(s, call_.args, pictures))
      console_.note("tinct: warning: " + where + w);

    std::vector<host::Object> objects;  // alive until the call returns
    host::Picture picture = host_.callPicture(
        s.name(), calls::ArgumentValues(host_, call_.args, pictures, objects,
                                        [this, unit](size_t, int32_t value, int32_t total) {
                                          console_.report(unit, value, total);
                                        }));
    if (!picture) {
      console_.error(NoPictureMessage(s, call_.args, pictures, where));
      console_.finish(unit);
      return kNoPicture;
    }
    pictures.clear();
    // Written from the picture's own rows where it can be; a result handed
    // back needs pixels of its own.
    image::Image out = calls::ForOutput(picture, main, result != nullptr);
    // Every method keeps width and height; a result that did not could not
    // carry the input's transparency.
    if (hasMain && out.width == main.width && out.height == main.height)
      out.alpha = std::move(main.alpha);
    if (hasMain) calls::CarryMetadata(main, out);
    for (const std::string &n : file.Write(out, format, OutputOptions(globals_, format, main)))
      console_.note("tinct: note: " + image::OutputName(output) + ": " + n);
    picture = {};
    if (result) *result = std::move(out);
    console_.finish(unit);
    return kWritten;
  } catch (const image::ImageError &e) {
    console_.error(std::string("tinct: ") + e.what());
  } catch (const std::bad_alloc &) {
    console_.error("tinct: " + where + "out of memory");
  } catch (const std::exception &e) {
    console_.error("tinct: " + where + e.what());
  }
  console_.finish(unit);
  return kFileError;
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

void ForEach(size_t count, unsigned jobs, const std::function<void(size_t)> &work) {
  const size_t threads = std::min<size_t>(count, std::max(1u, jobs));
  if (threads <= 1) {
    for (size_t i = 0; i < count; ++i) work(i);
    return;
  }
  std::atomic<size_t> next{0};
  std::vector<std::thread> pool;
  for (size_t t = 0; t < threads; ++t)
    pool.emplace_back([&] {
      for (size_t i; (i = next.fetch_add(1)) < count;) work(i);
    });
  for (std::thread &t : pool) t.join();
}

int RunCall(host::Host &host, const Call &call, const Globals &globals, Console &console) {
  const std::string &method = call.signature.name();
  if (call.signature.method->result != host::Type::Picture)
    throw UsageError(method + " does not return a picture, so there is nothing to write", method);

  // Standard input can be read once.
  const std::vector<std::string> read = FilesRead(call);
  if (std::count(read.begin(), read.end(), "-") > 1)
    throw UsageError("standard input (-) can be read only once", method);

  // One output per input: a batch writes into a directory.
  const fs::path target(globals.output);
  std::error_code ec;
  const bool toStandardOutput = globals.output == "-";
  const bool batch =
      call.inputs.size() > 1 ||
      (!toStandardOutput &&
       (fs::is_directory(target, ec) || (!globals.output.empty() && globals.output.back() == '/')));
  std::vector<std::string> outputs;
  std::vector<image::Format> formats;
  if (!batch) {
    auto format = toStandardOutput ? std::nullopt : image::FormatOf(globals.output);
    if (!format) format = globals.format;
    if (!format && toStandardOutput)
      throw UsageError(
          "-o - writes to standard output, which needs --format png, jpg, tiff or webp", method);
    if (!format)
      throw UsageError(
          "cannot tell the format of " + globals.output + " (use .png, .jpg, .tif or .webp)",
          method);
    if (!image::Writable(*format))
      throw UsageError(
          "GIF files are read, not written: use .png, .jpg, .tif or .webp for " + globals.output,
          method);
    outputs.push_back(globals.output);
    formats.push_back(*format);
  } else {
    if (toStandardOutput)
      throw UsageError("several inputs need -o DIR, and - (standard output) is not a directory",
                       method);
    // An output named like a picture is a file name given by mistake.
    if (!fs::is_directory(target, ec) &&
        (fs::exists(target, ec) || image::FormatOf(globals.output)))
      throw UsageError("several inputs need -o DIR, and " + globals.output + " is not a directory",
                       method);
    if (call.inputs.empty()) throw UsageError("no input to write into " + globals.output, method);
    std::set<std::string> seen;
    for (const std::string &input : call.inputs) {
      if (input == "-")
        throw UsageError(
            "standard input (-) has no name to write under in " + globals.output + ": give -o FILE",
            method);
      fs::path name = fs::path(input).filename();
      auto format = globals.format ? globals.format : image::FormatOf(input);
      if (!format)
        throw UsageError("cannot tell the output format for " + input +
                             " (give --format png, jpg, tiff or webp)",
                         method);
      // What is read but not written becomes PNG, which keeps every pixel.
      if (!image::Writable(*format)) format = image::Format::Png;
      if (globals.format || format != image::FormatOf(input))
        name.replace_extension(image::Extension(*format));
      const std::string out = (target / name).string();
      if (!seen.insert(out).second)
        throw UsageError("two inputs would both be written to " + out, method);
      outputs.push_back(out);
      formats.push_back(*format);
    }
    CheckOverwrites(call, outputs, globals.overwrite);
    fs::create_directories(target, ec);
    if (ec) {
      console.error("tinct: cannot create directory " + globals.output + ": " + ec.message());
      return kFileError;
    }
  }

  for (const std::string &w : UnusedForOutputs(globals, outputs, formats, batch))
    console.note("tinct: warning: " + w);

  int status = kWritten;
  try {
    CallRunner runner(host, call, globals, console);
    // In a batch, each line of the progress log names its input.
    console.start(outputs.size(), batch ? call.inputs : std::vector<std::string>{});
    std::vector<int> codes(outputs.size(), kWritten);
    ForEach(outputs.size(), globals.jobs ? globals.jobs : std::thread::hardware_concurrency(),
            [&](size_t i) { codes[i] = runner.run(i, outputs[i], formats[i], i); });
    console.done();
    for (int c : codes) status = std::max(status, c);
  } catch (const image::ImageError &e) {
    console.error(std::string("tinct: ") + e.what());
    return kFileError;
  }
  return status;
}

}  // namespace tinct::cli
