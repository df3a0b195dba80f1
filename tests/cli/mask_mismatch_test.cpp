// A mask the method will not apply fails the file: nothing is written, the
// status is 1 and the message says why; --mask-mismatch keep writes the
// method's own result instead.
#include "cli_fixture.h"

namespace tinct::test {
namespace {

using MaskMismatchTest = CliTest;

// Runs the command with masks that are too small, of the wrong depth, or at odds with a picture
// stored turned, and compares the status, standard error and the folder's contents with a table of
// cases. A case that names an error must leave only the inputs behind; the others must exit with
// 0, and those given the small mask must equal what the host returns. The second test gives one
// mask to four files in one run and expects each to be written or refused on its own size.
image::Image Black(int32_t width, int32_t height) {
  image::Image black = Patterned(width, height);
  std::fill(black.pixels.begin(), black.pixels.end(), uint8_t{0});
  return black;
}

TEST_F(MaskMismatchTest, ANotAppliedMaskWritesNothing) {
  const std::string photo = Save("photo.png", Patterned(300, 200));
  // The small mask is black, which asks for the full effect of Brightness, so a result that used
  // it would differ from the unprocessed picture the kept cases expect.
  const std::string small = Save("small.png", Black(200, 100));
  const std::string mask = Save("mask.png", Patterned(300, 200));
  const std::string fill = Save("fill.png", Patterned(40, 30));
  image::Image turned = Patterned(200, 300);  // stored as a phone stores 300x200 shown
  // Orientation 6 shows the stored 200x300 as 300x200. The 300x200 mask is thus 100 rows short of
  // the picture as stored, and fits exactly once --auto-orient has turned it.
  turned.exif = ExifOrientation(6);
  const std::string phone = Save("phone.png", turned);
  const std::string keep = " (--mask-mismatch keep writes what it returns)\n";
  const std::vector<std::pair<std::string, std::string>> inStrips = {{"TINCT_STRIP_ROWS", "4"}};
  struct Case {
    std::string name;
    std::vector<std::string> args;  // the output last: -o FILE or -o -
    std::string error;              // standard error's last line; empty: written
    std::vector<std::pair<std::string, std::string>> env = {};
  } cases[] = {
      {"too small",
       {"Brightness", photo, "--value", "80", "--mask", small, "-o", Path("out.png")},
       "tinct: --mask (200x100) is smaller than the picture (300x200): Brightness will not apply "
       "it" +
           keep},
      {"too small, in strips",
       {"Brightness", photo, "--value", "80", "--mask", small, "-o", Path("out.png")},
       "tinct: --mask (200x100) is smaller than the picture (300x200): Brightness will not apply "
       "it" +
           keep,
       inStrips},
      {"too small, to standard output",
       {"Brightness", photo, "--value", "80", "--mask", small, "--format", "png", "-o", "-"},
       "tinct: --mask (200x100) is smaller than the picture (300x200): Brightness will not apply "
       "it" +
           keep},
      {"one-bit mask",
       {"Brightness", photo, "--value", "80", "--mask", mask, "--mask-bits", "1", "-o",
        Path("out.png")},
       "tinct: --mask is loaded at one bit and Brightness applies only 24-bit or 32-bit masks "
       "(see --mask-bits): Brightness will not apply it" +
           keep},
      {"24-bit fill mask",
       {"Blend", photo, "--fillpicture", fill, "--opacity", "0.5", "--fillmask", fill,
        "--fillmask-bits", "24", "-o", Path("out.png")},
       "tinct: --fillmask is loaded at 24 bits and Blend applies only 32-bit or one-bit masks "
       "(see --fillmask-bits): Blend will not apply it" +
           keep},
      {"picture stored turned",
       {"Brightness", phone, "--value", "80", "--mask", mask, "-o", Path("out.png")},
       "tinct: --mask (300x200) is smaller than the picture (200x300): Brightness will not apply "
       "it; the picture is stored turned (EXIF orientation 6), and --auto-orient turns every "
       "picture upright first" +
           keep},
      {"picture turned upright",
       {"Brightness", phone, "--value", "80", "--mask", mask, "--auto-orient", "-o",
        Path("out.png")},
       ""},
      {"kept",
       {"Brightness", photo, "--value", "80", "--mask", small, "--mask-mismatch", "keep", "-o",
        Path("out.png")},
       ""},
      {"kept, in strips",
       {"Brightness", photo, "--value", "80", "--mask", small, "--mask-mismatch", "KEEP", "-o",
        Path("out.png")},
       "",
       inStrips},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // An output left by an earlier case would upset the folder listing of a failing one, or pass
    // for the result of a run that wrote nothing.
    std::filesystem::remove(Path("out.png"));
    const Ran ran = Tinct(c.args, {.env = c.env});
    const bool toFile = c.args.back() != "-";
    if (!c.env.empty()) {
      // Shows that the setting took effect; otherwise the strip cases would only repeat the
      // whole-picture ones.
      EXPECT_NE(ran.err.find("in strips of 4 rows"), std::string::npos) << ran.err;
    }
    if (!c.error.empty()) {
      EXPECT_EQ(ran.code, 1);
      // Guards the subtraction below: the sizes are unsigned, so with a shorter message it would
      // wrap around and substr would throw. Only the tail is compared, since other lines, such as
      // the one about strips, may come before the error.
      ASSERT_GE(ran.err.size(), c.error.size()) << ran.err;
      EXPECT_EQ(ran.err.substr(ran.err.size() - c.error.size()), c.error);
      // Holds for "-o -" too: no part of a picture may reach standard output when the mask is
      // refused.
      EXPECT_EQ(ran.out, "");
      // Neither the output nor its temporary file.
      EXPECT_EQ(Entries(), (std::vector<std::string>{"fill.png", "mask.png", "phone.png",
                                                     "photo.png", "small.png"}));
      continue;
    }
    ASSERT_EQ(ran.code, 0) << ran.err;
    ASSERT_TRUE(toFile);
    const cli::Call call = *cli::Parse(c.args, host->methods()).call;
    // The method's own result: with the small mask, the picture unprocessed.
    if (std::count(c.args.begin(), c.args.end(), small)) {
      EXPECT_NE(ran.err.find("tinct: warning: --mask (200x100) is smaller than the picture "
                             "(300x200): Brightness will not apply it\n"),
                std::string::npos)
          << ran.err;
      // args[0] is the method and args[1] its main picture, here the photo.
      EXPECT_TRUE(SamePixels(image::Read(Path("out.png")), *Expected(call, c.args[1])));
    }
  }
}

// In a batch the files whose size the mask does not cover fail, reported
// by name; the others are written.
TEST_F(MaskMismatchTest, InABatchOnlyTheMismatchedFilesFail) {
  // Sizes around the 30x20 mask: a equals it and c fits inside it, while b exceeds it both ways
  // and d by a single row, 21 against 20.
  const std::vector<std::string> inputs = {
      Save("a.png", Patterned(30, 20)), Save("b.png", Patterned(40, 30)),
      Save("c.png", Patterned(20, 15)), Save("d.png", Patterned(30, 21))};
  std::vector<std::string> args = {"Sepia"};
  args.insert(args.end(), inputs.begin(), inputs.end());
  args.insert(args.end(), {"--value", "30", "--mask", Save("m.png", Patterned(30, 20)), "-o",
                           Path("out/"), "-j", "2"});
  const Ran ran = Tinct(args);
  EXPECT_EQ(ran.code, 1);
  EXPECT_EQ(Entries("out"), (std::vector<std::string>{"a.png", "c.png"}));
  // Searched for rather than compared whole, so the order of the two messages under -j 2 does not
  // matter.
  EXPECT_NE(
      ran.err.find("tinct: " + inputs[1] + ": --mask (30x20) is smaller than the picture (40x30)"),
      std::string::npos)
      << ran.err;
  EXPECT_NE(
      ran.err.find("tinct: " + inputs[3] + ": --mask (30x20) is smaller than the picture (30x21)"),
      std::string::npos)
      << ran.err;
}

}  // namespace
}  // namespace tinct::test
