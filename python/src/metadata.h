// What tinct.Image holds of its file besides the pixels: every field of the
// decoded image::Image but the pixels, their transparency and the size, so
// that a file's metadata reaches the output whole, as the command carries
// it. Python sees it as tinct._tinct.Metadata, through properties of
// Python types, and pickles it by them, so that an Image travels to other
// processes (a batch's pool, a Dask cluster) whole.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

#include "image/image.h"

namespace tinct::python {

namespace py = pybind11;

struct Metadata {
  image::Image image;  // without pixels, alpha and size
};

// The metadata of a decoded image whose pixels have been taken.
Metadata MetadataOf(image::Image &&image);

// "444", "422" or "420", as Metadata names them; throws ValueError for others.
image::Subsampling SubsamplingNamed(const std::string &name);

// Defines tinct._tinct.Metadata.
void BindMetadata(py::module_ &m);

}  // namespace tinct::python
