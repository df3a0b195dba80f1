// Metadata carried where the formats can hold it and said where they
// cannot: IPTC and the JPEG comment, a profile too large for a JPEG or
// malformed for libpng, a TIFF's orientation, and a PNG's chunks after its
// pixels, in bands as whole.
#include <png.h>
#include <tiffio.h>

#include <jpeglib.h>
#include <cstdio>
#include <cstring>

#include "fixtures.h"
#include "image/metadata.h"

namespace tinct::image::test {
namespace {

// The chunk types of a PNG file, in order.
std::vector<std::string> ChunkTypes(const Bytes &png) {
  std::vector<std::string> types;
  for (size_t at = 8; at + 8 <= png.size();) {
    const uint32_t length = static_cast<uint32_t>(png[at]) << 24 | png[at + 1] << 16 |
                            png[at + 2] << 8 | png[at + 3];
    types.emplace_back(reinterpret_cast<const char *>(&png[at + 4]), 4);
    at += 12 + length;
  }
  return types;
}

size_t Position(const std::vector<std::string> &types, const std::string &type) {
  return static_cast<size_t>(std::find(types.begin(), types.end(), type) - types.begin());
}

// Two IPTC-IIM records: the object name and a keyword, of odd length.
const Bytes kIptc = {0x1C, 2, 5, 0, 4, 'n', 'a', 'm', 'e', 0x1C, 2, 25, 0, 3, 'k', 'e', 'y'};

// A JPEG as other writers make it: Photoshop's resources in APP13 (another
// resource, with a name, before the IPTC one) and a comment.
void WriteJpegWithIptc(const std::string &path) {
  const std::string temporary = path + ".plain";
  WriteJpeg(temporary, Pattern(16, 8, 3, false));
  jpeg_decompress_struct in;
  jpeg_compress_struct out;
  jpeg_error_mgr errors;
  in.err = out.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&in);
  jpeg_create_compress(&out);
  std::FILE *from = std::fopen(temporary.c_str(), "rb");
  std::FILE *to = std::fopen(path.c_str(), "wb");
  jpeg_stdio_src(&in, from);
  jpeg_read_header(&in, TRUE);
  jvirt_barray_ptr *coefficients = jpeg_read_coefficients(&in);
  jpeg_copy_critical_parameters(&in, &out);
  jpeg_stdio_dest(&out, to);
  jpeg_write_coefficients(&out, coefficients);
  Bytes app13 = {'P', 'h', 'o', 't', 'o', 's', 'h', 'o', 'p', ' ', '3', '.', '0', 0};
  const Bytes other = {'8', 'B', 'I', 'M', 0x03, 0xED, 3, 'r', 'e', 's', 0, 0, 0, 3, 1, 2, 3, 0};
  app13.insert(app13.end(), other.begin(), other.end());
  const Bytes head = {'8', 'B', 'I', 'M', 0x04, 0x04,
                      0,   0,   0,   0,   0,    static_cast<uint8_t>(kIptc.size())};
  app13.insert(app13.end(), head.begin(), head.end());
  app13.insert(app13.end(), kIptc.begin(), kIptc.end());
  app13.push_back(0);
  jpeg_write_marker(&out, JPEG_APP0 + 13, app13.data(), static_cast<unsigned>(app13.size()));
  const char comment[] = "a comment";
  jpeg_write_marker(&out, JPEG_COM, reinterpret_cast<const JOCTET *>(comment), 9);
  jpeg_finish_compress(&out);
  jpeg_finish_decompress(&in);
  jpeg_destroy_compress(&out);
  jpeg_destroy_decompress(&in);
  std::fclose(from);
  std::fclose(to);
}

TEST(Carried, IptcAndCommentJpegToJpegAndIptcToTiff) {
  TempDir dir;
  const std::string source = dir.Path("source.jpg");
  WriteJpegWithIptc(source);
  const Image read = Read(source);
  EXPECT_EQ(read.iptc, kIptc);
  EXPECT_EQ(read.comment, "a comment");

  EXPECT_TRUE(Write(dir.Path("out.jpg"), read, Format::Jpeg).empty());
  const Image again = Read(dir.Path("out.jpg"));
  EXPECT_EQ(again.iptc, kIptc);
  EXPECT_EQ(again.comment, "a comment");

  // TIFF holds the IPTC (read here by libtiff itself), not the comment.
  const std::vector<std::string> notes = Write(dir.Path("out.tif"), read, Format::Tiff);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find("JPEG comment left out"), std::string::npos) << notes[0];
  TIFF *t = TIFFOpen(dir.Path("out.tif").c_str(), "r");
  ASSERT_TRUE(t);
  uint32_t count = 0;
  uint8_t *data = nullptr;
  ASSERT_TRUE(TIFFGetField(t, TIFFTAG_RICHTIFFIPTC, &count, &data));
  EXPECT_EQ(Bytes(data, data + count), kIptc);
  TIFFClose(t);
  EXPECT_EQ(Read(dir.Path("out.tif")).iptc, kIptc);

  // PNG holds neither, and says so.
  EXPECT_EQ(Write(dir.Path("out.png"), read, Format::Png).size(), 2u);
}

TEST(Carried, AProfileTooLargeForAJpegIsLeftOutWithANote) {
  TempDir dir;
  Image image = Pattern(8, 8, 3, false);
  image.icc = FakeIcc("RGB ", size_t{255} * 65519 + 1);
  const std::vector<std::string> notes = Write(dir.Path("big.jpg"), image, Format::Jpeg);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find("ICC profile of 16707346 bytes left out"), std::string::npos) << notes[0];
  EXPECT_TRUE(Read(dir.Path("big.jpg")).icc.empty());
  // The largest that fits goes in whole.
  image.icc.resize(size_t{255} * 65519);
  image.icc[0] = image.icc[1] = image.icc[2] = image.icc[3] = 0;
  EXPECT_TRUE(Write(dir.Path("most.jpg"), image, Format::Jpeg).empty());
  EXPECT_EQ(Read(dir.Path("most.jpg")).icc.size(), image.icc.size());
}

TEST(Carried, AProfileLibpngRefusesIsNoted) {
  TempDir dir;
  Image image = Pattern(8, 8, 3, false);
  image.icc = FakeIcc("RGB ", 200);
  image.icc[3] = 100;  // the length it claims is not its own
  const std::vector<std::string> notes = Write(dir.Path("out.png"), image, Format::Png);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find("ICC profile left out"), std::string::npos) << notes[0];
}

// A TIFF stored turned shows the same way from every format it is written in.
TEST(Carried, ATiffsOrientationBecomesExif) {
  TempDir dir;
  Image turned = Pattern(12, 7, 3, false);
  turned.orientation = 6;
  Write(dir.Path("turned.tif"), turned, Format::Tiff);
  const Image read = Read(dir.Path("turned.tif"));
  ASSERT_EQ(read.orientation, 6);
  ASSERT_TRUE(read.exif.empty());
  for (Format f : {Format::Png, Format::Jpeg, Format::Webp}) {
    SCOPED_TRACE(FormatName(f));
    const std::string path = dir.Path(std::string("out.") + FormatName(f));
    Write(path, read, f);
    EXPECT_EQ(Read(path).orientation, 6);
  }
}

// A PNG as other writers make it: a text before the pixels, and a text and
// an eXIf saying "turned" after them.
void WritePngWithTrailer(const std::string &path) {
  std::FILE *file = std::fopen(path.c_str(), "wb");
  ASSERT_TRUE(file);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, file);
  const int32_t width = 64, height = 40;
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_text before{};
  before.compression = PNG_TEXT_COMPRESSION_NONE;
  before.key = const_cast<char *>("Title");
  before.text = const_cast<char *>("before");
  png_set_text(png, info, &before, 1);
  png_write_info(png, info);
  const Image pattern = Pattern(width, height, 3, false);
  for (int32_t y = 0; y < height; ++y)
    png_write_row(png, pattern.pixels.data() + static_cast<size_t>(y) * width * 3);
  png_text after{};
  after.compression = PNG_TEXT_COMPRESSION_zTXt;
  after.key = const_cast<char *>("Comment");
  after.text = const_cast<char *>("after the pixels");
  png_set_text(png, info, &after, 1);
  Bytes exif = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0,
                3,   0,   0, 0,  1, 0, 6, 0, 0, 0, 0,    0,    0};
  png_set_eXIf_1(png, info, static_cast<png_uint_32>(exif.size()), exif.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  std::fclose(file);
}

// The picture a band of rows at a time into a PNG, as the command's strips do.
void WriteInBands(const std::string &from, const std::string &to) {
  Decoder decoder(from);
  const Image &header = decoder.header();
  Image whole;
  whole.width = header.width;
  whole.height = header.height;
  CopyMetadata(header, whole);
  Output output(to);
  output.Begin(whole, Format::Png);
  for (int32_t top = 0; top < header.height; top += 16) {
    Image band;
    band.width = header.width;
    band.height = std::min(16, header.height - top);
    decoder.Read(band);
    output.Rows(band);
  }
  Image trailer;
  decoder.Finish(trailer);
  CopyMetadata(trailer, whole);
  output.End();
}

TEST(Carried, APngsChunksAfterItsPixelsStayAfterThemInBandsAsWhole) {
  TempDir dir;
  const std::string source = dir.Path("trailer.png");
  WritePngWithTrailer(source);

  // Read first where the file can be sought: the header knows how it is turned.
  Decoder decoder(source);
  EXPECT_TRUE(decoder.trailerKnown());
  EXPECT_EQ(decoder.header().orientation, 6);
  ASSERT_EQ(decoder.header().texts.size(), 2u);
  EXPECT_FALSE(decoder.header().texts[0].afterPixels);
  EXPECT_TRUE(decoder.header().texts[1].afterPixels);
  EXPECT_TRUE(decoder.header().exifAfterPixels);

  Write(dir.Path("whole.png"), Read(source), Format::Png);
  WriteInBands(source, dir.Path("bands.png"));
  const Bytes whole = ReadBytes(dir.Path("whole.png"));
  EXPECT_EQ(ReadBytes(dir.Path("bands.png")), whole);
  const std::vector<std::string> types = ChunkTypes(whole);
  const size_t pixels = Position(types, "IDAT");
  EXPECT_LT(Position(types, "tEXt"), pixels);
  EXPECT_GT(Position(types, "zTXt"), pixels);
  EXPECT_GT(Position(types, "eXIf"), pixels);
  EXPECT_LT(Position(types, "eXIf"), types.size());
  const Image again = Read(dir.Path("whole.png"));
  EXPECT_EQ(again.orientation, 6);
  EXPECT_EQ(again.texts.size(), 2u);

  // From a stream the chunks come only at its end, after the pixels.
  std::FILE *pipe = popen(("cat " + source).c_str(), "r");
  ASSERT_TRUE(pipe);
  {
    Decoder streamed(pipe, "standard input", Format::Png, {});
    EXPECT_FALSE(streamed.trailerKnown());
    EXPECT_EQ(streamed.header().orientation, 1);
    const Image read = streamed.ReadWhole();
    EXPECT_EQ(read.orientation, 6);
    ASSERT_EQ(read.texts.size(), 2u);
    EXPECT_TRUE(read.texts[1].afterPixels);
  }
  pclose(pipe);
}

}  // namespace
}  // namespace tinct::image::test
