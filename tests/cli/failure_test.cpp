// Exit codes and their messages, damaged and oversized inputs, and no
// output file left behind by any failure.
#include <sys/stat.h>

#include "cli_fixture.h"

namespace tinct::test {
namespace {

using FailureTest = CliTest;

// Without a newline, find gives npos and substr returns the whole text, so an unterminated message
// is still compared in full and empty output gives an empty line.
std::string FirstLine(const std::string &text) { return text.substr(0, text.find('\n')); }

// Runs every case in one directory, one after the other, without cleaning up between them. That
// works because each case must leave the directory exactly as it found it, and a stray file would
// also fail the cases after it.
TEST_F(FailureTest, EachExitCodeWithItsMessage) {
  const std::string in = Save("in.png", Patterned(8, 6));
  // The old output is plain text, not a picture, so any write to it, even one cut short by the
  // failure, shows up as changed bytes.
  SaveBytes("old.png", "previous contents");
  // The codes fall into three groups: 1 when the method returned no picture for these arguments, 2
  // when the command line itself is wrong, 3 when a file or plug-in cannot be read, written or
  // loaded. A new case should use prefix when the rest of its message is worded elsewhere, for
  // example by the system.
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string firstLine;  // exactly, or as the start when `prefix`
    bool prefix;
  } cases[] = {
      {{"Brightness", in, "--value", "300", "-o", Path("old.png")},
       1,
       "tinct: Brightness returned no picture: --value 300 is outside -255 to 255",
       false},
      {{"brightness", in, "--value", "-256", "-o", Path("old.png")},
       1,
       "tinct: Brightness returned no picture: --value -256 is outside -255 to 255",
       false},
      {{"Brightness", in, "--src-bits", "8", "--value", "1", "-o", Path("old.png")},
       1,
       "tinct: Brightness returned no picture: the picture is 8-bit and Brightness takes only 32-bit or 24-bit pictures",
       false},
      {{"Contrast", in, "--value", "150", "--bits", "16", "-o", Path("old.png")},
       1,
       "tinct: Contrast returned no picture: --value 150 is outside -100 to 100; the picture is 16-bit and Contrast takes only 32-bit or 24-bit pictures",
       false},
      {{"Blend", in, "--opacity", "0.5", "-o", Path("old.png")},
       1,
       "tinct: Blend returned no picture: --fillpicture is not given",
       false},
      {{"Blend", in, "--fillpicture", in, "--fillpicture-bits", "24", "--opacity", "0.5", "-o",
        Path("old.png")},
       1,
       "tinct: Blend returned no picture: --fillpicture is 24-bit and the picture 32-bit: Blend takes two pictures of one depth",
       false},
      {{"EnsurePictureBits", in, "--depth", "12", "-o", Path("old.png")},
       1,
       "tinct: EnsurePictureBits returned no picture: --depth 12 is not one of 1, 8, 16, 24 or 32",
       false},
      {{"Sepia", "--value", "30", "-o", Path("old.png")},
       2,
       "tinct: Sepia needs a picture: give INPUT (or --source FILE)",
       false},
      {{"Brightness", in, "--value", "abc", "-o", Path("old.png")},
       2,
       "tinct: --value: 'abc' is not an integer",
       false},
      {{"Brightness", in, "--value", "99999999999", "-o", Path("old.png")},
       2,
       "tinct: --value: 99999999999 is out of the 32-bit range",
       false},
      {{"Brightness", in, "-o", Path("old.png")},
       2,
       "tinct: Brightness needs --value (Integer)",
       false},
      {{"Brightness", in, "--value", "1", "--frobnicate", "-o", Path("old.png")},
       2,
       "tinct: ",
       true},
      {{"Brightness", in, "--value", "1", "-o", Path("old.bmp")},
       2,
       "tinct: cannot tell the format of " + Path("old.bmp"),
       true},
      {{"Brightness", in, "--value", "1", "-o", Path("old.gif")},
       2,
       "tinct: GIF files are read, not written",
       true},
      {{"Swirl", in, "-o", Path("old.png")}, 2, "tinct: no method Swirl is registered", true},
      {{}, 2, "tinct: no command given", false},
      {{"Brightness", Path("missing.png"), "--value", "1", "-o", Path("old.png")},
       3,
       "tinct: " + Path("missing.png") + ": ",
       true},
      {{"Brightness", in, "--value", "1", "--mask", Path("missing.png"), "-o", Path("old.png")},
       3,
       "tinct: " + Path("missing.png") + ": ",
       true},
      {{"Brightness", in, "--value", "1", "-o", Path("no/such/dir/out.png")},
       3,
       "tinct: " + Path("no/such/dir/out.png"),
       true},
      {{"Brightness", in, "--value", "1", "--progress-log", Path("no/log.txt"), "-o",
        Path("old.png")},
       3,
       "tinct: " + Path("no/log.txt"),
       true},
      {{"Brightness", in, "--value", "1", "--plugin", Path("missing.so"), "-o", Path("old.png")},
       3,
       "tinct: cannot load plug-in " + Path("missing.so"),
       true},
      {{"list", "--plugin", in}, 3, "tinct: cannot load plug-in " + in, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const Ran ran = Tinct(c.args);
    EXPECT_EQ(ran.code, c.code) << ran.err;
    // rfind with position 0 can match only at the very start, so this tests for a prefix without
    // searching the rest of the line.
    if (c.prefix)
      EXPECT_EQ(FirstLine(ran.err).rfind(c.firstLine, 0), 0u) << ran.err;
    else
      EXPECT_EQ(FirstLine(ran.err), c.firstLine);
    // A usage error is one line of reason and one pointing at the help.
    const size_t lines = static_cast<size_t>(std::count(ran.err.begin(), ran.err.end(), '\n'));
    // Lines are counted by their newlines, so the last line must be terminated too; a message
    // missing its final newline would come out one short.
    if (c.code == 2) {
      EXPECT_EQ(lines, 2u) << ran.err;
      EXPECT_NE(ran.err.find("tinct --help"), std::string::npos) << ran.err;
    } else {
      EXPECT_EQ(lines, 1u) << ran.err;
    }
    EXPECT_EQ(ran.out, "");
    EXPECT_EQ(Bytes("old.png"), "previous contents");
    // The full list of names is compared, so a temporary file under any other name fails the case
    // just as a wrong output file would.
    EXPECT_EQ(Entries(), (std::vector<std::string>{"in.png", "old.png"}));
  }
}

// Each case saves one damaged file, expects exit code 3 with a message that starts with that
// file's path, and removes the file again before the next.
TEST_F(FailureTest, DamagedInputsAreErrorsNeverHalfPictures) {
  const image::Image picture = Patterned(40, 30);
  Save("good.png", picture);
  Save("good.jpg", picture);
  const std::string png = Bytes("good.png"), jpg = Bytes("good.jpg");
  std::string flipped = png;
  // XOR with 0x55 inverts four bits, so the middle byte changes whatever its value was, and the
  // file keeps its length.
  flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x55);
  std::string rows;  // a 2 x 2 grey picture's rows, for headers that claim more
  // Each row is a filter byte of 0 and two samples. The braces build the string from single
  // characters; a literal passed as a C string would end at the leading zero byte.
  for (int y = 0; y < 2; ++y) rows += std::string{'\0', '\x10', '\x20'};
  // The last 12 bytes of a PNG are its IEND chunk: length, type and CRC of four bytes each, with
  // no data. So no-end.png still has all its pixels and lacks only the end mark. short-rows.png
  // claims 30 rows of 1 + 40 bytes, 1230 in all, but holds 6.
  struct Case {
    const char *name;
    std::string bytes;
  } cases[] = {
      {"truncated.png", png.substr(0, png.size() / 2)},
      {"no-end.png", png.substr(0, png.size() - 12)},
      {"flipped.png", flipped},
      {"truncated.jpg", jpg.substr(0, jpg.size() / 2)},
      {"header-only.jpg", jpg.substr(0, 200)},
      {"empty.png", ""},
      {"text.png", "this is not a picture"},
      {"short-rows.png", RawPng(40, 30, 8, 0, rows)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SaveBytes(c.name, c.bytes);
    const Ran ran = Tinct({"Brightness", Path(c.name), "--value", "10", "-o", Path("out.png")});
    EXPECT_EQ(ran.code, 3);
    EXPECT_EQ(ran.err.rfind("tinct: " + Path(c.name) + ": ", 0), 0u) << ran.err;
    EXPECT_FALSE(Exists("out.png"));
    std::filesystem::remove(Path(c.name));
    EXPECT_EQ(Entries(), (std::vector<std::string>{"good.jpg", "good.png"}));
  }
}

// Damage that libjpeg only warns about fails the file unless --fail-on lets
// it through, and is reported in the decoder's words either way.
TEST_F(FailureTest, CorruptJpegFailsUnlessTolerated) {
  Save("good.jpg", Patterned(64, 48));
  std::string corrupt = Bytes("good.jpg");
  // The marker is the file's last two bytes, so inserting at size - 2 puts the 52 zeros after the
  // picture data and leaves the ending intact.
  corrupt.insert(corrupt.size() - 2, 52, '\0');  // before the end-of-image marker
  SaveBytes("corrupt.jpg", corrupt);
  const std::string in = Path("corrupt.jpg");
  // libjpeg counts the bytes it has not yet taken into its bit buffer.
  const std::string words = "extraneous bytes before marker 0xd9";
  const std::string refused = "tinct: " + in + ": cannot decode JPEG: Corrupt JPEG data: ";
  const std::string hint = words + " (--fail-on truncated tolerates it)\n";
  const std::string tolerated = "tinct: warning: " + in + ": decoded anyway: Corrupt JPEG data: ";
  // The byte count stands between start and end and is deliberately not checked, since it can be
  // lower than the 52 inserted. start therefore stops just before the number and end begins just
  // after it.
  struct Case {
    std::vector<std::string> level;
    int code;
    std::string start, end;  // of standard error, its only line
  } cases[] = {
      {{}, 3, refused, hint},
      {{"--fail-on", "warning"}, 3, refused, hint},
      {{"--fail-on", "error"}, 3, refused, hint},
      {{"--fail-on", "truncated"}, 0, tolerated, words + "\n"},
      {{"--fail-on", "NONE"}, 0, tolerated, words + "\n"},
      {{"--fail-on", "some"},
       2,
       "tinct: --fail-on: 'some' is not none, truncated, error or warning\n",
       ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.level));
    std::vector<std::string> args = {"Sepia", in, "--value", "25", "-o", Path("out.png")};
    // An empty level adds nothing, so the first case tests the default, which must behave like
    // warning and error.
    args.insert(args.end(), c.level.begin(), c.level.end());
    const Ran ran = Tinct(args);
    EXPECT_EQ(ran.code, c.code);
    // The + 1 keeps the newline, which the expected endings include. With no newline at all, npos
    // + 1 wraps to 0, first is empty and the check of its start fails.
    const std::string first = ran.err.substr(0, ran.err.find('\n') + 1);
    EXPECT_EQ(first.rfind(c.start, 0), 0u) << ran.err;
    // The size is compared first because the subtraction is unsigned: a line shorter than the
    // ending would wrap to a huge position and make compare throw.
    EXPECT_TRUE(first.size() >= c.end.size() &&
                first.compare(first.size() - c.end.size(), c.end.size(), c.end) == 0)
        << ran.err;
    EXPECT_EQ(Exists("out.png"), c.code == 0);
    // A tolerated case leaves a picture behind, which would make a later refused case look as if
    // it had written one. Removing a file that is not there is no error.
    std::filesystem::remove(Path("out.png"));
  }
  // A mask is held to the same level.
  const Ran mask =
      Tinct({"Sepia", Path("good.jpg"), "--value", "25", "--mask", in, "-o", Path("out.png")});
  // The main picture here is undamaged and no level is given, so the failure can come only from
  // the mask.
  EXPECT_EQ(mask.code, 3);
  EXPECT_NE(mask.err.find(words), std::string::npos) << mask.err;
}

// Damage to metadata only is a warning by default: the picture is written
// without the damaged item. --fail-on warning fails it.
TEST_F(FailureTest, DamagedMetadataIsLeftOutWithAWarning) {
  image::Image picture = Patterned(16, 12);
  picture.icc = IccProfile("RGB ");
  Save("good.png", picture);
  std::string png = Bytes("good.png");
  const size_t type = png.find("iCCP");
  ASSERT_NE(type, std::string::npos);
  // A PNG chunk stores its length in four big-endian bytes before the type; only the low two are
  // read, which holds for data under 65536 bytes. Bytes 0x01 and 0x2C give 1 << 8 | 44 = 300. The
  // casts keep bytes of 0x80 and above from turning negative where char is signed.
  const size_t length = static_cast<uint8_t>(png[type - 2]) << 8 |
                        static_cast<uint8_t>(png[type - 1]);
  // Skips the four type letters and the data, then goes to the fourth CRC byte: with a length of
  // 300 that is type + 307. The profile's data stays intact, so the checksum alone is wrong.
  png[type + 4 + length + 3] ^= 0x01;  // the last byte of its CRC
  SaveBytes("bad-profile.png", png);
  const std::string in = Path("bad-profile.png");
  const Ran ran = Tinct({"InvertPicture", in, "-o", Path("out.png")});
  EXPECT_EQ(ran.code, 0) << ran.err;
  EXPECT_EQ(ran.err, "tinct: warning: " + in + ": decoded anyway: iCCP: CRC error\n");
  const image::Image out = image::Read(Path("out.png"));
  EXPECT_TRUE(out.icc.empty());
  EXPECT_EQ(out.width, 16);
  // Without this, the file from the tolerated run would make the last check fail.
  std::filesystem::remove(Path("out.png"));
  const Ran strict = Tinct({"InvertPicture", in, "-o", Path("out.png"), "--fail-on", "warning"});
  EXPECT_EQ(strict.code, 3);
  EXPECT_EQ(
      strict.err,
      "tinct: " + in + ": cannot decode PNG: iCCP: CRC error (--fail-on error tolerates it)\n");
  EXPECT_FALSE(Exists("out.png"));
}

TEST_F(FailureTest, HugeDimensionsAreRefusedFromTheHeader) {
  std::string rows;
  for (int y = 0; y < 2; ++y) rows += std::string{'\0', '\x10', '\x20'};
  // At 8 bits and colour type 2 a row takes 1 + 100000 * 3 = 300001 bytes, so the six bytes
  // supplied do not fill even the first one.
  SaveBytes("huge.png", RawPng(100000, 100000, 8, 2, rows));
  // Processed whole (--progress-log keeps the method's own calls), the
  // picture is refused before any pixel memory, under a 1 GiB address
  // space; decoding 30 GB would run out of memory instead. In strips it
  // needs none either, and fails where its data ends.
  for (const bool whole : {true, false}) {
    SCOPED_TRACE(whole ? "whole" : "strips");
    std::vector<std::string> args = {"Brightness", Path("huge.png"), "--value", "10",
                                     "-o",         Path("out.png")};
    if (whole) args.insert(args.end(), {"--progress-log", Path("log")});
    const Ran ran = Tinct(args, {.addressSpace = uint64_t{1} << 30});
    EXPECT_EQ(ran.code, 3);
    EXPECT_EQ(ran.err.rfind("tinct: " + Path("huge.png") + ": ", 0), 0u) << ran.err;
    EXPECT_NE(
        ran.err.find(whole ? "100000 x 100000 pixels exceeds the limit" : "Not enough image data"),
        std::string::npos)
        << ran.err;
    // Guards against passing for the wrong reason: an allocation that failed under the address
    // limit could also end in exit code 3.
    EXPECT_EQ(ran.err.find("memory"), std::string::npos) << ran.err;
    EXPECT_FALSE(Exists("out.png"));
  }

  // --max-pixels draws the line: a 40 x 30 picture is 1200 pixels, processed
  // whole or, once the option is given, in strips alike.
  Save("small.png", Patterned(40, 30));
  // The limit is inclusive: 1200 lets the 1200 pixels through and 1199 does not, with either strip
  // setting. The runs share out.png and it is not removed between them, so only the exit code is
  // checked here.
  for (const char *strip : {"0", "4"})
    for (auto [limit, code] : {std::pair{"1199", 3}, std::pair{"1200", 0}}) {
      const Ran r = Tinct({"Brightness", Path("small.png"), "--value", "1", "--max-pixels", limit,
                           "-o", Path("out.png")},
                          {.env = {{"TINCT_STRIP_ROWS", strip}}});
      EXPECT_EQ(r.code, code) << limit << " in strips of " << strip << ": " << r.err;
    }
  // A picture larger than the output's format can hold is refused from its
  // header, before its 30 GB could be decoded.
  const Ran webp = Tinct({"Brightness", Path("huge.png"), "--value", "10", "-o", Path("out.webp")},
                         {.addressSpace = uint64_t{1} << 30});
  EXPECT_EQ(webp.code, 3) << webp.err;
  // 16383 is the largest width or height a WebP picture can have, and the message must name it,
  // which tells this refusal apart from one for missing data.
  EXPECT_NE(webp.err.find("16383"), std::string::npos) << webp.err;
  EXPECT_FALSE(Exists("out.webp"));
}

}  // namespace
}  // namespace tinct::test
