/*
 * Carries PNG metadata between libpng's structures and an Image, in both directions. For reading,
 * KeepUnknownChunks has to run before the chunks are read, since FrameCount and ExifChunk find
 * theirs among the unknown chunks libpng kept; TakeTextAndTime then copies texts, resolution and
 * time into the Image. For writing, PngText first lays out the text entries as pointers into the
 * Image, which must outlive it unchanged, and SetTextAndTime hands them to libpng with resolution
 * and time. Each text's afterPixels flag decides which of the two PngText lists it joins.
 */
#include "png_metadata.h"

#include <cmath>
#include <cstring>
#include <string>

namespace tinct::image::detail {
namespace {

constexpr char kXmpKeyword[] = "XML:com.adobe.xmp";
constexpr char kDescription[] = "Description";
// libpng reads this list as five-byte entries, four letters and a zero, so the count passed with
// it is of names, not bytes.
png_byte kKept[] = {'a', 'c', 'T', 'L', '\0', 'e', 'X', 'I', 'f', '\0'};

char *Text(const std::string &s) { return const_cast<char *>(s.c_str()); }

}  // namespace

void KeepUnknownChunks(png_structp png) {
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_ALWAYS, kKept, 2);
}

const png_unknown_chunk *Unknown(png_structp png, png_infop info, const char *name) {
  png_unknown_chunkp chunks = nullptr;
  const int count = png_get_unknown_chunks(png, info, &chunks);
  // The first chunk of that name wins, and the pointer returned is into libpng's own storage, good
  // only while `info` lives.
  for (int i = 0; i < count; ++i)
    if (std::memcmp(chunks[i].name, name, 4) == 0) return &chunks[i];
  return nullptr;
}

uint32_t FrameCount(png_structp png, png_infop info) {
  const png_unknown_chunk *c = Unknown(png, info, "acTL");
  if (!c || c->size < 8) return 0;
  // Big-endian: bytes 0, 0, 1, 2 give 258. The casts come before the shifts because a top byte of
  // 128 or more would overflow a signed int.
  return static_cast<uint32_t>(c->data[0]) << 24 | static_cast<uint32_t>(c->data[1]) << 16 |
         static_cast<uint32_t>(c->data[2]) << 8 | c->data[3];
}

std::vector<uint8_t> ExifChunk(png_structp png, png_infop info) {
  const png_unknown_chunk *c = Unknown(png, info, "eXIf");
  if (!c || !c->data) return {};
  // Some writers keep the JPEG segment's prefix; the block starts after it.
  static const char kPrefix[6] = {'E', 'x', 'i', 'f', 0, 0};
  const size_t skip = c->size >= 6 && std::memcmp(c->data, kPrefix, 6) == 0 ? 6 : 0;
  return {c->data + skip, c->data + c->size};
}

void TakeTextAndTime(png_structp png, png_infop info, Image &image) {
  png_textp text = nullptr;
  const int count = png_get_text(png, info, &text, nullptr);
  for (int i = 0; i < count; ++i) {
    const png_text &t = text[i];
    // libpng numbers the iTXt kinds from this constant up and tEXt and zTXt below it; the kind
    // also decides which of the two length fields is filled.
    const bool international = t.compression >= PNG_ITXT_COMPRESSION_NONE;
    const size_t length = international ? t.itxt_length : t.text_length;
    if (international && std::strcmp(t.key, kXmpKeyword) == 0) {
      // The first packet is kept; a later one is dropped, and neither reaches `texts`, so XMP is
      // not written twice.
      if (image.xmp.empty()) image.xmp.assign(t.text, t.text + length);
      continue;
    }
    TextChunk chunk;
    chunk.keyword = t.key;
    chunk.text.assign(t.text ? t.text : "", t.text ? length : 0);
    chunk.compressed = t.compression == PNG_TEXT_COMPRESSION_zTXt ||
                       t.compression == PNG_ITXT_COMPRESSION_zTXt;
    chunk.international = international;
    if (international) {
      chunk.language = t.lang ? t.lang : "";
      chunk.translatedKeyword = t.lang_key ? t.lang_key : "";
    }
    image.texts.push_back(std::move(chunk));
  }
  png_uint_32 x = 0, y = 0;
  int unit = 0;
  if (png_get_pHYs(png, info, &x, &y, &unit) && x && y) {
    const bool metre = unit == PNG_RESOLUTION_METER;
    image.resolution.unit = metre ? Resolution::Centimetre : Resolution::None;
    // 2835 pixels a metre become 28.35 a centimetre. Without a metre unit the two numbers are only
    // a ratio and stay as they are.
    image.resolution.x = metre ? x / 100.0 : x;
    image.resolution.y = metre ? y / 100.0 : y;
  }
  png_timep time = nullptr;
  if (png_get_tIME(png, info, &time) && time)
    image.time = {time->year, time->month, time->day, time->hour, time->minute, time->second};
}

PngText::PngText(const Image &image, bool afterPixels) {
  for (const TextChunk &c : image.texts) {
    if (c.afterPixels != afterPixels) continue;
    png_text t{};
    t.compression = c.international
                        ? (c.compressed ? PNG_ITXT_COMPRESSION_zTXt : PNG_ITXT_COMPRESSION_NONE)
                        : (c.compressed ? PNG_TEXT_COMPRESSION_zTXt : PNG_TEXT_COMPRESSION_NONE);
    t.key = Text(c.keyword);
    t.text = Text(c.text);
    if (c.international) {
      t.itxt_length = c.text.size();
      t.lang = Text(c.language);
      t.lang_key = Text(c.translatedKeyword);
    } else {
      t.text_length = c.text.size();
    }
    chunks_.push_back(t);
  }
  // The description and the XMP packet below belong to the list before the pixels alone; going on
  // here would write them a second time.
  if (afterPixels) return;
  bool described = false;
  // Looks at every text, even those due after the pixels, so that a Description still to come also
  // keeps the image's own from being added.
  for (const TextChunk &c : image.texts) described = described || c.keyword == kDescription;
  if (!described && !image.description.empty()) {
    // A TIFF's description, under the keyword PNG registers for it.
    png_text t{};
    t.compression = PNG_ITXT_COMPRESSION_NONE;
    t.key = const_cast<char *>(kDescription);
    t.text = Text(image.description);
    t.itxt_length = image.description.size();
    chunks_.push_back(t);
  }
  if (!image.xmp.empty()) {
    // Uncompressed, as the XMP rules for PNG ask, so that it can be found in place.
    xmp_.assign(image.xmp.begin(), image.xmp.end());
    png_text t{};
    t.compression = PNG_ITXT_COMPRESSION_NONE;
    t.key = const_cast<char *>(kXmpKeyword);
    // Taken only after xmp_ is filled, as assigning to it later could move its characters.
    t.text = Text(xmp_);
    t.itxt_length = xmp_.size();
    chunks_.push_back(t);
  }
}

void MarkAfterPixels(Image &image, size_t first) {
  for (size_t i = first; i < image.texts.size(); ++i) image.texts[i].afterPixels = true;
}

void SetTextAndTime(png_structp png, png_infop info, const Image &image, const PngText &text) {
  if (text.size()) png_set_text(png, info, text.data(), text.size());
  const Resolution &r = image.resolution;
  if (r.known()) {
    // Factors to pixels a metre: 300 an inch is 300 / 0.0254, rounded to 11811.
    const double scale = r.unit == Resolution::Inch         ? 1 / 0.0254
                         : r.unit == Resolution::Centimetre ? 100
                                                            : 1;
    const double x = std::round(r.x * scale), y = std::round(r.y * scale);
    // Tested while still doubles, since converting one out of range is undefined; a value that
    // rounds to 0, exceeds PNG's 31 bits or is NaN leaves the chunk out.
    if (x >= 1 && y >= 1 && x <= PNG_UINT_31_MAX && y <= PNG_UINT_31_MAX)
      png_set_pHYs(png, info, static_cast<png_uint_32>(x), static_cast<png_uint_32>(y),
                   r.unit == Resolution::None ? PNG_RESOLUTION_UNKNOWN : PNG_RESOLUTION_METER);
  }
  const Timestamp &t = image.time;
  if (t.known()) {
    png_time time{static_cast<png_uint_16>(t.year), static_cast<png_byte>(t.month),
                  static_cast<png_byte>(t.day),     static_cast<png_byte>(t.hour),
                  static_cast<png_byte>(t.minute),  static_cast<png_byte>(t.second)};
    png_set_tIME(png, info, &time);
  }
}

}  // namespace tinct::image::detail
