// What travels with the pixels: EXIF orientation and resolution, XMP, PNG
// text, pHYs and tIME, JPEG subsampling and density, animation notes; and
// the eight orientations turned upright.
#include <png.h>

#include <cstring>

#include "fixtures.h"
#include "image/metadata.h"

namespace tinct::image::test {
namespace {

// A TIFF-structured EXIF block with Orientation and, when `dpi`, the resolution.
Bytes Exif(bool little, uint16_t orientation, uint32_t dpi = 0) {
  Bytes b;
  // Appends a 16-bit value in the byte order under test. All the numbers in the block go through
  // it, so the two orders differ only here, in u32 and in the "II" or "MM" mark.
  auto u16 = [&](uint32_t v) {
    if (little)
      b.insert(b.end(), {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)});
    else
      b.insert(b.end(), {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
  };
  // Built from two u16 calls: the order of the halves has to follow the byte order as well, low
  // half first for "II", high half first for "MM".
  auto u32 = [&](uint32_t v) {
    if (little) {
      u16(v & 0xFFFF);
      u16(v >> 16);
    } else {
      u16(v >> 16);
      u16(v & 0xFFFF);
    }
  };
  b.insert(b.end(), little ? std::initializer_list<uint8_t>{'I', 'I'}
                           : std::initializer_list<uint8_t>{'M', 'M'});
  u16(42);
  u32(8);
  const uint16_t entries = dpi ? 4 : 1;
  u16(entries);
  // Offset from the block's start to the first rational: 8 bytes of header, 2 of entry count, 12
  // for each entry and 4 for the next directory's offset. With 4 entries that is 8 + 2 + 48 + 4 =
  // 62, and the second rational lies at 70. An entry added here must be counted in `entries`, or
  // both offsets point wrong.
  const uint32_t rationals = 8 + 2 + 12u * entries + 4;
  // XResolution and YResolution are of type 5 (RATIONAL), 8 bytes each, too long for an entry's
  // 4-byte value field, which therefore holds an offset.
  if (dpi) {
    u16(0x011A);
    u16(5);
    u32(1);
    u32(rationals);
    u16(0x011B);
    u16(5);
    u32(1);
    u32(rationals + 8);
  }
  u16(0x0112);
  u16(3);
  u32(1);
  u16(orientation);
  // A SHORT fills the first two bytes of the value field in either byte order; these two zero
  // bytes pad it to four.
  u16(0);
  if (dpi) {
    u16(0x0128);
    u16(3);
    u32(1);
    u16(2);
    u16(0);
  }
  // No further directory. The rationals must follow at once, since their offsets were worked out
  // on that.
  u32(0);
  if (dpi) {
    // The same resolution as two different fractions, 300/1 and 600/2 for 300 dpi, so that a
    // reader ignoring the denominator would give 600 for y.
    u32(dpi);
    u32(1);
    u32(dpi * 2);
    u32(2);
  }
  return b;
}

TEST(Exif, OrientationAndResolutionInEitherByteOrder) {
  for (bool little : {true, false}) {
    SCOPED_TRACE(little);
    Bytes exif = Exif(little, 6, 300);
    EXPECT_EQ(ExifOrientation(exif), 6);
    const Resolution r = ExifResolution(exif);
    EXPECT_EQ(r.unit, Resolution::Inch);
    EXPECT_EQ(r.x, 300);
    EXPECT_EQ(r.y, 300);
    const Bytes before = exif;
    SetExifUpright(exif);
    EXPECT_EQ(ExifOrientation(exif), 1);
    size_t changed = 0;
    // Orientation 6 to 1 alters only the low byte of the SHORT, 0x0006 to 0x0001, so one byte
    // differs in either byte order.
    for (size_t i = 0; i < exif.size(); ++i) changed += exif[i] != before[i];
    EXPECT_EQ(changed, 1u);  // patched in place, nothing else touched
  }
  // Absent, out of range or cut short: upright.
  EXPECT_EQ(ExifOrientation({}), 1);
  EXPECT_EQ(ExifOrientation(Exif(true, 9)), 1);
  Bytes cut = Exif(false, 3);
  // Ends inside the only entry: 8 bytes of header, 2 of count, then the tag and type, but neither
  // count nor value.
  cut.resize(14);
  EXPECT_EQ(ExifOrientation(cut), 1);
  EXPECT_FALSE(ExifResolution(Exif(true, 1)).known());
}

// Where each orientation puts the stored rows and columns, in EXIF's own
// words: the 0th row and the 0th column lie at these sides of the picture
// as it is meant to be seen.
enum Side { Top, Bottom, Left, Right };
const struct {
  int orientation;
  Side row0, column0;
} kOrientations[] = {{1, Top, Left}, {2, Top, Right}, {3, Bottom, Right}, {4, Bottom, Left},
                     {5, Left, Top}, {6, Right, Top}, {7, Right, Bottom}, {8, Left, Bottom}};

TEST(Orient, EveryOrientationShowsThePictureAsMeant) {
  // Unequal sides, so that a missing swap of width and height shows.
  const int32_t w = 5, h = 3;  // stored
  for (const auto &o : kOrientations) {
    SCOPED_TRACE(o.orientation);
    Image image = Pattern(w, h, 3, true);
    image.orientation = o.orientation;
    image.exif = Exif(true, static_cast<uint16_t>(o.orientation));
    // Orient works in place, so the stored pixels are kept for comparison.
    const Image stored = image;
    Orient(image);
    // Where row 0 ends up at the left or right, stored rows become columns and 5 x 3 turns into 3
    // x 5.
    const bool turned = o.row0 == Left || o.row0 == Right;
    ASSERT_EQ(image.width, turned ? h : w);
    ASSERT_EQ(image.height, turned ? w : h);
    EXPECT_EQ(image.orientation, 1);
    EXPECT_EQ(ExifOrientation(image.exif), 1);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        // Stored row y runs along side row0, y rows in; column x along column0.
        int32_t dx = 0, dy = 0;
        if (!turned) {
          dy = o.row0 == Top ? y : h - 1 - y;
          dx = o.column0 == Left ? x : w - 1 - x;
        } else {
          // For orientation 6 stored pixel (1, 0) goes to dx = 3 - 1 - 0 = 2, dy = 1: index 1 in
          // the stored picture, 1 * 3 + 2 = 5 in the upright one.
          dx = o.row0 == Left ? y : h - 1 - y;
          dy = o.column0 == Top ? x : w - 1 - x;
        }
        const size_t from = static_cast<size_t>(y * w + x),
                     to = static_cast<size_t>(dy * image.width + dx);
        ASSERT_EQ(0, std::memcmp(&image.pixels[3 * to], &stored.pixels[3 * from], 3))
            << x << "," << y;
        ASSERT_EQ(image.alpha[to], stored.alpha[from]) << x << "," << y;
      }
  }
}

TEST(PngMetadata, TextXmpResolutionAndTimeRoundTrip) {
  TempDir dir;
  Image image = Pattern(9, 7, 3, false);
  // One text for each of PNG's kinds: plain (tEXt), compressed (zTXt) and international (iTXt),
  // the last with its language and translated keyword.
  image.texts = {{"Title", "plain", false, false},
                 {"Comment", std::string(500, 'z'), true, false},
                 {"Author", "Ünïcode", false, true, "de", "Autor"}};
  image.xmp = {'<', 'x', 'm', 'p', '/', '>'};
  // pHYs holds whole pixels per metre, so two decimals per centimetre survive exactly: 59.06 is
  // stored as 5906.
  image.resolution = {Resolution::Centimetre, 118.11, 59.06};
  image.time = {2023, 4, 5, 6, 7, 8};
  Write(dir.Path("meta.png"), image, Format::Png);
  const Image back = Read(dir.Path("meta.png"));
  ASSERT_EQ(back.texts.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(back.texts[i].keyword, image.texts[i].keyword);
    EXPECT_EQ(back.texts[i].text, image.texts[i].text);
    EXPECT_EQ(back.texts[i].compressed, image.texts[i].compressed);
    EXPECT_EQ(back.texts[i].international, image.texts[i].international);
    EXPECT_EQ(back.texts[i].language, image.texts[i].language);
    EXPECT_EQ(back.texts[i].translatedKeyword, image.texts[i].translatedKeyword);
  }
  EXPECT_EQ(back.xmp, image.xmp);
  EXPECT_EQ(back.resolution.unit, Resolution::Centimetre);
  EXPECT_DOUBLE_EQ(back.resolution.x, 118.11);  // 11811 per metre
  EXPECT_DOUBLE_EQ(back.resolution.y, 59.06);
  EXPECT_EQ(back.time.year, 2023);
  EXPECT_EQ(back.time.second, 8);
  // The XMP packet is the iTXt chunk its rules name, not one of the texts.
  const Bytes bytes = ReadBytes(dir.Path("meta.png"));
  EXPECT_NE(std::search(bytes.begin(), bytes.end(), "XML:com.adobe.xmp", "XML:com.adobe.xmp" + 17),
            bytes.end());
  // Into a JPEG the resolution goes as JFIF density, in whole dots per inch.
  Write(dir.Path("meta.jpg"), back, Format::Jpeg);
  const Image jpeg = Read(dir.Path("meta.jpg"));
  // 118.11 * 2.54 = 299.9994 and 59.06 * 2.54 = 150.01, which round to 300 and 150.
  EXPECT_EQ(jpeg.resolution.unit, Resolution::Inch);
  EXPECT_EQ(jpeg.resolution.x, 300);
  EXPECT_EQ(jpeg.resolution.y, 150);
  EXPECT_EQ(jpeg.xmp, image.xmp);
}

TEST(PngMetadata, OneBitPicturesStayOneBit) {
  TempDir dir;
  // 13 pixels take 13 bits, so each packed row ends partway through its second byte.
  Image image = Pattern(13, 5, 1, false);
  for (uint8_t &v : image.pixels) v = v < 100 ? 0 : 255;
  image.oneBit = true;
  Write(dir.Path("bits.png"), image, Format::Png);
  const Bytes bytes = ReadBytes(dir.Path("bits.png"));
  // Byte 24 follows the signature (8), the chunk's length and type (4 + 4) and the width and
  // height (4 + 4).
  EXPECT_EQ(bytes[24], 1);  // IHDR's bit depth
  EXPECT_EQ(bytes[25], 0);  // grey
  const Image back = Read(dir.Path("bits.png"));
  EXPECT_TRUE(back.oneBit);
  EXPECT_EQ(back.pixels, image.pixels);
}

TEST(PngMetadata, AnAnimatedPngSaysItsStillPictureWasUsed) {
  TempDir dir;
  const std::string path = dir.Path("anim.png");
  std::FILE *file = std::fopen(path.c_str(), "wb");
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, file);
  png_set_IHDR(png, info, 2, 1, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // acTL: 4 frames, played once; libpng writes it before IDAT as an unknown chunk.
  png_byte actl[8] = {0, 0, 0, 4, 0, 0, 0, 1};
  png_unknown_chunk chunk{{'a', 'c', 'T', 'L', 0}, actl, sizeof actl, PNG_HAVE_IHDR};
  // The capital last letter of acTL marks it as not safe to copy, and libpng writes such an
  // unknown chunk only when told to keep it always.
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_ALWAYS, nullptr, 0);
  png_set_unknown_chunks(png, info, &chunk, 1);
  png_write_info(png, info);
  png_byte row[2] = {10, 200};
  png_write_row(png, row);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(file);
  const Image image = Read(path);
  EXPECT_EQ(image.pixels, (Bytes{10, 200}));
  // The count comes from acTL alone: the file holds no frame chunks.
  EXPECT_EQ(image.notes, std::vector<std::string>{
                             "an animated PNG of 4 frames: only its still picture was used"});
}

TEST(JpegMetadata, SubsamplingIsReadAndWritten) {
  TempDir dir;
  const Image image = Pattern(32, 16, 3, false);
  for (Subsampling s : {Subsampling::S444, Subsampling::S422, Subsampling::S420}) {
    Write(dir.Path("s.jpg"), image, Format::Jpeg, {.subsampling = s});
    EXPECT_EQ(Read(dir.Path("s.jpg")).subsampling, s);
  }
  // Grey has no chroma to subsample, so the option leaves no trace and none is read back.
  Write(dir.Path("grey.jpg"), Pattern(32, 16, 1, false), Format::Jpeg,
        {.subsampling = Subsampling::S444});
  EXPECT_EQ(Read(dir.Path("grey.jpg")).subsampling, std::nullopt);
}

TEST(JpegMetadata, ExifResolutionAndOrientationAreRead) {
  TempDir dir;
  Image image = Pattern(16, 8, 3, false);
  // The resolution is given only inside the EXIF block, here in big-endian order.
  image.exif = Exif(false, 8, 240);
  Write(dir.Path("exif.jpg"), image, Format::Jpeg);
  const Image back = Read(dir.Path("exif.jpg"));
  EXPECT_EQ(back.orientation, 8);
  EXPECT_EQ(back.resolution.unit, Resolution::Inch);
  EXPECT_EQ(back.resolution.x, 240);
}

}  // namespace
}  // namespace tinct::image::test
