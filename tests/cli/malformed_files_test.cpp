// Broken files of every kind given to the command: each is an error naming
// the file (exit 3), never a crash, and leaves no output behind.
#include <fstream>

#include "cli_fixture.h"
#include "tests/testdata.h"

namespace tinct::test {
namespace {

class MalformedFilesTest : public CliTest {
 protected:
  // Runs Brightness on `input` and checks the refusal.
  void ExpectRefused(const std::string &input) {
    SCOPED_TRACE(input);
    const Ran ran = Tinct({"Brightness", input, "--value", "10", "-o", Path("out.png")});
    EXPECT_EQ(ran.code, 3) << ran.err;
    EXPECT_EQ(ran.err.rfind("tinct: " + input + ": ", 0), 0u) << ran.err;
    EXPECT_EQ(std::count(ran.err.begin(), ran.err.end(), '\n'), 1) << ran.err;
    EXPECT_FALSE(Exists("out.png"));
  }
};

TEST_F(MalformedFilesTest, BrokenFilesOfThePngSuite) {
  const std::string suite = FindTestdata(TINCT_TESTDATA_PATH, "pngsuite");
  if (suite.empty()) GTEST_SKIP() << "the PNG suite is not beside the checkout";
  int tried = 0;
  for (const auto &entry : std::filesystem::directory_iterator(suite)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind('x', 0) != 0 || entry.path().extension() != ".png") continue;
    ExpectRefused(entry.path().string());
    ++tried;
  }
  EXPECT_GE(tried, 14);
  EXPECT_EQ(Entries(), std::vector<std::string>{});
}

// JPEG damage at the places a decoder meets it: the markers before the
// frame, the frame header, the scan data, the end.
TEST_F(MalformedFilesTest, DamagedJpegs) {
  Save("good.jpg", Patterned(64, 48));
  const std::string jpg = Bytes("good.jpg");
  const size_t sof = jpg.find("\xFF\xC0");
  ASSERT_NE(sof, std::string::npos);
  auto patched = [&](size_t at, std::string bytes) {
    std::string s = jpg;
    s.replace(at, bytes.size(), bytes);
    return s;
  };
  std::string scanNoise = jpg;
  for (size_t i = jpg.size() / 2; i < jpg.size() / 2 + 64; ++i) scanNoise[i] = '\xFF';
  struct {
    const char *name;
    std::string bytes;
  } cases[] = {
      {"soi-only.jpg", jpg.substr(0, 2)},
      {"cut-in-header.jpg", jpg.substr(0, sof + 5)},
      {"cut-in-scan.jpg", jpg.substr(0, jpg.size() - jpg.size() / 3)},
      {"no-eoi.jpg", jpg.substr(0, jpg.size() - 2)},
      {"scan-noise.jpg", scanNoise},
      // 65000 x 65000 claimed by the frame header: refused before decoding.
      {"huge.jpg", patched(sof + 5, "\xFD\xE8\xFD\xE8")},
      {"zero-width.jpg", patched(sof + 7, std::string("\0\0", 2))},
  };
  for (auto &c : cases) {
    SaveBytes(c.name, c.bytes);
    ExpectRefused(Path(c.name));
    std::filesystem::remove(Path(c.name));
  }
}

TEST_F(MalformedFilesTest, ZeroBytesDirectoriesAndMissingFiles) {
  SaveBytes("empty.jpg", "");
  std::filesystem::create_directory(dir / "folder.png");
  for (const char *name : {"empty.jpg", "folder.png", "missing.png"}) ExpectRefused(Path(name));
  // The mask and the fill picture are files too.
  const std::string in = Save("in.png", Patterned(8, 8));
  for (auto args : std::vector<std::vector<std::string>>{
           {"Brightness", in, "--value", "1", "--mask", Path("empty.jpg"), "-o", Path("out.png")},
           {"Blend", in, "--fillpicture", Path("folder.png"), "--opacity", "0.5", "-o",
            Path("out.png")}}) {
    const Ran ran = Tinct(args);
    EXPECT_EQ(ran.code, 3) << ran.err;
    EXPECT_FALSE(Exists("out.png"));
  }
}

TEST_F(MalformedFilesTest, UnwritableOutput) {
  const std::string in = Save("in.png", Patterned(8, 8));
  // A directory given as -o is a batch's folder, so the unwritable places are
  // below a file, below nothing, and in a file system that takes no files.
  for (const std::string &out :
       {Path("in.png/out.png"), Path("missing-dir/out.png"), std::string("/proc/out.png")}) {
    const Ran ran = Tinct({"Brightness", in, "--value", "1", "-o", out});
    EXPECT_EQ(ran.code, 3) << out << ": " << ran.err;
    EXPECT_EQ(ran.err.rfind("tinct: " + out, 0), 0u) << ran.err;
  }
  EXPECT_EQ(Entries(), (std::vector<std::string>{"in.png"}));
}

}  // namespace
}  // namespace tinct::test
