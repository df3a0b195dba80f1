/*
 * Writes a set of generated input pictures to a directory, calls each picture-returning method on
 * them, and collects the successful results on a contact sheet. The inputs must be on disk before
 * the calls run, because the calls refer to them by path. The calls run on workers that share one
 * vector of runs, each worker writing only to the element of its own index. The vector is read
 * again once all of them are through, and the highest code among the runs becomes the command's
 * status.
 */
#include "demo.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <thread>

#include "cli/call_runner.h"
#include "cli/demo/demo_calls.h"
#include "cli/demo/drawing.h"
#include "cli/run.h"
#include "cli/text.h"

namespace tinct::cli::demo {
namespace {

namespace fs = std::filesystem;

// Clamps before the cast, since converting a double outside the range of uint8_t is undefined. The
// fraction is cut off, not rounded.
uint8_t Byte(double v) { return static_cast<uint8_t>(std::clamp(v, 0.0, 255.0)); }

// Distance from the centre, 0 there and 1 at the middle of each edge.
double Radius(int32_t x, int32_t y, int32_t w, int32_t h) {
  const double dx = (x - w / 2.0) / (w / 2.0), dy = (y - h / 2.0) / (h / 2.0);
  return std::sqrt(dx * dx + dy * dy);
}

// Calls `value` once per channel of each pixel, row by row with the channels interleaved, which is
// the layout the other image code here indexes.
image::Image Made(int32_t w, int32_t h, int channels,
                  uint8_t (*value)(int32_t, int32_t, int32_t, int32_t, int)) {
  image::Image im;
  im.width = w;
  im.height = h;
  im.channels = channels;
  im.pixels.resize(static_cast<size_t>(w) * static_cast<size_t>(h) * static_cast<size_t>(channels));
  size_t i = 0;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      for (int c = 0; c < channels; ++c) im.pixels[i++] = value(x, y, w, h, c);
  return im;
}

// A vignette: black (the full effect) in the middle, white (none) at the corners.
uint8_t Vignette(int32_t x, int32_t y, int32_t w, int32_t h, int) {
  // Black out to radius 0.35 and white from 1.10 on. A corner has radius 1.41, which gives about
  // 361 before Byte clamps it to 255.
  return Byte((Radius(x, y, w, h) - 0.35) / 0.75 * 255.0);
}

// Black inside an ellipse, white outside.
uint8_t Disc(int32_t x, int32_t y, int32_t w, int32_t h, int) {
  return Radius(x, y, w, h) < 0.7 ? 0 : 255;
}

// Coloured rings.
uint8_t Rings(int32_t x, int32_t y, int32_t w, int32_t h, int c) {
  // The sine stays within -1 and 1, so the value spans 0 to 255. The 2.1 radians between channels,
  // about a third of a turn, make the rings coloured.
  return Byte(127.5 + 127.5 * std::sin(Radius(x, y, w, h) * 14.0 + 2.1 * c));
}

// One of the demo's calls, its caption and what it wrote.
struct DemoRun {
  std::string caption;
  std::string output;
  Call call;
  image::Image result;
  int code = kWritten;
};

// The demo's own pictures, by the file names its calls give them.
struct DemoInput {
  std::string_view file;
  image::Image picture;
};

std::vector<DemoInput> DemoInputs(const image::Image &source) {
  const int32_t w = source.width, h = source.height;
  return {
      {"source.png", source},
      {"mask.png", Made(w, h, 3, Vignette)},
      {"mask-1bit.png", Made(w, h, 1, Disc)},
      {"fill.png", Made(w / 2, h / 2, 3, Rings)},
      {"fill-mask.png", Made(w / 2, h / 2, 3, Vignette)},
  };
}

// A call of every method that returns a picture, on the demo's pictures in `base`.
std::vector<DemoRun> DemoRuns(host::Host &host, const fs::path &base) {
  // Two ways to name an input: `path` gives the real location for the call, `named` keeps the bare
  // file name so that captions stay short and do not depend on the directory.
  const InputPath path = [&](std::string_view name) { return (base / name).string(); };
  const InputPath named = [](std::string_view name) { return std::string(name); };
  std::vector<DemoRun> runs;
  for (const host::Method &m : host.methods()) {
    if (m.result != host::Type::Picture) continue;
    DemoRun d;
    d.caption = m.name;
    for (const std::string &word : DemoWords(DemoArguments(m), named)) d.caption += " " + word;
    d.output = path(Lower(m.name) + ".png");
    d.call = DemoCall(m, path("source.png"), path);
    runs.push_back(std::move(d));
  }
  return runs;
}

// Runs every call on the workers, each writing its result.
void RunAll(host::Host &host, std::vector<DemoRun> &runs, const Globals &globals,
            Console &console) {
  console.start(runs.size());
  ForEach(runs.size(), globals.jobs ? globals.jobs : std::thread::hardware_concurrency(),
          [&](size_t i) {
            // No lock is needed on `runs`: its size is fixed by now and each index is handled on
            // its own.
            DemoRun &d = runs[i];
            try {
              CallRunner runner(host, d.call, globals, console);
              d.code = runner.run(0, d.output, image::Format::Png, i, &d.result);
            } catch (const image::ImageError &e) {
              console.error(std::string("tinct: ") + e.what());
              // The failure is kept in the run and the unit still finished, so that the progress
              // counts it and the other calls go on.
              d.code = kFileError;
              console.finish(i);
            }
          });
  console.done();
}

}  // namespace

int RunDemo(host::Host &host, const std::string &dir, const Globals &globals, Console &console) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  // A directory that already exists is not an error here, so the demo can be repeated into the
  // same one.
  if (ec) {
    console.error("tinct: cannot create directory " + dir + ": " + ec.message());
    return kFileError;
  }
  const fs::path base(dir);
  const image::Image source = DemoPicture();
  try {
    for (const DemoInput &in : DemoInputs(source))
      image::Write((base / in.file).string(), in.picture, image::Format::Png);
  } catch (const image::ImageError &e) {
    console.error(std::string("tinct: ") + e.what());
    return kFileError;
  }
  std::vector<DemoRun> runs = DemoRuns(host, base);
  RunAll(host, runs, globals, console);

  // The source comes first, uncalled, as the picture to compare with. It also means the sheet is
  // never empty, which ContactSheet would refuse.
  std::vector<std::pair<std::string, image::Image>> sheet = {{"source.png", source}};
  int status = kWritten;
  for (DemoRun &d : runs) {
    // One failed call does not stop the sheet: it is left out there, but its code still reaches
    // the caller through the maximum.
    status = std::max(status, d.code);
    if (d.code == kWritten) sheet.emplace_back(d.caption, std::move(d.result));
  }
  try {
    image::Write((base / "contact-sheet.png").string(), ContactSheet(sheet), image::Format::Png);
  } catch (const image::ImageError &e) {
    console.error(std::string("tinct: ") + e.what());
    return kFileError;
  }
  // The source picture is on the sheet but is not a result.
  const size_t results = sheet.size() - 1;
  console.note("tinct: wrote " + std::to_string(results) + (results == 1 ? " result" : " results") +
               " and contact-sheet.png to " + dir);
  return status;
}

}  // namespace tinct::cli::demo
