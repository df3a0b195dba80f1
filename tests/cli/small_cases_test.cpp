// The command's small cases: how it says an input is missing or left out,
// what it refuses beside --version, what it writes to a device without a
// format, and a colour picture made grey written as one channel.
#include "calls/pictures.h"
#include "cli_fixture.h"

namespace tinct::test {
namespace {

using SmallCasesTest = CliTest;

TEST_F(SmallCasesTest, EachAsItShouldBe) {
  const std::string in = Save("in.png", Patterned(40, 30));
  const std::string mask = Save("mask.png", Patterned(40, 30));
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string err;     // the start of standard error
    std::string output;  // the file written, read back below; empty for none
    int channels = 0;    // its colour channels
  } cases[] = {
      {{"Brightness", Path("missing.png"), "--value", "3", "-o", Path("out.png")},
       3,
       "tinct: " + Path("missing.png") + ": cannot open: No such file or directory\n"},
      {{"Sepia", "--value", "30", "-o", Path("out.png")},
       2,
       "tinct: Sepia needs a picture: give INPUT (or --source FILE)\n"},
      {{"--version", "extra"}, 2, "tinct: unknown argument extra:"},
      {{"Brightness", in, "--value", "3", "-o", "/dev/null"}, 0, ""},
      // Made grey: one channel where the format has one, WebP keeps three.
      {{"GrayScale", in, "--grayscaletypevalue", "0", "-o", Path("grey.png")},
       0,
       "",
       "grey.png",
       1},
      {{"GrayScale", in, "--grayscaletypevalue", "1", "-o", Path("grey.jpg")},
       0,
       "",
       "grey.jpg",
       1},
      {{"GrayScale", in, "--grayscaletypevalue", "2", "-o", Path("grey.tif")},
       0,
       "",
       "grey.tif",
       1},
      {{"GrayScale", in, "--grayscaletypevalue", "2", "-o", Path("grey.webp"), "--lossless"},
       0,
       "",
       "grey.webp",
       3},
      // A mask brings the source's colours back.
      {{"GrayScale", in, "--grayscaletypevalue", "0", "--mask", mask, "-o", Path("masked.png")},
       0,
       "",
       "masked.png",
       3},
      // Other methods keep the colour channels of a colour input.
      {{"Contrast", in, "--value", "-100", "-o", Path("flat.png")}, 0, "", "flat.png", 3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const Ran ran = Tinct(c.args);
    EXPECT_EQ(ran.code, c.code) << ran.err;
    EXPECT_EQ(ran.err.substr(0, c.err.size()), c.err);
    if (c.err.empty()) {
      EXPECT_EQ(ran.err, "");
    }
    if (c.output.empty()) continue;
    const image::Image out = image::Read(Path(c.output));
    EXPECT_EQ(out.channels, c.channels);
    // The grey written is the method's own result, where no byte is lost.
    if (c.output != "grey.jpg") {
      EXPECT_TRUE(SamePixels(out, *Expected(*cli::Parse(c.args, host->methods()).call, in)));
    }
  }
  EXPECT_FALSE(Exists("out.png"));
  // One report more is one.
  image::Image damaged;
  damaged.defect = "a CRC error";
  for (const auto &[defects, more] : std::vector<std::pair<size_t, std::string>>{
           {1, ""}, {2, " (and 1 more report)"}, {3, " (and 2 more reports)"}}) {
    damaged.defects = defects;
    EXPECT_EQ(calls::ReadReport("x.png", damaged).front(),
              "warning: x.png: decoded anyway: a CRC error" + more);
  }
}

}  // namespace
}  // namespace tinct::test
