// Image files through the command's own codecs.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "image/image.h"
#include "metadata.h"

namespace tinct::python {

namespace py = pybind11;

// Every format the codecs know, in the image library's order: its name as
// the command takes it, the extension it writes, and whether it is written.
std::vector<std::tuple<std::string, std::string, bool>> Formats();
// A name the command's --format takes ("png", "jpg" or "jpeg", "tif" or
// "tiff", "webp", "gif"; any case) as the library names the format; empty
// for others.
std::string FormatNamed(const std::string &name);
// The name of a file's format by its extension, as the command tells it;
// empty when it cannot.
std::string FormatNameOf(const std::string &path);

// The names of the decoder report levels (ReadLimits::failOn), weakest first.
std::vector<std::string> FailLevels();
// What read() does by default, as the command: "max_pixels", "fail_on",
// "to_srgb"; and write(): "quality", "png_compression", "lossless".
py::dict ReadDefaults();
py::dict WriteDefaults();

// Reads a file: its pixels as an array, its metadata, and what the command
// says of it besides (calls::ReadReport). With `autoOrient`, turned upright by
// its orientation as the command's --auto-orient turns it, its EXIF then
// saying so. Throws image::ImageError.
std::tuple<py::array, Metadata, std::vector<std::string>> Read(const std::string &path,
                                                               uint64_t maxPixels,
                                                               const std::string &failOn,
                                                               bool toSrgb, bool autoOrient);

// The same for a file's bytes in memory; messages and notes name it `name`.
std::tuple<py::array, Metadata, std::vector<std::string>> ReadMemory(const py::buffer &data,
                                                                     const std::string &name,
                                                                     uint64_t maxPixels,
                                                                     const std::string &failOn,
                                                                     bool toSrgb, bool autoOrient);

// Writes an array with the metadata (None: none) of the file it came from,
// as the command writes a result of that file, in the format named as
// Formats() names it. `subsampling` is "444", "422", "420", or empty for
// the command's default. Returns the notes of the writer, each
// "NAME: note" as the command says them.
std::vector<std::string> Write(const std::string &path, const py::array &array,
                               const py::object &metadata, const std::string &format, int quality,
                               int pngCompression, bool lossless, const std::string &subsampling);

// The same into memory: the file's bytes, and the notes, naming it `name`.
std::tuple<py::bytes, std::vector<std::string>> WriteMemory(const std::string &name,
                                                            const py::array &array,
                                                            const py::object &metadata,
                                                            const std::string &format, int quality,
                                                            int pngCompression, bool lossless,
                                                            const std::string &subsampling);

}  // namespace tinct::python
