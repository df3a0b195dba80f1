#include "files.h"

#include <cctype>

#include "arrays.h"
#include "cli/pictures.h"

namespace tinct::python {
namespace {

py::bytes Bytes(const std::vector<uint8_t> &data) {
  return py::bytes(reinterpret_cast<const char *>(data.data()), data.size());
}

std::vector<uint8_t> BytesOf(const py::dict &metadata, const char *key) {
  if (!metadata.contains(key) || metadata[key].is_none()) return {};
  const std::string data = py::bytes(metadata[key]);
  return {data.begin(), data.end()};
}

}  // namespace

const std::vector<FormatName> &Formats() {
  static const std::vector<FormatName> formats = {
      {image::Format::Png, "png", ".png"},
      {image::Format::Jpeg, "jpg", ".jpg"},
  };
  return formats;
}

std::optional<image::Format> FormatNamed(const std::string &name) {
  std::string lower;
  for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower == "jpeg") lower = "jpg";
  for (const FormatName &f : Formats())
    if (lower == f.name) return f.format;
  return std::nullopt;
}

std::string FormatNameOf(const std::string &path) {
  const auto format = image::FormatOf(path);
  if (format)
    for (const FormatName &f : Formats())
      if (f.format == *format) return f.name;
  return {};
}

// Every field of image::Image besides the pixels goes through here and
// through Write, so a field added there is added in these two places.
py::dict Read(const std::string &path, uint64_t maxPixels) {
  image::Image image;
  Pixels pixels;
  {
    py::gil_scoped_release release;
    image = image::Read(path, image::ReadLimits{maxPixels});
    pixels = TakePixels(image);
  }
  py::dict out;
  out["array"] = ToArray(std::move(pixels));
  out["icc"] = Bytes(image.icc);
  out["exif"] = Bytes(image.exif);
  out["reduced_from_16_bits"] = image.reducedFrom16Bits;
  out["grey"] = image.channels == 1;
  return out;
}

void Write(const std::string &path, const py::array &array, const py::dict &metadata,
           const std::string &format, int quality, int pngCompression) {
  const auto chosen = FormatNamed(format);
  if (!chosen) throw py::value_error("format: " + format + " is not a format tinct writes");
  const ArrayView view = ViewOf(array, "image");
  std::vector<uint8_t> icc = BytesOf(metadata, "icc"), exif = BytesOf(metadata, "exif");
  const bool grey = metadata.contains("grey") && py::bool_(metadata["grey"]);
  py::gil_scoped_release release;
  image::Image image = ImageOf(view);
  // A grey file's result without colour is written grey, as by the command.
  if (grey) cli::GreyIfColourless(image);
  image.icc = std::move(icc);
  image.exif = std::move(exif);
  image::Write(path, image, *chosen, {quality, pngCompression});
}

}  // namespace tinct::python
