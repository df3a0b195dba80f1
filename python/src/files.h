// Image files through the command's own codecs.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/image/image.h"

namespace tinct::python {

namespace py = pybind11;

// The formats the codecs write: a name for `format=` and the extension a
// batch gives its outputs.
struct FormatName {
  image::Format format;
  const char *name;
  const char *extension;
};
const std::vector<FormatName> &Formats();
// By name ("png", "jpg", "jpeg"; any case); nothing for others.
std::optional<image::Format> FormatNamed(const std::string &name);
// The name of a file's format by its extension, as the command tells it;
// empty when it cannot.
std::string FormatNameOf(const std::string &path);

// Reads a file: a dict with "array" and the metadata that tinct.Image holds
// ("icc", "exif", "reduced_from_16_bits"). Throws image::ImageError.
py::dict Read(const std::string &path, uint64_t maxPixels);

// Writes an array with the metadata of such a dict (missing keys: none).
void Write(const std::string &path, const py::array &array, const py::dict &metadata,
           const std::string &format, int quality, int pngCompression);

}  // namespace tinct::python
