// The command in strips: every method, at every depth, with every kind of
// mask, writes in strips of a few rows exactly the bytes that one call on
// the whole picture writes; what cannot be done in strips is done whole; and
// --max-memory bounds both.
#include "cli_fixture.h"
#include "tests/testdata.h"

namespace tinct::test {
namespace {

using Args = std::vector<std::string>;

Args operator+(Args a, const Args &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// 29 rows: strips of 3 leave a last strip of 2.
constexpr int32_t kWidth = 37, kHeight = 29;

class StripsTest : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    Save("in.png", Patterned(kWidth, kHeight));
    image::Image alpha = Patterned(kWidth, kHeight);
    for (int32_t i = 0; i < kWidth * kHeight; ++i)
      alpha.alpha.push_back(static_cast<uint8_t>(i * 13));
    Save("alpha.png", alpha);
    Save("grey.png", Patterned(kWidth, kHeight, 1));
    Save("in.jpg", Patterned(kWidth, kHeight));
    Save("mask.png", Patterned(kWidth, kHeight));
    Save("mask1.png", Patterned(kWidth, kHeight, 1));
    Save("short.png", Patterned(kWidth, kHeight - 1));
    Save("narrow.png", Patterned(kWidth - 1, kHeight));
    Save("big.png", Patterned(kWidth + 4, kHeight + 4));
    Save("fill.png", Patterned(20, 12));
    Save("fillmask.png", Patterned(20, 12));
    Save("fillmask1.png", Patterned(20, 12, 1));
    Save("fillshort.png", Patterned(20, 11));
    Save("cover.png", Patterned(kWidth + 2, kHeight + 2));
    image::Image logo = Patterned(20, 12);
    for (int32_t i = 0; i < 20 * 12; ++i)
      logo.alpha.push_back(static_cast<uint8_t>(i % 3 ? i * 7 : 0));
    Save("logo.png", logo);
    // Read through libtiff a strip at a time, written the same way.
    Save("in.tif", Patterned(kWidth, kHeight));
    Save("alpha.tif", alpha);
    Save("mask.tif", Patterned(kWidth, kHeight));
    // Read as libwebp's incremental decoder gives the rows.
    Save("in.webp", Patterned(kWidth, kHeight));
    Save("alpha.webp", alpha);
  }

  // Runs `args` (a method and its arguments, without -o) whole and in strips
  // of 3 rows: the same exit status, messages and output bytes.
  void ExpectStripsAsWhole(const Args &args, const std::string &extension = ".png") {
    SCOPED_TRACE(testing::PrintToString(args));
    const std::string wholeOut = "whole" + extension, stripsOut = "strips" + extension;
    std::filesystem::remove(Path(wholeOut));
    std::filesystem::remove(Path(stripsOut));
    const Ran whole =
        Tinct(args + Args{"-o", Path(wholeOut)}, {.env = {{"TINCT_STRIP_ROWS", "0"}}});
    const Ran strips =
        Tinct(args + Args{"-o", Path(stripsOut)}, {.env = {{"TINCT_STRIP_ROWS", "3"}}});
    const std::string note = "tinct: note: " + args[1] + ": in strips of 3 rows\n";
    ASSERT_NE(strips.err.find(note), std::string::npos) << strips.err;
    EXPECT_EQ(strips.code, whole.code) << strips.err;
    EXPECT_EQ(Without(strips.err, note),
              Without(whole.err,
                      "tinct: note: " + args[1] + ": processed whole: TINCT_STRIP_ROWS is 0\n"));
    if (whole.code != 0) {
      EXPECT_FALSE(Exists(stripsOut));
      return;
    }
    ASSERT_TRUE(Exists(stripsOut)) << strips.err;
    EXPECT_TRUE(Bytes(stripsOut) == Bytes(wholeOut)) << "the files differ";
  }

  static std::string Without(std::string text, const std::string &line) {
    const size_t at = text.find(line);
    if (at != std::string::npos) text.erase(at, line.size());
    return text;
  }
};

// The main picture at each depth, each from another kind of file: opaque
// colour (decoded straight into the strip), colour with transparency
// (carried to the output), JPEG.
const std::vector<std::pair<std::string, std::string>> kDepths = {
    {"32", "in.png"}, {"24", "alpha.png"}, {"16", "in.jpg"}, {"8", "alpha.png"}, {"1", "in.png"}};

// One effect at every depth with every kind of mask: applied at 32, 24 and
// one bit, refused at 8 bits, too short, too narrow, and larger than the
// picture. The depths the effects refuse or treat apart (16, 8, one bit)
// with the masks whose strips differ most. The masks a method will not
// apply fail the file unless --mask-mismatch keep asks for its own result:
// asked for here, so that those results too are compared.
class EffectStripsTest : public StripsTest, public testing::WithParamInterface<Args> {};

TEST_P(EffectStripsTest, EveryDepthAndMask) {
  const Args &call = GetParam();
  const std::vector<Args> masks = {
      {},
      {"--mask", Path("mask.png"), "--mask-bits", "32"},
      {"--mask", Path("short.png"), "--mask-bits", "32"},
      {"--mask", Path("mask.png"), "--mask-bits", "24"},
      {"--mask", Path("mask1.png"), "--mask-bits", "1"},
      {"--mask", Path("mask.png"), "--mask-bits", "8"},
      {"--mask", Path("narrow.png"), "--mask-bits", "1"},
      {"--mask", Path("big.png"), "--mask-bits", "32"},
  };
  for (const auto &[bits, input] : kDepths) {
    const size_t kinds = bits == "32" || bits == "24" ? masks.size() : 3;
    for (size_t m = 0; m < kinds; ++m)
      ExpectStripsAsWhole(Args{call[0], Path(input)} + Args(call.begin() + 1, call.end()) +
                          masks[m] + Args{"--bits", bits, "--mask-mismatch", "keep"});
  }
}

INSTANTIATE_TEST_SUITE_P(
    Effects, EffectStripsTest,
    testing::Values(Args{"Brightness", "--value", "40"},
                    Args{"Brightness", "--value", "300"},  // out of range: no picture
                    Args{"Contrast", "--value", "50"},
                    Args{"ColorFilter", "--red", "40", "--green", "0", "--blue", "-50"},
                    Args{"GrayScale", "--grayscaletypevalue", "0"},
                    Args{"GrayScale", "--grayscaletypevalue", "2"},
                    Args{"GrayScale", "--grayscaletypevalue", "5"}, Args{"Sepia", "--value", "30"},
                    Args{"InvertPicture"}),
    [](const testing::TestParamInfo<Args> &param) {
      return param.param[0] + std::to_string(param.index);
    });

// TIFF in and out, and as a mask that comes beside the picture; WebP in.
TEST_P(EffectStripsTest, TiffAndWebpFiles) {
  const Args &call = GetParam();
  const Args rest(call.begin() + 1, call.end());
  for (const char *input : {"in.tif", "alpha.tif", "in.webp", "alpha.webp"}) {
    ExpectStripsAsWhole(Args{call[0], Path(input)} + rest, ".tif");
    ExpectStripsAsWhole(Args{call[0], Path(input)} + rest + Args{"--bits", "24"}, ".png");
    ExpectStripsAsWhole(
        Args{call[0], Path(input)} + rest + Args{"--mask", Path("mask.tif"), "--mask-bits", "24"},
        ".jpg");
  }
  ExpectStripsAsWhole(Args{call[0], Path("in.png")} + rest, ".tif");
}

TEST_F(StripsTest, BlendAtEveryPlace) {
  // Above, below, beside and across strip boundaries; nil is 0,0.
  const std::vector<Args> places = {{},
                                    {"--location", "5,-7"},
                                    {"--location", "-3,20"},
                                    {"--location", "0,29"},
                                    {"--location", "2,-100"},
                                    {"--location", "36,28"},
                                    {"--location", "4,9", "--size", "10,5"},
                                    {"--location", "0,-2147483600"}};
  const std::vector<Args> masks = {{},
                                   {"--fillmask", Path("fillmask.png"), "--fillmask-bits", "32"},
                                   {"--fillmask", Path("fillmask1.png"), "--fillmask-bits", "1"},
                                   {"--fillmask", Path("fillmask.png"), "--fillmask-bits", "24"},
                                   {"--fillmask", Path("fillshort.png"), "--fillmask-bits", "32"}};
  for (const std::string bits : {"32", "24", "16"})
    for (const Args &place : places)
      for (const Args &mask : masks) {
        // At 16 bits Blend returns nil, wherever the fill lies.
        if (bits == "16" && !(place.empty() && mask.empty())) continue;
        ExpectStripsAsWhole(Args{"Blend", Path("in.png"), "--fillpicture", Path("fill.png"),
                                 "--opacity", "0.6", "--src-bits", bits, "--fillpicture-bits", bits,
                                 "--mask-mismatch", "keep"} +
                            place + mask);
      }
  // A fill picture's transparency is its mask, passed whole like the picture.
  for (const char *place : {"5,-3", "10,20"})
    ExpectStripsAsWhole({"Blend", Path("in.png"), "--fillpicture", Path("logo.png"), "--opacity",
                         "0.8", "--location", place});
  // A fill that covers the whole picture from 0,0 without a mask is blended
  // without the copy of the source first.
  ExpectStripsAsWhole(
      {"Blend", Path("alpha.png"), "--fillpicture", Path("cover.png"), "--opacity", "0.3"});
  ExpectStripsAsWhole({"Blend", Path("alpha.tif"), "--fillpicture", Path("fill.png"), "--opacity",
                       "0.6", "--location", "5,-7"},
                      ".tif");
}

TEST_F(StripsTest, ConversionsAtEveryDepth) {
  for (const auto &[bits, input] : kDepths) {
    for (const char *depth : {"1", "8", "16", "24", "32", "7"})
      ExpectStripsAsWhole({"EnsurePictureBits", Path(input), "--depth", depth, "--bits", bits});
    ExpectStripsAsWhole({"EnsurePictureCompatible", Path(input), "--bits", bits});
  }
  for (const char *depth : {"1", "8", "24"})
    ExpectStripsAsWhole({"EnsurePictureBits", Path("alpha.tif"), "--depth", depth}, ".tif");
}

TEST_F(StripsTest, JpegOutputAndDamageLetThrough) {
  ExpectStripsAsWhole({"Sepia", Path("in.jpg"), "--value", "20", "--quality", "75"}, ".jpg");
  ExpectStripsAsWhole({"InvertPicture", Path("alpha.png")}, ".jpg");
  // Cut in the image data: the file fails, or, where that is let through,
  // its rows after the damage are black in strips as they are whole.
  const std::string png = Bytes("in.png");
  SaveBytes("cut.png", png.substr(0, png.size() * 2 / 3));
  const std::string jpeg = Bytes("in.jpg");
  SaveBytes("cut.jpg", jpeg.substr(0, jpeg.size() * 2 / 3));
  for (const char *file : {"cut.png", "cut.jpg"})
    for (const char *level : {"warning", "none"})
      ExpectStripsAsWhole({"Brightness", Path(file), "--value", "10", "--fail-on", level});
}

TEST_F(StripsTest, WhatCannotStreamIsProcessedWhole) {
  const auto plan = [&](const Args &args, RunOptions options = {},
                        const std::string &output = "out.png") {
    options.env.push_back({"TINCT_STRIP_ROWS", "3"});
    const Ran ran = Tinct(args + Args{"-o", Path(output)}, options);
    EXPECT_EQ(ran.code, 0) << ran.err;
    return ran.err;
  };
  // An interlaced file comes in passes over the whole picture.
  if (const std::string suite = FindTestdata(TINCT_TESTDATA_PATH, "pngsuite"); !suite.empty()) {
    EXPECT_NE(
        plan({"InvertPicture", suite + "/basi2c08.png"}).find("processed whole: an interlaced PNG"),
        std::string::npos);
  }
  // The log holds the method's own calls, so there is one.
  EXPECT_NE(
      plan({"InvertPicture", Path("in.png"), "--progress-log", Path("log")}).find("--progress-log"),
      std::string::npos);
  EXPECT_EQ(Bytes("log"), "0 29\n20 29\n29 29\n");
  // A location so far above that moving it with the strips would wrap.
  EXPECT_NE(plan({"Blend", Path("in.png"), "--fillpicture", Path("fill.png"), "--opacity", "1",
                  "--location", "0,-2147483640"})
                .find("processed whole: --location lies too far above it"),
            std::string::npos);
  // A grey picture's result is written grey if it has no colour anywhere,
  // which only the last row can tell.
  EXPECT_NE(
      plan({"InvertPicture", Path("grey.png")}).find("processed whole: a grey picture's result"),
      std::string::npos);
  // libwebp encodes a whole picture; giflib decodes one.
  EXPECT_NE(plan({"InvertPicture", Path("in.png")}, {}, "out.webp")
                .find("processed whole: WebP files are encoded whole"),
            std::string::npos);
  static const char kGif[] =
      "GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff"
      ",\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;";
  SaveBytes("one.gif", std::string(kGif, sizeof kGif - 1));
  EXPECT_NE(
      plan({"InvertPicture", Path("one.gif")}).find("processed whole: GIF files are decoded whole"),
      std::string::npos);
  // A picture within one strip gains nothing from strips.
  Save("flat.png", Patterned(kWidth, 5));
  EXPECT_NE(plan({"InvertPicture", Path("flat.png")}).find("processed whole: it fits in one strip"),
            std::string::npos);
}

TEST_F(StripsTest, MaxMemoryBoundsWholeAndStrips) {
  // 300 x 1000 at 32 bits is 1.2 MB a copy: whole it needs more than 1M,
  // in strips of the default height about half of it.
  Save("large.png", Patterned(300, 1000));
  const Args call = {"Brightness", Path("large.png"), "--value", "5", "--max-memory", "1M",
                     "-o",         Path("out.png")};
  const Ran strips = Tinct(call);
  EXPECT_EQ(strips.code, 0) << strips.err;
  std::filesystem::remove(Path("out.png"));
  const Ran whole = Tinct(call + Args{"--progress-log", Path("log")});
  EXPECT_EQ(whole.code, 3);
  EXPECT_NE(whole.err.find(Path("large.png") +
                           ": a 300x1000 picture processed whole (--progress-log records "
                           "the method's own calls) needs about "),
            std::string::npos)
      << whole.err;
  EXPECT_NE(whole.err.find("more than --max-memory allows (1 MB)"), std::string::npos) << whole.err;
  EXPECT_FALSE(Exists("out.png"));
  // Too little even for a strip.
  const Ran tiny = Tinct({"Brightness", Path("large.png"), "--value", "5", "--max-memory", "10K",
                          "-o", Path("out.png")});
  EXPECT_EQ(tiny.code, 3);
  EXPECT_NE(tiny.err.find("a 300x1000 picture in strips of"), std::string::npos) << tiny.err;
  EXPECT_NE(tiny.err.find("more than --max-memory allows (10 KB)"), std::string::npos) << tiny.err;
  // A mask of the picture comes in strips beside it; a fill picture, which
  // every strip shares, counts whole.
  const Ran mask = Tinct({"Brightness", Path("large.png"), "--value", "5", "--mask",
                          Path("large.png"), "--max-memory", "4M", "-o", Path("out.png")});
  EXPECT_EQ(mask.code, 0) << mask.err;
  const Ran fill = Tinct({"Blend", Path("large.png"), "--fillpicture", Path("large.png"),
                          "--opacity", "0.5", "--max-memory", "1M", "-o", Path("out.png")});
  EXPECT_EQ(fill.code, 3);
  EXPECT_NE(fill.err.find(Path("large.png") + ": a 300x1000 picture needs about"),
            std::string::npos)
      << fill.err;
  EXPECT_NE(fill.err.find("more than --max-memory leaves (1 MB)"), std::string::npos) << fill.err;
}

TEST_F(StripsTest, BatchOfStripsOnSeveralWorkers) {
  std::vector<std::string> inputs;
  for (int i = 0; i < 6; ++i) {
    inputs.push_back(Path("b" + std::to_string(i) + ".png"));
    Save("b" + std::to_string(i) + ".png", Patterned(kWidth + i, kHeight + 3 * i));
  }
  // A mask every file shares is read once, whole, and cut into strips.
  // Shorter than the last two files: their own result is asked for.
  Save("bmask.png", Patterned(kWidth + 5, kHeight + 10));
  for (const char *rows : {"0", "3"}) {
    const Ran ran = Tinct(Args{"Sepia"} + inputs +
                              Args{"--value", "25", "--mask", Path("bmask.png"), "--mask-mismatch",
                                   "keep", "-j", "3", "-o", Path(rows) + "/"},
                          {.env = {{"TINCT_STRIP_ROWS", rows}}});
    ASSERT_EQ(ran.code, 0) << ran.err;
  }
  for (int i = 0; i < 6; ++i) {
    const std::string name = "/b" + std::to_string(i) + ".png";
    EXPECT_TRUE(Bytes("3" + name) == Bytes("0" + name)) << name;
  }
}

}  // namespace
}  // namespace tinct::test
