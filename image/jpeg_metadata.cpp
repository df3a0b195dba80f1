/*
 * Translates between libjpeg's header fields and the subsampling and resolution an image carries,
 * and wraps and unwraps IPTC data in Photoshop's resource blocks. The reading side takes a
 * decompressor whose header has been read and answers with an empty or unknown value where the
 * file says nothing usable. The writing side changes a compressor's settings only where it has
 * something valid to put, so libjpeg's defaults stand otherwise.
 */
#include "jpeg_metadata.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tinct::image::detail {

std::optional<Subsampling> SubsamplingOf(const jpeg_decompress_struct &cinfo) {
  if (cinfo.num_components != 3 || cinfo.jpeg_color_space != JCS_YCbCr) return std::nullopt;
  const jpeg_component_info *c = cinfo.comp_info;
  // The factors are compared as stored, not as ratios: chroma at 2x2 gives nothing, even beside
  // luma at 2x2.
  for (int i = 1; i < 3; ++i)
    if (c[i].h_samp_factor != 1 || c[i].v_samp_factor != 1) return std::nullopt;
  if (c[0].h_samp_factor == 1 && c[0].v_samp_factor == 1) return Subsampling::S444;
  if (c[0].h_samp_factor == 2 && c[0].v_samp_factor == 1) return Subsampling::S422;
  if (c[0].h_samp_factor == 2 && c[0].v_samp_factor == 2) return Subsampling::S420;
  return std::nullopt;
}

Resolution DensityOf(const jpeg_decompress_struct &cinfo) {
  Resolution r;
  // Density 1:1 without a unit is what writers put when they know nothing.
  if (!cinfo.saw_JFIF_marker || (cinfo.density_unit == 0 && cinfo.X_density == cinfo.Y_density))
    return r;
  // Unit 0 gets here only with unequal densities, which then give the shape of a pixel rather than
  // its size.
  r.unit = cinfo.density_unit == 1   ? Resolution::Inch
           : cinfo.density_unit == 2 ? Resolution::Centimetre
                                     : Resolution::None;
  r.x = cinfo.X_density;
  r.y = cinfo.Y_density;
  return r.known() ? r : Resolution{};
}

namespace {

constexpr uint16_t kIptcResource = 0x0404;

uint32_t BigEndian(const uint8_t *p, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v = v << 8 | p[i];
  return v;
}

}  // namespace

std::vector<uint8_t> IptcOfResources(const std::vector<uint8_t> &resources) {
  // Each: "8BIM", its id, a Pascal name padded to an even length, the
  // data's length, the data padded to an even length.
  const size_t size = resources.size();
  const uint8_t *b = resources.data();
  for (size_t at = 0; at + 7 <= size;) {
    if (std::memcmp(b + at, "8BIM", 4) != 0) break;
    const uint32_t id = BigEndian(b + at + 4, 2);
    // Counts the length byte with the name, rounded up to even: an empty name takes 2 bytes, one
    // of 3 letters takes 4.
    const size_t name = (size_t{b[at + 6]} + 2) & ~size_t{1};
    const size_t lengthAt = at + 6 + name;
    if (lengthAt + 4 > size) break;
    const size_t length = BigEndian(b + lengthAt, 4);
    const size_t data = lengthAt + 4;
    // The check above keeps `data` within `size`, so the subtraction cannot wrap; a length running
    // past the end stops the walk with nothing found.
    if (length > size - data) break;
    if (id == kIptcResource) return {b + data, b + data + length};
    at = data + ((length + 1) & ~size_t{1});
  }
  return {};
}

std::vector<uint8_t> ResourcesOfIptc(const std::vector<uint8_t> &iptc) {
  // The last two zeros are the empty name, its length byte and padding; the data's length follows,
  // high byte first, without counting the pad byte.
  std::vector<uint8_t> out = {'8', 'B', 'I', 'M', kIptcResource >> 8, kIptcResource & 0xFF, 0, 0};
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<uint8_t>(iptc.size() >> shift));
  out.insert(out.end(), iptc.begin(), iptc.end());
  if (iptc.size() % 2) out.push_back(0);
  return out;
}

void SetSampling(jpeg_compress_struct &cinfo, Subsampling sampling) {
  if (cinfo.num_components != 3) return;
  cinfo.comp_info[0].h_samp_factor = sampling == Subsampling::S444 ? 1 : 2;
  cinfo.comp_info[0].v_samp_factor = sampling == Subsampling::S420 ? 2 : 1;
  for (int i = 1; i < 3; ++i)
    cinfo.comp_info[i].h_samp_factor = cinfo.comp_info[i].v_samp_factor = 1;
}

void SetDensity(jpeg_compress_struct &cinfo, const Resolution &resolution) {
  Resolution r = resolution;
  // JFIF densities are whole numbers: a metric one such as PNG's 28.35 per
  // centimetre keeps its precision better as 72 per inch.
  if (r.unit == Resolution::Centimetre && (r.x != std::floor(r.x) || r.y != std::floor(r.y))) {
    r.unit = Resolution::Inch;
    r.x *= 2.54;
    r.y *= 2.54;
  }
  // Densities are 16-bit fields, so a larger value is dropped, not clamped.
  if (!r.known() || r.x > 65535 || r.y > 65535) return;
  cinfo.density_unit = r.unit == Resolution::Inch ? 1 : r.unit == Resolution::Centimetre ? 2 : 0;
  // Adding 0.5 before the cast rounds to nearest: 28.35 per centimetre became 72.009 per inch
  // above and is stored as 72. The floor of 1 keeps a tiny density from becoming 0.
  cinfo.X_density = static_cast<UINT16>(std::max(1.0, r.x + 0.5));
  cinfo.Y_density = static_cast<UINT16>(std::max(1.0, r.y + 0.5));
}

}  // namespace tinct::image::detail
