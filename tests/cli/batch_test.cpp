// Batches over several files, progress reports, and what the output keeps
// of the main input: transparency, colour profile and EXIF data.
#include <algorithm>
#include <cstdlib>

#include "cli_fixture.h"

namespace tinct::test {
namespace {

using BatchTest = CliTest;

// The newline ends a line and is not kept: "a\n\nb\n" gives "a", "" and "b". Text without a final
// newline still yields its last piece, and empty text gives an empty list.
std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  for (size_t start = 0; start < text.size();) {
    const size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    start = end == std::string::npos ? text.size() : end + 1;
  }
  return lines;
}

TEST_F(BatchTest, OneFailingFileDoesNotStopTheOthers) {
  // bad.png is only named here: its bytes are cut from a.png, which Save writes while this list is
  // built.
  const std::vector<std::string> inputs = {Save("a.png", Patterned(21, 13)),
                                           Save("b.jpg", Patterned(9, 30)), Path("bad.png"),
                                           Save("c.png", Patterned(5, 5, 1))};
  // Sixty bytes keep the 8-byte signature and the 25-byte IHDR chunk, so the file still begins as
  // a PNG but breaks off before its end.
  SaveBytes("bad.png", Bytes("a.png").substr(0, 60));
  for (const char *jobs : {"1", "3"}) {
    SCOPED_TRACE(jobs);
    std::vector<std::string> args = {"Brightness"};
    args.insert(args.end(), inputs.begin(), inputs.end());
    args.insert(args.end(), {"--value", "25", "-o", Path("out"), "-j", jobs});
    const Ran ran = Tinct(args);
    // The exit code tells failures apart: 3 here for a file that cannot be read, 1 where the
    // effect returns no picture, 2 where the command line is refused.
    EXPECT_EQ(ran.code, 3);
    EXPECT_EQ(Lines(ran.err).size(), 1u) << ran.err;
    EXPECT_EQ(ran.err.rfind("tinct: " + Path("bad.png") + ": ", 0), 0u) << ran.err;
    EXPECT_EQ(Entries("out"), (std::vector<std::string>{"a.png", "b.jpg", "c.png"}));
    const cli::Call call = *cli::Parse(args, host->methods()).call;
    // b.jpg is left out because JPEG is lossy: its pixels read back need not equal the computed
    // ones.
    for (const char *name : {"a.png", "c.png"})
      EXPECT_TRUE(
          SamePixels(image::Read(Path(std::string("out/") + name)), *Expected(call, Path(name))))
          << name;
    // The next round must start without the folder, or files left by this one could hide outputs
    // it failed to write.
    std::filesystem::remove_all(Path("out"));
  }
}

TEST_F(BatchTest, OutputNamesAndFormat) {
  Save("a.png", Patterned(6, 4));
  Save("b.jpg", Patterned(6, 4));
  std::filesystem::create_directory(Path("sub"));
  Save("sub/a.jpg", Patterned(6, 4));
  const Ran jpg = Tinct({"Brightness", Path("a.png"), Path("b.jpg"), "--value", "1", "--format",
                         "jpg", "-o", Path("out")});
  EXPECT_EQ(jpg.code, 0) << jpg.err;
  EXPECT_EQ(Entries("out"), (std::vector<std::string>{"a.jpg", "b.jpg"}));
  EXPECT_EQ(Bytes("out/a.jpg").substr(0, 2), "\xFF\xD8");

  // One input and an existing directory: written into it under its own name.
  const Ran one = Tinct({"Brightness", Path("a.png"), "--value", "1", "-o", Path("out")});
  EXPECT_EQ(one.code, 0) << one.err;
  EXPECT_EQ(Entries("out"), (std::vector<std::string>{"a.jpg", "a.png", "b.jpg"}));

  struct Case {
    std::vector<std::string> args;
    std::string reason;
  } refused[] = {
      {{Path("a.png"), Path("sub/a.jpg"), "--format", "png", "-o", Path("two")},
       "both be written to"},
      {{Path("a.png"), Path("b.jpg"), "-o", Path("a.png")}, "is not a directory"},
      {{Path("a.png"), Path("b.jpg"), "-o", Path("two.png")}, "is not a directory"},
      {{"-o", Path("two") + "/"}, "Brightness needs a picture: give INPUT"},
  };
  for (Case &c : refused) {
    c.args.insert(c.args.begin(), {"Brightness", "--value", "1"});
    const Ran r = Tinct(c.args);
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    EXPECT_FALSE(Exists("two"));
    EXPECT_FALSE(Exists("two.png"));
  }
}

TEST_F(BatchTest, EveryFileThatReturnsNoPictureIsNamed) {
  const Ran ran =
      Tinct({"Brightness", Save("a.png", Patterned(4, 4)), Save("b.png", Patterned(4, 4)),
             "--src-bits", "16", "--value", "1", "-o", Path("out")});
  // With --src-bits 16 the pictures reach Brightness at a depth it does not take, so both calls
  // come back empty though both files are readable.
  EXPECT_EQ(ran.code, 1);
  std::vector<std::string> lines = Lines(ran.err);
  std::sort(lines.begin(), lines.end());
  const std::string why =
      ": Brightness returned no picture: the picture is 16-bit and Brightness takes only 32-bit or 24-bit pictures";
  EXPECT_EQ(lines, (std::vector<std::string>{"tinct: " + Path("a.png") + why,
                                             "tinct: " + Path("b.png") + why}));
  // Entries throws for a missing folder, so this also requires that out was made although nothing
  // was written into it.
  EXPECT_EQ(Entries("out"), std::vector<std::string>{});
}

TEST_F(BatchTest, ProgressLogHasEveryCall) {
  const std::string tall = Save("tall.png", Patterned(7, 45)),
                    short_ = Save("short.png", Patterned(3, 21));
  const Ran one = Tinct(
      {"Brightness", tall, "--value", "5", "--progress-log", Path("log.txt"), "-o", Path("o.png")});
  ASSERT_EQ(one.code, 0) << one.err;
  // With one input a line is just the value and the total. The 45 rows report at 0, 20 and 40,
  // then once more at the full height.
  EXPECT_EQ(Bytes("log.txt"), "0 45\n20 45\n40 45\n45 45\n");

  const Ran two = Tinct({"Brightness", tall, short_, "--value", "5", "-j", "2", "--progress-log",
                         Path("log.txt"), "-o", Path("out")});
  ASSERT_EQ(two.code, 0) << two.err;
  // The log holds this run's lines only, so the earlier log was replaced. Two jobs may interleave,
  // hence the sort, which goes by characters: "40 45" comes after "21 21".
  std::vector<std::string> lines = Lines(Bytes("log.txt"));
  std::sort(lines.begin(), lines.end());
  // In a batch each line names its input.
  EXPECT_EQ(lines, (std::vector<std::string>{"0 21 " + short_, "0 45 " + tall, "20 21 " + short_,
                                             "20 45 " + tall, "21 21 " + short_, "40 45 " + tall,
                                             "45 45 " + tall}));
}

// Written into their own folder under their own names, the inputs would be
// replaced: refused before any work unless --overwrite says so.
TEST_F(BatchTest, WritingOverTheInputsNeedsOverwrite) {
  const std::string a = Save("a.png", Patterned(6, 4)), b = Save("b.png", Patterned(5, 3));
  const std::string before = Bytes("a.png");
  const Ran refused = Tinct({"Sepia", a, b, "--value", "25", "-o", dir.string()});
  EXPECT_EQ(refused.code, 2);
  EXPECT_EQ(refused.err.substr(0, refused.err.find('\n')),
            "tinct: " + a + " is one of the inputs: give --overwrite to write over them");
  EXPECT_EQ(Bytes("a.png"), before);
  // Another format gives other names; --overwrite replaces the inputs.
  EXPECT_EQ(Tinct({"Sepia", a, b, "--value", "25", "--format", "jpg", "-o", dir.string()}).code, 0);
  const cli::Call call =
      *cli::Parse({"Sepia", a, "--value", "25", "-o", "x.png"}, host->methods()).call;
  // Expected reads a.png from disk, so it must run before the next command replaces that file;
  // afterwards the effect would be applied twice.
  const image::Image expected = *Expected(call, a);
  const Ran overwritten =
      Tinct({"Sepia", a, b, "--value", "25", "--overwrite", "-o", dir.string()});
  EXPECT_EQ(overwritten.code, 0) << overwritten.err;
  EXPECT_TRUE(SamePixels(image::Read(a), expected));
  // The JPEGs are left from the run with --format jpg; the exact list also shows that overwriting
  // leaves no extra file behind.
  EXPECT_EQ(Entries(), (std::vector<std::string>{"a.jpg", "a.png", "b.jpg", "b.png"}));
}

TEST_F(BatchTest, ProgressBarOnlyWhenAskedAndEndingAtHundred) {
  const std::string in = Save("in.png", Patterned(7, 45));
  const Ran plain = Tinct({"Brightness", in, "--value", "5", "-o", Path("o.png")});
  EXPECT_EQ(plain.err, "");  // standard error is no terminal here
  const Ran bar = Tinct({"Brightness", in, "--value", "5", "--progress", "-o", Path("o.png")});
  EXPECT_EQ(bar.code, 0);
  // The expected ending is six characters long. On shorter text size() - 6 would wrap round and
  // substr would throw, so this check has to stop the test first.
  ASSERT_GE(bar.err.size(), 6u);
  EXPECT_EQ(bar.err.substr(bar.err.size() - 6), " 100%\n") << bar.err;
  const Ran quiet =
      Tinct({"Brightness", in, "--value", "5", "--progress", "--quiet", "-o", Path("o.png")});
  EXPECT_EQ(quiet.err, "");
}

TEST_F(BatchTest, OutputKeepsTransparencyProfileAndExif) {
  image::Image rgba = Patterned(11, 7);
  // One alpha byte for each of the 11 x 7 = 77 pixels; the product wraps at 256, so 222 at i = 6
  // is followed by 3.
  for (size_t i = 0; i < 77; ++i) rgba.alpha.push_back(static_cast<uint8_t>(i * 37));
  rgba.icc = IccProfile("RGB ");
  rgba.exif = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0, 1, 2, 3};
  image::Image greyAlpha = Patterned(11, 7, 1);
  greyAlpha.alpha = rgba.alpha;
  image::Image photo = Patterned(11, 7);
  photo.icc = rgba.icc;
  photo.exif = rgba.exif;
  struct Case {
    const char *input, *output;
    image::Image image;
  } cases[] = {
      {"rgba.png", "out.png", rgba},
      {"grey-alpha.png", "out.png", greyAlpha},
      {"photo.jpg", "out.png", photo},
      {"rgba.png", "out.jpg", rgba},  // JPEG has no alpha; the rest stays
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.input) + " to " + c.output);
    const std::string in = Save(c.input, c.image);
    // The comparison starts from the saved file read back, not from the picture in memory, because
    // saving photo.jpg already changes its pixels.
    const image::Image read = image::Read(in);
    const std::vector<std::string> args = {"Brightness", in, "--value", "30", "-o", Path(c.output)};
    const Ran ran = Tinct(args);
    ASSERT_EQ(ran.code, 0) << ran.err;
    const image::Image out = image::Read(Path(c.output));
    // A grey input whose result is grey stays grey.
    EXPECT_EQ(out.channels, c.image.channels);
    if (image::FormatOf(c.output) == image::Format::Png) {
      EXPECT_EQ(out.alpha, read.alpha);
      EXPECT_TRUE(SamePixels(out, *Expected(*cli::Parse(args, host->methods()).call, in)));
    } else {
      EXPECT_TRUE(out.alpha.empty());
    }
    EXPECT_EQ(out.icc, read.icc);
    EXPECT_EQ(out.exif, read.exif);
  }
  // If the reader dropped profiles or EXIF data, both sides of the checks above would be empty and
  // equal; these two lines rule that out.
  EXPECT_FALSE(image::Read(Path("rgba.png")).icc.empty());
  EXPECT_FALSE(image::Read(Path("photo.jpg")).exif.empty());
}

// Forty files and one that fails, four at a time: more than one group of
// the outputs made lasting together.
class LastingBatchTest : public BatchTest {
 protected:
  static constexpr int kFiles = 40;

  std::vector<std::string> Call() {
    std::vector<std::string> args = {"InvertPicture"};
    for (int i = 0; i < kFiles; ++i)
      args.push_back(Save("in" + std::to_string(i) + ".png", Patterned(7 + i % 5, 6)));
    SaveBytes("bad.png", Bytes("in0.png").substr(0, 60));
    args.push_back(Path("bad.png"));
    args.insert(args.end(), {"-o", Path("out"), "-j", "4"});
    return args;
  }

  // Every output whole under its name, the failed one and every temporary
  // file gone.
  void ExpectEveryOutputWhole(const std::vector<std::string> &call, const Ran &ran) {
    EXPECT_EQ(ran.code, 3) << ran.err;
    EXPECT_EQ(ran.err.rfind("tinct: " + Path("bad.png") + ": ", 0), 0u) << ran.err;
    std::vector<std::string> names;
    for (int i = 0; i < kFiles; ++i) names.push_back("in" + std::to_string(i) + ".png");
    std::sort(names.begin(), names.end());
    EXPECT_EQ(Entries("out"), names);
    const cli::Call parsed = *cli::Parse(call, host->methods()).call;
    for (const std::string &name : names)
      EXPECT_TRUE(SamePixels(image::Read(Path("out/" + name)), *Expected(parsed, Path(name))))
          << name;
  }
};

TEST_F(LastingBatchTest, EveryOutputAppearsWholeAndAFailureLeavesNothing) {
  const std::vector<std::string> call = Call();
  ExpectEveryOutputWhole(call, Tinct(call));
}

// The order that makes a crash leave each output old or new: a file's data
// synced before its rename, the folder synced after; and the syncs are a
// group's, not a file's.
TEST_F(LastingBatchTest, DataSyncedBeforeTheRenamesAndTheFolderOnceAGroup) {
  if (!std::filesystem::exists("/usr/bin/strace")) GTEST_SKIP() << "no strace here";
  const std::vector<std::string> call = Call();
  std::vector<std::string> traced = {
      "-f", "-y",          "-qq",    "-e", "trace=fsync,fdatasync,syncfs,rename,renameat,renameat2",
      "-o", Path("trace"), TINCT_EXE};
  traced.insert(traced.end(), call.begin(), call.end());
  // LeakSanitizer, where the build has it, cannot work under a tracer.
  const char *asan = std::getenv("ASAN_OPTIONS");
  ExpectEveryOutputWhole(
      call, Tinct(traced,
                  {.program = "/usr/bin/strace",
                   .env = {{"ASAN_OPTIONS", std::string(asan ? asan : "") + ":detect_leaks=0"}}}));
  const std::string folder = "<" + std::filesystem::canonical(Path("out")).string() + ">";
  size_t dataSyncs = 0, folderSyncs = 0, renames = 0;
  // Since the last folder sync: a data sync; since the last rename: a folder sync.
  bool dataSynced = false, folderSynced = true;
  for (const std::string &line : Lines(Bytes("trace"))) {
    if (line.find("resumed>") != std::string::npos) continue;  // counted where it began
    // syncfs syncs the file system, whichever descriptor of it is given.
    const bool wholeSystem = line.find("syncfs(") != std::string::npos;
    const bool sync = wholeSystem || line.find("fsync(") != std::string::npos ||
                      line.find("fdatasync(") != std::string::npos;
    if (sync && !wholeSystem && line.find(folder + ")") != std::string::npos) {
      ++folderSyncs;
      folderSynced = true;
      dataSynced = false;
    } else if (sync) {
      EXPECT_TRUE(folderSynced) << "data synced before the folder of the renames before: " << line;
      ++dataSyncs;
      dataSynced = true;
    } else if (line.find("rename") != std::string::npos &&
               line.find("/out/.in") != std::string::npos) {
      EXPECT_TRUE(dataSynced) << "renamed before its data was synced: " << line;
      ++renames;
      folderSynced = false;
    }
  }
  EXPECT_EQ(renames, size_t{kFiles});
  EXPECT_TRUE(folderSynced) << "the last renames' folder never synced";
  // A group waits for 16 files (or for its first to have waited a second)
  // and is one sync of the file system and one of the folder, a group of
  // under four files synced file by file. Where the groups end is timing:
  // typically 16, 16 and 8, or two larger groups. One sync a file would be
  // forty of each.
  EXPECT_GE(folderSyncs, 1u);
  EXPECT_LE(folderSyncs, size_t{kFiles} / 4);
  EXPECT_GE(dataSyncs, folderSyncs);
  EXPECT_LE(dataSyncs, size_t{kFiles} / 4);
}

}  // namespace
}  // namespace tinct::test
