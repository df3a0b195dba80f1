// How outputs are coded: JPEG keeps a JPEG input's subsampling unless
// --subsampling says otherwise; WebP is lossy unless --lossless.
#include "cli_fixture.h"

namespace tinct::test {
namespace {

using OutputOptionsTest = CliTest;

// Five accepted cases and one refused value. The chroma layout is checked by reading the written
// JPEG back, so it is the file that counts and not what the command reports.
TEST_F(OutputOptionsTest, SubsamplingDefaultsToTheInputsOwn) {
  const image::Image photo = Patterned(32, 16);
  const std::string fine = Path("fine.jpg"), png = Save("photo.png", photo);
  // 4:4:4 differs from the 4:2:0 that the plain PNG row expects, so the first row passes only if
  // the input's own layout is carried over.
  image::Write(fine, photo, image::Format::Jpeg, {.subsampling = image::Subsampling::S444});
  using S = image::Subsampling;
  const struct {
    std::string input;
    std::vector<std::string> options;
    S expected;
  } cases[] = {
      {fine, {}, S::S444},
      {fine, {"--subsampling", "420"}, S::S420},
      {fine, {"--subsampling", "4:2:2"}, S::S422},
      {png, {}, S::S420},
      {png, {"--subsampling", "444"}, S::S444},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.input + " " + testing::PrintToString(c.options));
    std::vector<std::string> args = {"Brightness", c.input, "--value", "0", "-o", Path("out.jpg")};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const Ran ran = Tinct(args);
    ASSERT_EQ(ran.code, 0) << ran.err;
    EXPECT_EQ(image::Read(Path("out.jpg")).subsampling, c.expected);
  }
  // 411 is refused with exit status 2, and the message must list the accepted values.
  const Ran bad =
      Tinct({"Brightness", png, "--value", "0", "--subsampling", "411", "-o", Path("out.jpg")});
  EXPECT_EQ(bad.code, 2);
  EXPECT_NE(bad.err.find("--subsampling: '411' is not 444, 422 or 420"), std::string::npos)
      << bad.err;
}

TEST_F(OutputOptionsTest, WebpIsLossyUnlessLossless) {
  image::Image photo = Patterned(40, 24);
  // 960 pixels with the index cut to a byte: pixel 256 is 0 again, so every alpha from 0 to 255
  // occurs.
  for (size_t i = 0; i < 40 * 24; ++i) photo.alpha.push_back(static_cast<uint8_t>(i));
  const std::string in = Save("photo.png", photo);
  for (bool lossless : {false, true}) {
    std::vector<std::string> args = {"InvertPicture", in, "-o", Path("out.webp")};
    if (lossless) args.push_back("--lossless");
    const Ran ran = Tinct(args);
    ASSERT_EQ(ran.code, 0) << ran.err;
    const image::Image out = image::Read(Path("out.webp"));
    EXPECT_EQ(out.alpha, photo.alpha);  // alpha is kept exactly either way
    // Must match for lossless and must differ for lossy, so a lossy run that ignored its mode and
    // wrote exact pixels would fail too.
    EXPECT_EQ(
        static_cast<bool>(SamePixels(out, *Expected(*cli::Parse(args, host->methods()).call, in))),
        lossless);
  }
}

}  // namespace
}  // namespace tinct::test
