// The parts of a JPEG's header that the command carries between formats:
// chroma subsampling and pixel density.
#pragma once

#include <cstdio>  // before jpeglib.h, which needs FILE and size_t
#include <optional>

#include <jpeglib.h>

#include "image.h"

namespace tinct::image::detail {

// 4:4:4, 4:2:2 or 4:2:0 for the usual YCbCr layouts, nothing for others.
std::optional<Subsampling> SubsamplingOf(const jpeg_decompress_struct &cinfo);
// The JFIF density; unknown for none or the 1:1 that writers put by default.
Resolution DensityOf(const jpeg_decompress_struct &cinfo);

// After jpeg_set_defaults.
void SetSampling(jpeg_compress_struct &cinfo, Subsampling sampling);
void SetDensity(jpeg_compress_struct &cinfo, const Resolution &resolution);

}  // namespace tinct::image::detail
