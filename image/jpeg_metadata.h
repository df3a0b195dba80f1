// The parts of a JPEG's header that the command carries between formats:
// chroma subsampling and pixel density.
#pragma once

#include <cstdint>
#include <cstdio>  // before jpeglib.h, which needs FILE and size_t
#include <optional>
#include <vector>

#include <jpeglib.h>

#include "image.h"

namespace tinct::image::detail {

// 4:4:4, 4:2:2 or 4:2:0 for the usual YCbCr layouts, nothing for others.
std::optional<Subsampling> SubsamplingOf(const jpeg_decompress_struct &cinfo);
// The JFIF density; unknown for none or the 1:1 that writers put by default.
Resolution DensityOf(const jpeg_decompress_struct &cinfo);

// The IPTC-IIM records among Photoshop's image resources (what an APP13
// segment holds after its prefix, segments joined), or empty; and the
// resources that hold `iptc` alone, for an APP13 segment. Resource 0x0404
// is what IPTC readers look for; the others are Photoshop's own state
// (thumbnails, guides), stale once the picture is changed.
std::vector<uint8_t> IptcOfResources(const std::vector<uint8_t> &resources);
std::vector<uint8_t> ResourcesOfIptc(const std::vector<uint8_t> &iptc);

// After jpeg_set_defaults.
void SetSampling(jpeg_compress_struct &cinfo, Subsampling sampling);
void SetDensity(jpeg_compress_struct &cinfo, const Resolution &resolution);

}  // namespace tinct::image::detail
