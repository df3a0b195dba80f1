// A JPEG of one scan decoded with its entropy decoding on a thread of its
// own gives what one thread gives: the same rows band by band, the file
// found failing after the same band, the same verdict and reports, for every
// layout the scan thread walks (subsampled or not, restart markers,
// arithmetic coding, grey, CMYK) and for damage met at any point of it.
#include <algorithm>
#include <map>

#include "fixtures.h"

namespace tinct::image::test {
namespace {

// What one decoding gave, band by band, and how it ended.
struct Decoded {
  std::vector<Bytes> bands;
  std::vector<bool> failing;  // after each band
  std::string error;          // the ImageError, where one ended it
  std::string defect;
  size_t defects = 0;
};

// Bands of 1 to 7 times 5 rows, so that they start and end anywhere in a
// row of MCUs; colour into outer rows where `outer` and the decoder can.
Decoded Decode(const std::string &path, FailOn failOn, unsigned threads, bool outer) {
  Decoded run;
  try {
    Decoder decoder(path, {.failOn = failOn, .threads = threads});
    const Image &header = decoder.header();
    const bool intoOuter = outer && decoder.outerRows();
    for (int32_t top = 0, step = 1; top < header.height; step = step % 7 + 1) {
      Image band;
      band.width = header.width;
      band.height = std::min(5 * step, header.height - top);
      Bytes rows(static_cast<size_t>(band.width) * 4 * static_cast<size_t>(band.height));
      if (intoOuter) band.outer = {rows.data(), static_cast<size_t>(band.width) * 4};
      decoder.Read(band);
      run.bands.push_back(intoOuter ? rows : band.pixels);
      run.failing.push_back(decoder.failing());
      top += band.height;
    }
    Image end;
    decoder.Finish(end);
    run.defect = end.defect;
    run.defects = end.defects;
  } catch (const ImageError &e) {
    run.error = e.what();
  }
  return run;
}

size_t FindMarker(const Bytes &jpeg, uint8_t marker, size_t from = 2) {
  for (size_t i = from; i + 1 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && jpeg[i + 1] == marker) return i;
  ADD_FAILURE() << "no marker " << int(marker);
  return 0;
}

class JpegScan : public ::testing::Test {
 protected:
  Bytes Encoded(const Image &image, const JpegOptions &options) {
    WriteJpeg(dir.Path("made.jpg"), image, options);
    return ReadBytes(dir.Path("made.jpg"));
  }
  // Both ways at every fail level, into outer rows and not.
  void ExpectAsOneThread(const std::string &name, const Bytes &bytes) {
    WriteBytes(dir.Path(name), bytes);
    for (FailOn level : {FailOn::None, FailOn::Truncated, FailOn::Error, FailOn::Warning})
      for (bool outer : {false, true}) {
        SCOPED_TRACE(name + " at fail level " + std::to_string(static_cast<int>(level)) +
                     (outer ? ", outer rows" : ""));
        const Decoded one = Decode(dir.Path(name), level, 1, outer);
        const Decoded split = Decode(dir.Path(name), level, 2, outer);
        EXPECT_EQ(split.error, one.error);
        EXPECT_EQ(split.failing, one.failing);
        EXPECT_EQ(split.defect, one.defect);
        EXPECT_EQ(split.defects, one.defects);
        ASSERT_EQ(split.bands.size(), one.bands.size());
        for (size_t b = 0; b < one.bands.size(); ++b)
          EXPECT_TRUE(split.bands[b] == one.bands[b]) << "band " << b;
        results[name].push_back(one);
      }
  }
  TempDir dir;
  std::map<std::string, std::vector<Decoded>> results;
};

TEST_F(JpegScan, LayoutsGiveTheRowsOfOneThread) {
  const Image colour = Pattern(203, 157, 3, false);
  const struct {
    const char *name;
    Image image;
    JpegOptions options;
  } cases[] = {
      {"subsampled.jpg", colour, {.quality = 90}},
      {"full-chroma.jpg", colour, {.quality = 90, .subsampling = Subsampling::S444}},
      {"restarts.jpg", colour, {.restartRows = 1}},
      {"arithmetic.jpg", colour, {.arithmetic = true}},
      {"grey.jpg", Pattern(203, 157, 1, false), {}},
      {"cmyk.jpg", Pattern(97, 61, 4, false), {}},
      // Several of the reader's buffers of data.
      {"large.jpg", Pattern(900, 700, 3, false), {.quality = 98}},
  };
  for (const auto &c : cases) ExpectAsOneThread(c.name, Encoded(c.image, c.options));
  for (const auto &[name, runs] : results)
    for (const Decoded &run : runs) EXPECT_EQ(run.error, "") << name;
}

// Damage early, midway and late in the scan, and after it: each report comes
// when the rows reach the MCU it was met in.
TEST_F(JpegScan, DamageIsReportedWhereOneThreadReportsIt) {
  const Bytes good = Encoded(Pattern(203, 157, 3, false), {.quality = 90});
  const size_t sos = FindMarker(good, 0xDA);
  const size_t scanStart = sos + 2 + (size_t{good[sos + 2]} << 8 | good[sos + 3]);
  const size_t length = good.size() - 2 - scanStart;
  for (size_t at : {scanStart + length / 10, scanStart + length / 2, scanStart + length * 9 / 10}) {
    const std::string where = std::to_string(at);
    Bytes marker = good;  // an end-of-image marker in the scan
    marker[at] = 0xFF;
    marker[at + 1] = 0xD9;
    ExpectAsOneThread("marker-" + where + ".jpg", marker);
    Bytes huffman = good;  // runs of one bits that no Huffman code has
    for (size_t i = 0; i < 64; i += 2) {
      huffman[at + i] = 0xFF;
      huffman[at + i + 1] = 0x00;
    }
    ExpectAsOneThread("huffman-" + where + ".jpg", huffman);
    ExpectAsOneThread("cut-" + where + ".jpg",
                      Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(at)));
  }
  Bytes extraneous = good;  // bytes between the scan's end and the end-of-image marker
  extraneous.insert(extraneous.end() - 2, 52, 0x00);
  ExpectAsOneThread("extraneous.jpg", extraneous);
  // A restart marker of the wrong number: libjpeg resynchronises.
  Bytes restarts = Encoded(Pattern(203, 157, 3, false), {.restartRows = 1});
  const size_t rst = FindMarker(restarts, 0xD0, FindMarker(restarts, 0xDA) + 2);
  restarts[rst + 1] = 0xD3;
  ExpectAsOneThread("wrong-restart.jpg", restarts);
  // Every damaged file is reported: failed at the strictest level, let
  // through with a defect at the most lenient.
  for (const auto &[name, runs] : results) {
    EXPECT_EQ(runs.front().error, "") << name << " at fail level none";
    EXPECT_GE(runs.front().defects, 1u) << name << " at fail level none";
    EXPECT_NE(runs.back().error, "") << name << " at fail level warning";
  }
}

// Stopped before its last row, the decoder says what libjpeg says, and a
// decoder dropped midway stops its thread.
TEST_F(JpegScan, FewerRowsThanThePicture) {
  WriteBytes(dir.Path("p.jpg"), Encoded(Pattern(203, 157, 3, false), {}));
  std::string said[2];
  for (unsigned threads : {1u, 2u}) {
    Decoder decoder(dir.Path("p.jpg"), {.threads = threads});
    Image band;
    band.width = decoder.header().width;
    band.height = 20;
    decoder.Read(band);
    Image end;
    try {
      decoder.Finish(end);
    } catch (const ImageError &e) {
      said[threads - 1] = e.what();
    }
    Decoder dropped(dir.Path("p.jpg"), {.threads = threads});
    dropped.Read(band);
  }
  EXPECT_NE(said[0], "");
  EXPECT_EQ(said[1], said[0]);
}

}  // namespace
}  // namespace tinct::image::test
