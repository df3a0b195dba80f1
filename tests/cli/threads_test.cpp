// The command on several threads (strips read, called and written at once,
// PNG deflated on workers) writes what it writes on one: every method, each
// kind of mask, each output format, and the runs that end early. Strips of
// two rows keep many of them in flight, and the picture is large enough
// for several PNG blocks.
#include "cli_fixture.h"

namespace tinct::test {
namespace {

using Args = std::vector<std::string>;

class ThreadsTest : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    Save("in.png", Patterned(kWidth, kHeight));
    image::Image alpha = Patterned(kWidth, kHeight);
    for (int32_t i = 0; i < kWidth * kHeight; ++i)
      alpha.alpha.push_back(static_cast<uint8_t>(i * 13));
    Save("alpha.png", alpha);
    Save("in.jpg", Patterned(kWidth, kHeight));
    Save("mask.png", Patterned(kWidth, kHeight));
    Save("mask1.png", Patterned(kWidth, kHeight, 1));
    Save("short.png", Patterned(kWidth, kHeight - 1));
    Save("fill.png", Patterned(40, 30));
    Save("fillmask.png", Patterned(40, 30));
    const std::string png = Bytes("in.png");
    SaveBytes("cut.png", png.substr(0, png.size() * 2 / 3));
  }

  static constexpr int32_t kWidth = 256, kHeight = 301;
};

struct Case {
  Args args;  // the method, then its arguments with files named in the test's folder
  const char *extension;
};

TEST_F(ThreadsTest, EveryMethodMaskAndFormatAsOnOneThread) {
  const std::vector<Case> cases = {
      {{"Brightness", "in.png", "--value", "40"}, ".png"},
      {{"Brightness", "in.png", "--value", "300"}, ".png"},  // nil on the first strip
      {{"Contrast", "in.png", "--value", "50", "--mask", "mask.png", "--mask-bits", "32"}, ".jpg"},
      {{"ColorFilter", "in.jpg", "--red", "40", "--green", "0", "--blue", "-50", "--mask",
        "mask.png", "--mask-bits", "24"},
       ".png"},
      {{"GrayScale", "alpha.png", "--grayscaletypevalue", "2", "--mask", "mask1.png", "--mask-bits",
        "1"},
       ".png"},
      {{"GrayScale", "in.png", "--grayscaletypevalue", "0", "--mask", "mask.png", "--mask-bits",
        "8"},
       ".png"},  // a warning, and the mask left alone
      {{"Sepia", "in.jpg", "--value", "30", "--bits", "24"}, ".jpg"},
      {{"Sepia", "in.png", "--value", "30", "--mask", "short.png", "--mask-bits", "32"},
       ".png"},  // a warning, and refused on every strip
      {{"InvertPicture", "alpha.png"}, ".png"},
      {{"InvertPicture", "in.png", "--bits", "1"}, ".png"},
      {{"InvertPicture", "in.png"}, ".tif"},
      {{"InvertPicture", "alpha.png"}, ".webp"},
      {{"Blend", "in.png", "--fillpicture", "fill.png", "--fillmask", "fillmask.png", "--opacity",
        "0.6", "--location", "5,130"},
       ".png"},
      {{"EnsurePictureBits", "in.png", "--depth", "8"}, ".png"},
      {{"EnsurePictureCompatible", "in.jpg", "--bits", "16"}, ".png"},
      {{"Brightness", "cut.png", "--value", "10", "--fail-on", "none"}, ".png"},
      {{"Brightness", "cut.png", "--value", "10"}, ".png"},  // the damage fails it
  };
  for (const Case &c : cases) {
    Args args = c.args;
    for (std::string &a : args)
      if (a.find('.') != std::string::npos && Exists(a)) a = Path(a);
    SCOPED_TRACE(testing::PrintToString(args));
    // The same name in folders of their own, so that the messages match.
    const auto run = [&](const char *threads, const std::string &output) {
      std::filesystem::create_directories(std::filesystem::path(Path(output)).parent_path());
      std::filesystem::remove(Path(output));
      Args full = args;
      full.insert(full.end(), {"--threads", threads, "-o", Path(output)});
      Ran ran = Tinct(full, {.env = {{"TINCT_STRIP_ROWS", "2"}}});
      for (size_t at; (at = ran.err.find(threads + std::string("/out"))) != std::string::npos;)
        ran.err.replace(at, 1, "N");
      return ran;
    };
    const std::string oneOut = std::string("1/out") + c.extension;
    const std::string fourOut = std::string("4/out") + c.extension;
    const Ran one = run("1", oneOut), four = run("4", fourOut);
    EXPECT_EQ(four.code, one.code) << four.err;
    EXPECT_EQ(four.err, one.err);
    ASSERT_EQ(Exists(fourOut), Exists(oneOut));
    if (Exists(oneOut)) {
      EXPECT_TRUE(Bytes(fourOut) == Bytes(oneOut)) << "the files differ";
    }
  }
}

}  // namespace
}  // namespace tinct::test
