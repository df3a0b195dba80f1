#include "files.h"

#include <cctype>
#include <optional>

#include "arrays.h"
#include "calls/pictures.h"
#include "image/metadata.h"

namespace tinct::python {
namespace {

constexpr std::pair<image::FailOn, const char *> kFailLevels[] = {
    {image::FailOn::None, "none"},
    {image::FailOn::Truncated, "truncated"},
    {image::FailOn::Error, "error"},
    {image::FailOn::Warning, "warning"}};

const char *FailLevelName(image::FailOn level) {
  for (const auto &[l, name] : kFailLevels)
    if (l == level) return name;
  return "";
}

std::optional<image::Format> FormatByName(const std::string &name) {
  for (image::Format f : image::kFormats)
    if (name == image::FormatName(f)) return f;
  return std::nullopt;
}

}  // namespace

std::vector<std::tuple<std::string, std::string, bool>> Formats() {
  std::vector<std::tuple<std::string, std::string, bool>> out;
  for (image::Format f : image::kFormats)
    out.emplace_back(image::FormatName(f), image::Extension(f), image::Writable(f));
  return out;
}

std::string FormatNamed(const std::string &name) {
  // The names are the extensions the library recognises, without the dot.
  for (char c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) return {};
  return name.empty() ? std::string() : FormatNameOf("f." + name);
}

std::string FormatNameOf(const std::string &path) {
  const auto format = image::FormatOf(path);
  return format ? image::FormatName(*format) : std::string();
}

std::vector<std::string> FailLevels() {
  std::vector<std::string> out;
  for (const auto &level : kFailLevels) out.emplace_back(level.second);
  return out;
}

py::dict ReadDefaults() {
  const image::ReadLimits limits;
  py::dict d;
  d["max_pixels"] = limits.maxPixels;
  d["fail_on"] = FailLevelName(limits.failOn);
  d["to_srgb"] = limits.toSrgb;
  return d;
}

py::dict WriteDefaults() {
  const image::WriteOptions options;
  py::dict d;
  d["quality"] = options.jpegQuality;
  d["png_compression"] = options.pngCompression;
  d["lossless"] = options.lossless;
  return d;
}

std::tuple<py::array, Metadata, std::vector<std::string>> Read(const std::string &path,
                                                               uint64_t maxPixels,
                                                               const std::string &failOn,
                                                               bool toSrgb, bool autoOrient) {
  image::ReadLimits limits{.maxPixels = maxPixels, .toSrgb = toSrgb};
  bool known = false;
  for (const auto &[level, name] : kFailLevels)
    if (failOn == name) limits.failOn = level, known = true;
  if (!known)
    throw py::value_error("fail_on: " + failOn + " is not none, truncated, error or warning");
  image::Image image;
  Pixels pixels;
  std::vector<std::string> report;
  {
    py::gil_scoped_release release;
    image = image::Read(path, limits);
    if (autoOrient) image::Orient(image);
    pixels = TakePixels(image);
    report = calls::ReadReport(path, image);
  }
  return {ToArray(std::move(pixels)), MetadataOf(std::move(image)), std::move(report)};
}

std::vector<std::string> Write(const std::string &path, const py::array &array,
                               const py::object &metadata, const std::string &format, int quality,
                               int pngCompression, bool lossless, const std::string &subsampling) {
  const auto chosen = FormatByName(format);
  if (!chosen || !image::Writable(*chosen))
    throw py::value_error("format: " + format + " is not a format tinct writes");
  std::optional<image::Subsampling> asked;
  if (!subsampling.empty()) asked = SubsamplingNamed(subsampling);
  const ArrayView view = ViewOf(array, "image");
  // A copy: the Python side may change its metadata while this runs.
  const image::Image input = metadata.is_none() ? image::Image{}
                                                : metadata.cast<const Metadata &>().image;
  std::vector<std::string> notes;
  {
    py::gil_scoped_release release;
    image::Image image = ImageOf(view);
    calls::LikeInput(image, input);
    calls::CarryMetadata(input, image);
    image::WriteOptions options;
    options.jpegQuality = quality;
    options.pngCompression = pngCompression;
    options.lossless = lossless;
    options.subsampling = calls::OutputSubsampling(*chosen, asked, input);
    notes = image::Write(path, image, *chosen, options);
  }
  for (std::string &n : notes) n = image::OutputName(path) + ": " + n;
  return notes;
}

}  // namespace tinct::python
