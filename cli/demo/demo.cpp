#include "demo.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <thread>

#include "cli/call_runner.h"
#include "cli/demo/drawing.h"
#include "cli/method_options.h"
#include "cli/run.h"
#include "cli/text.h"

namespace tinct::cli {
namespace {

namespace fs = std::filesystem;

uint8_t Byte(double v) { return static_cast<uint8_t>(std::clamp(v, 0.0, 255.0)); }

// Distance from the centre, 0 there and 1 at the middle of each edge.
double Radius(int32_t x, int32_t y, int32_t w, int32_t h) {
  const double dx = (x - w / 2.0) / (w / 2.0), dy = (y - h / 2.0) / (h / 2.0);
  return std::sqrt(dx * dx + dy * dy);
}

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
  return Byte((Radius(x, y, w, h) - 0.35) / 0.75 * 255.0);
}

// Black inside an ellipse, white outside.
uint8_t Disc(int32_t x, int32_t y, int32_t w, int32_t h, int) {
  return Radius(x, y, w, h) < 0.7 ? 0 : 255;
}

// Coloured rings.
uint8_t Rings(int32_t x, int32_t y, int32_t w, int32_t h, int c) {
  return Byte(127.5 + 127.5 * std::sin(Radius(x, y, w, h) * 14.0 + 2.1 * c));
}

struct DemoCall {
  std::string name;
  std::vector<std::string> args;  // the command line, as files in the demo's directory
  std::string caption;
  std::string output;
  std::optional<Call> call;
  image::Image result;
  int code = kWritten;
};

}  // namespace

int RunDemo(host::Host &host, const std::string &dir, const Globals &globals, Console &console) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) {
    console.error("tinct: cannot create directory " + dir + ": " + ec.message());
    return kFileError;
  }
  const fs::path base(dir);
  auto path = [&](const std::string &name) { return (base / name).string(); };

  const image::Image source = demo::DemoPicture();
  const int32_t w = source.width, h = source.height;
  const struct {
    std::string_view placeholder, file;
    image::Image picture;
  } inputs[] = {
      {"", "source.png", source},
      {"MASK", "mask.png", Made(w, h, 3, Vignette)},
      {"MASK1", "mask-1bit.png", Made(w, h, 1, Disc)},
      {"FILL", "fill.png", Made(w / 2, h / 2, 3, Rings)},
      {"FILLMASK", "fill-mask.png", Made(w / 2, h / 2, 3, Vignette)},
  };
  try {
    for (const auto &in : inputs)
      image::Write(path(std::string(in.file)), in.picture, image::Format::Png);
  } catch (const image::ImageError &e) {
    console.error(std::string("tinct: ") + e.what());
    return kFileError;
  }

  std::vector<DemoCall> calls;
  for (const host::Method &m : host.methods()) {
    if (m.result != host::Type::Picture) continue;
    DemoCall d;
    d.name = m.name;
    const std::string output = Lower(m.name) + ".png";
    d.args = {m.name};
    d.caption = m.name;
    if (!m.params.empty() && m.params.front().type == host::Type::Picture)
      d.args.push_back(path("source.png"));
    std::vector<std::string> extra;
    if (const calls::MethodNote *note = calls::FindNote(m.name)) {
      extra.assign(note->demo.begin(), note->demo.end());
    } else {
      for (const host::Param &p : m.params)
        if (p.type == host::Type::Integer || p.type == host::Type::Double)
          extra.insert(extra.end(),
                       {OptionOf(p.name), p.type == host::Type::Integer ? "0" : "0.5"});
    }
    for (const std::string &word : extra) {
      std::string arg = word, shown = word;
      for (const auto &in : inputs)
        if (!in.placeholder.empty() && word == in.placeholder) {
          arg = path(std::string(in.file));
          shown = in.file;
        }
      d.args.push_back(arg);
      d.caption += " " + shown;
    }
    d.output = path(output);
    d.args.insert(d.args.end(), {"-o", d.output});
    try {
      d.call = Parse(d.args, host.methods()).call;
    } catch (const UsageError &e) {
      console.error("tinct: demo of " + m.name + ": " + e.what());
      d.code = kUsage;
    }
    calls.push_back(std::move(d));
  }

  console.start(calls.size());
  ForEach(calls.size(), globals.jobs ? globals.jobs : std::thread::hardware_concurrency(),
          [&](size_t i) {
            DemoCall &d = calls[i];
            if (!d.call) return console.finish(i);
            try {
              CallRunner runner(host, *d.call, globals, console);
              d.code = runner.run(0, d.output, image::Format::Png, i, &d.result);
            } catch (const image::ImageError &e) {
              console.error(std::string("tinct: ") + e.what());
              d.code = kFileError;
              console.finish(i);
            }
          });
  console.done();

  std::vector<std::pair<std::string, image::Image>> sheet = {{"source.png", source}};
  int status = kWritten;
  for (DemoCall &d : calls) {
    status = std::max(status, d.code);
    if (d.code == kWritten) sheet.emplace_back(d.caption, std::move(d.result));
  }
  try {
    image::Write(path("contact-sheet.png"), demo::ContactSheet(sheet), image::Format::Png);
  } catch (const image::ImageError &e) {
    console.error(std::string("tinct: ") + e.what());
    return kFileError;
  }
  const size_t results = sheet.size() - 1;
  console.note("tinct: wrote " + std::to_string(results) + (results == 1 ? " result" : " results") +
               " and contact-sheet.png to " + dir);
  return status;
}

}  // namespace tinct::cli
