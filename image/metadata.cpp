/*
 * Reads the few EXIF tags the codecs need, orientation and resolution, straight from the raw TIFF
 * bytes, and turns decoded pixels upright. The parser is built afresh over the block for each
 * query and keeps only the byte order and where the directory's entries lie. Orient ties the
 * halves together: it moves the pixels, then resets both the image's orientation and the tag in
 * its EXIF block, so that the turn is not applied twice. ExifToWrite goes the other way, making a
 * minimal block when only the orientation has to be carried.
 */
#include "metadata.h"

#include <cstring>

namespace tinct::image {
namespace {

constexpr uint16_t kOrientation = 0x0112;
constexpr uint16_t kXResolution = 0x011A;
constexpr uint16_t kYResolution = 0x011B;
constexpr uint16_t kResolutionUnit = 0x0128;
constexpr uint16_t kShort = 3;
constexpr uint16_t kRational = 5;

// The 0th directory of a TIFF-structured block, every read bounds-checked.
class Directory {
 public:
  // Any early return leaves count_ at 0, so a malformed block acts as an empty directory and every
  // Find gives 0. little_ has to be set before the first U16, which depends on it.
  explicit Directory(const std::vector<uint8_t> &block) : b_(block) {
    if (b_.size() < 8) return;
    if (b_[0] == 'I' && b_[1] == 'I')
      little_ = true;
    else if (b_[0] != 'M' || b_[1] != 'M')
      return;
    if (U16(2) != 42) return;
    const uint32_t at = U32(4);
    if (at < 8 || at > b_.size() - 2) return;
    count_ = U16(at);
    first_ = at + 2;
    // A count running past the block is cut to the whole entries present, which lets Find and the
    // entry readers index unchecked: 40 bytes with entries from 10 and a count of 5 leave (40 -
    // 10) / 12 = 2.
    if (first_ + 12ull * count_ > b_.size())
      count_ = static_cast<uint16_t>((b_.size() - first_) / 12);
  }

  // The offset of the entry for `tag`, or 0.
  size_t Find(uint16_t tag) const {
    // The first entry wins when a tag is repeated. 0 can mean "missing" because entries start at
    // offset 10 or later.
    for (size_t i = 0; i < count_; ++i)
      if (U16(first_ + 12 * i) == tag) return first_ + 12 * i;
    return 0;
  }
  uint16_t Type(size_t entry) const { return U16(entry + 2); }
  uint32_t Count(size_t entry) const { return U32(entry + 4); }
  // A SHORT held in the entry itself.
  uint16_t Short(size_t entry) const { return U16(entry + 8); }
  // A RATIONAL, which lies elsewhere; 0 when it lies outside the block.
  double Rational(size_t entry) const {
    const uint32_t at = U32(entry + 8);
    // The offset is compared first, since the unsigned subtraction would wrap for one beyond the
    // end.
    if (at > b_.size() || b_.size() - at < 8) return 0;
    const uint32_t den = U32(at + 4);
    return den ? static_cast<double>(U32(at)) / den : 0;
  }
  bool little() const { return little_; }

 private:
  uint16_t U16(size_t at) const {
    return little_ ? static_cast<uint16_t>(b_[at] | b_[at + 1] << 8)
                   : static_cast<uint16_t>(b_[at] << 8 | b_[at + 1]);
  }
  uint32_t U32(size_t at) const {
    return little_ ? static_cast<uint32_t>(U16(at) | static_cast<uint32_t>(U16(at + 2)) << 16)
                   : static_cast<uint32_t>(static_cast<uint32_t>(U16(at)) << 16 | U16(at + 2));
  }

  // Not a copy: the block must outlive the Directory.
  const std::vector<uint8_t> &b_;
  bool little_ = false;
  size_t first_ = 0;
  uint16_t count_ = 0;
};

// Reading and resetting share this test, so they agree on which entry counts.
size_t OrientationEntry(const Directory &d) {
  const size_t e = d.Find(kOrientation);
  return e && d.Type(e) == kShort && d.Count(e) == 1 ? e : 0;
}

}  // namespace

int ExifOrientation(const std::vector<uint8_t> &exif) {
  const Directory d(exif);
  const size_t e = OrientationEntry(d);
  const int o = e ? d.Short(e) : 1;
  return o >= 1 && o <= 8 ? o : 1;
}

void SetExifUpright(std::vector<uint8_t> &exif) {
  const Directory d(exif);
  const size_t e = OrientationEntry(d);
  if (!e) return;
  // The value 1 as a SHORT in the block's own byte order, patched in place so that no offset
  // moves.
  exif[e + 8] = d.little() ? 1 : 0;
  exif[e + 9] = d.little() ? 0 : 1;
}

void CopyMetadata(const Image &from, Image &to) {
  to.icc = from.icc;
  to.exif = from.exif;
  to.exifAfterPixels = from.exifAfterPixels;
  to.xmp = from.xmp;
  to.iptc = from.iptc;
  to.comment = from.comment;
  to.resolution = from.resolution;
  to.texts = from.texts;
  to.time = from.time;
  to.description = from.description;
  to.orientation = from.orientation;
}

std::vector<uint8_t> ExifToWrite(const Image &image) {
  // An existing block is returned unchanged; an empty result means there is nothing to write.
  if (!image.exif.empty() || image.orientation == 1) return image.exif;
  // Big-endian: the header, one directory of one entry (Orientation, SHORT,
  // count 1, the value left-justified in its four bytes), no next directory.
  const auto o = static_cast<uint8_t>(image.orientation);
  // The entry starts at byte 10 and its value at 18, so the orientation is byte 19.
  return {'M',    'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0,
          kShort, 0,   0, 0,  1, 0, o, 0, 0, 0, 0,    0,    0};
}

Resolution ExifResolution(const std::vector<uint8_t> &exif) {
  const Directory d(exif);
  Resolution r;
  const size_t x = d.Find(kXResolution), y = d.Find(kYResolution);
  // Both axes are required; one alone gives the default Resolution.
  if (!x || !y || d.Type(x) != kRational || d.Type(y) != kRational) return r;
  r.x = d.Rational(x);
  r.y = d.Rational(y);
  // EXIF's default unit is the inch; 1 means none.
  const size_t u = d.Find(kResolutionUnit);
  const uint16_t unit = u && d.Type(u) == kShort ? d.Short(u) : 2;
  r.unit = unit == 3 ? Resolution::Centimetre : unit == 1 ? Resolution::None : Resolution::Inch;
  if (!r.known()) r = {};
  return r;
}

std::string OrientationName(int o) {
  switch (o) {
    case 2: return "mirrored left to right";
    case 3: return "rotated 180°";
    case 4: return "mirrored top to bottom";
    case 5: return "mirrored and rotated 90° anticlockwise";
    case 6: return "rotated 90° clockwise";
    case 7: return "mirrored and rotated 90° clockwise";
    case 8: return "rotated 90° anticlockwise";
    default: return "upright";
  }
}

// Walks the output and fetches each pixel from its stored place, so `in` and `out` must not
// overlap. With orientation 6, a 3 by 2 picture becomes 2 by 3, and output (0, 0) comes from
// stored (0, 1), the bottom left.
void OrientRows(const uint8_t *in, size_t inStride, int32_t width, int32_t height, size_t bytes,
                int orientation, uint8_t *out, size_t outStride) {
  const bool swap = orientation >= 5;
  const int32_t outW = swap ? height : width, outH = swap ? width : height;
  for (int32_t y = 0; y < outH; ++y) {
    uint8_t *o = out + static_cast<size_t>(y) * outStride;
    for (int32_t x = 0; x < outW; ++x, o += bytes) {
      // The stored pixel that shows at (x, y).
      int32_t sx = x, sy = y;
      switch (orientation) {
        case 2: sx = width - 1 - x; break;
        case 3: sx = width - 1 - x, sy = height - 1 - y; break;
        case 4: sy = height - 1 - y; break;
        case 5: sx = y, sy = x; break;
        case 6: sx = y, sy = height - 1 - x; break;
        case 7: sx = width - 1 - y, sy = height - 1 - x; break;
        case 8: sx = width - 1 - y, sy = x; break;
        default: break;
      }
      std::memcpy(o, in + static_cast<size_t>(sy) * inStride + static_cast<size_t>(sx) * bytes,
                  bytes);
    }
  }
}

void Orient(Image &image) {
  const int o = image.orientation;
  if (o < 2 || o > 8) return;
  const bool swap = o >= 5;
  const int32_t w = image.width, h = image.height;
  const int32_t outW = swap ? h : w;
  auto turn = [&](std::vector<uint8_t> &plane, size_t bytes) {
    if (plane.empty()) return;
    // The pixel count is unchanged by turning, so the size holds even when width and height trade
    // places.
    std::vector<uint8_t> turned(plane.size());
    OrientRows(plane.data(), static_cast<size_t>(w) * bytes, w, h, bytes, o, turned.data(),
               static_cast<size_t>(outW) * bytes);
    plane.swap(turned);
  };
  turn(image.pixels, static_cast<size_t>(image.channels));
  turn(image.alpha, 1);
  // Only after both planes are turned, and the resolution follows its axes.
  if (swap) {
    std::swap(image.width, image.height);
    std::swap(image.resolution.x, image.resolution.y);
  }
  image.orientation = 1;
  SetExifUpright(image.exif);
}

}  // namespace tinct::image
