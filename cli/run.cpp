#include "run.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <optional>
#include <set>
#include <thread>

#include "call_runner.h"
#include "cores.h"
#include "unused_options.h"

namespace tinct::cli {
namespace {

namespace fs = std::filesystem;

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
  // Files are compared by device and inode, not by name, so "a.png", "./a.png" and a link to it
  // count as one file. An output that does not exist yet fails stat and cannot clash.
  std::set<std::pair<dev_t, ino_t>> inputs;
  struct stat info {};
  for (const std::string &input : call.inputs)
    if (stat(input.c_str(), &info) == 0) inputs.emplace(info.st_dev, info.st_ino);
  for (const std::string &output : outputs)
    if (stat(output.c_str(), &info) == 0 && inputs.count({info.st_dev, info.st_ino}))
      throw UsageError(output + " is one of the inputs: give --overwrite to write over them",
                       call.signature.name());
}

// Where a call's results go: one output per input, in a directory for a batch.
struct Outputs {
  std::vector<std::string> paths;
  std::vector<image::Format> formats;
  bool batch = false;
};

// Whether `path` names something written in place that has no format of its
// own: a device such as /dev/null, a FIFO, a socket.
bool SpecialFile(const std::string &path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode);
}

// A single output: a file, or standard output, in the format its name or
// --format gives; a special file without either takes the input's format
// where it is written, else PNG.
Outputs SingleOutput(const Call &call, const Globals &globals) {
  const std::string &method = call.signature.name();
  const bool toStandardOutput = globals.output == "-";
  auto format = toStandardOutput ? std::nullopt : image::FormatOf(globals.output);
  if (!format) format = globals.format;
  if (!format && !toStandardOutput && SpecialFile(globals.output)) {
    const auto own = call.inputs.empty() ? std::nullopt : image::FormatOf(call.inputs.front());
    format = own && image::Writable(*own) ? *own : image::Format::Png;
  }
  if (!format && toStandardOutput)
    throw UsageError("-o - writes to standard output, which needs --format png, jpg, tiff or webp",
                     method);
  if (!format)
    throw UsageError(
        "cannot tell the format of " + globals.output + " (use .png, .jpg, .tif or .webp)", method);
  if (!image::Writable(*format))
    throw UsageError(
        "GIF files are read, not written: use .png, .jpg, .tif or .webp for " + globals.output,
        method);
  return {{globals.output}, {*format}, false};
}

// A batch: each input into the directory -o names, under its own name, in
// its own format or --format's (what is read but not written as PNG).
Outputs BatchOutputs(const Call &call, const Globals &globals) {
  const std::string &method = call.signature.name();
  const fs::path target(globals.output);
  std::error_code ec;
  if (globals.output == "-")
    throw UsageError("several inputs need -o DIR, and - (standard output) is not a directory",
                     method);
  // An output named like a picture is a file name given by mistake.
  if (!fs::is_directory(target, ec) && (fs::exists(target, ec) || image::FormatOf(globals.output)))
    throw UsageError("several inputs need -o DIR, and " + globals.output + " is not a directory",
                     method);
  if (call.inputs.empty()) throw UsageError("no input to write into " + globals.output, method);
  Outputs out;
  out.batch = true;
  std::set<std::string> seen;
  for (const std::string &input : call.inputs) {
    if (input == "-")
      throw UsageError(
          "standard input (-) has no name to write under in " + globals.output + ": give -o FILE",
          method);
    fs::path name = fs::path(input).filename();
    auto format = globals.format ? globals.format : image::FormatOf(input);
    if (!format)
      throw UsageError(
          "cannot tell the output format for " + input + " (give --format png, jpg, tiff or webp)",
          method);
    // What is read but not written becomes PNG, which keeps every pixel.
    if (!image::Writable(*format)) format = image::Format::Png;
    if (globals.format || format != image::FormatOf(input))
      name.replace_extension(image::Extension(*format));
    const std::string path = (target / name).string();
    if (!seen.insert(path).second)
      throw UsageError("two inputs would both be written to " + path, method);
    out.paths.push_back(path);
    out.formats.push_back(*format);
  }
  CheckOverwrites(call, out.paths, globals.overwrite);
  return out;
}

// One output per input: a batch writes into a directory.
Outputs PlanOutputs(const Call &call, const Globals &globals) {
  std::error_code ec;
  const bool batch =
      call.inputs.size() > 1 ||
      (globals.output != "-" && (fs::is_directory(fs::path(globals.output), ec) ||
                                 (!globals.output.empty() && globals.output.back() == '/')));
  return batch ? BatchOutputs(call, globals) : SingleOutput(call, globals);
}

}  // namespace

void ForEach(size_t count, unsigned jobs, const std::function<void(size_t)> &work) {
  // No more threads than items: 3 items with 8 jobs get 3 threads. Zero jobs count as one, and
  // zero items leave the plain loop below with nothing to do.
  const size_t threads = std::min<size_t>(count, std::max(1u, jobs));
  if (threads <= 1) {
    for (size_t i = 0; i < count; ++i) work(i);
    return;
  }
  // Each fetch_add hands out a different index, so no item runs twice and a thread done early
  // takes the next one. Items may finish in any order.
  std::atomic<size_t> next{0};
  std::vector<std::thread> pool;
  for (size_t t = 0; t < threads; ++t)
    pool.emplace_back([&] {
      for (size_t i; (i = next.fetch_add(1)) < count;) work(i);
    });
  // The threads use `next`, `count` and `work` by reference, so all must end before this function
  // returns.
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

  const Outputs outputs = PlanOutputs(call, globals);
  if (outputs.batch) {
    std::error_code ec;
    fs::create_directories(fs::path(globals.output), ec);
    if (ec) {
      console.error("tinct: cannot create directory " + globals.output + ": " + ec.message());
      return kFileError;
    }
  }
  for (const std::string &w :
       UnusedForOutputs(globals, outputs.paths, outputs.formats, outputs.batch))
    console.note("tinct: warning: " + w);

  int status = kWritten;
  try {
    // The files at once and the threads of each share the cores.
    const CoreShare share = ShareCores(globals, outputs.paths.size(), Cores());
    Globals shared = globals;
    shared.threads = share.threads;
    CallRunner runner(host, call, shared, console);
    image::OutputBatch lasting;
    if (outputs.paths.size() > 1) {
      runner.CommitTogether(lasting);
      // The files are made to last in groups while the workers go on.
      lasting.CommitAsHanded();
    }
    // In a batch, each line of the progress log names its input.
    console.start(outputs.paths.size(), outputs.batch ? call.inputs : std::vector<std::string>{});
    std::vector<int> codes(outputs.paths.size(), kWritten);
    ForEach(outputs.paths.size(), share.jobs,
            [&](size_t i) { codes[i] = runner.run(i, outputs.paths[i], outputs.formats[i], i); });
    const std::vector<std::string> unmade = lasting.Commit();
    for (const std::string &failure : unmade) console.error("tinct: " + failure);
    console.done();
    for (int c : codes) status = std::max(status, c);
    if (!unmade.empty()) status = std::max<int>(status, kFileError);
  } catch (const image::ImageError &e) {
    console.error(std::string("tinct: ") + e.what());
    return kFileError;
  }
  return status;
}

}  // namespace tinct::cli
