// Where the command's pictures come from and go: standard input and output,
// FIFOs and devices written in place, replaced files that keep their mode,
// fsync before the rename, signals that leave no temporary file, and the
// write errors of every output.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

#include "cli_fixture.h"

namespace tinct::test {
namespace {

using FilesTest = CliTest;

TEST_F(FilesTest, StandardInputAndOutputThroughPipes) {
  const std::string in = Save("in.jpg", Patterned(40, 30));
  const Ran file = Tinct({"Sepia", in, "--value", "25", "-o", Path("ref.png")});
  ASSERT_EQ(file.code, 0) << file.err;
  const std::string expected = Bytes("ref.png");
  for (const std::vector<std::string> &args : {
           std::vector<std::string>{"Sepia", "-", "--value", "25", "--format", "png", "-o", "-"},
           std::vector<std::string>{"Sepia", "/dev/stdin", "--value", "25", "--format", "PNG", "-o",
                                    "/dev/stdout"},
       }) {
    SCOPED_TRACE(testing::PrintToString(args));
    const Ran ran = Tinct(args, {.input = Bytes("in.jpg")});
    EXPECT_EQ(ran.code, 0) << ran.err;
    EXPECT_EQ(ran.err, "");
    EXPECT_TRUE(ran.out == expected) << ran.out.size() << " bytes, not " << expected.size();
  }
  // Any picture may come from standard input, a mask too.
  const Ran masked =
      Tinct({"Brightness", in, "--value", "9", "--mask", "-", "-o", Path("masked.png")},
            {.input = Bytes("in.jpg")});
  EXPECT_EQ(masked.code, 0) << masked.err;
  EXPECT_EQ(Entries(), (std::vector<std::string>{"in.jpg", "masked.png", "ref.png"}));
}

TEST_F(FilesTest, StandardStreamsInCallsThatCannotUseThem) {
  const std::string a = Save("a.png", Patterned(4, 4)), b = Save("b.png", Patterned(4, 4));
  struct Case {
    std::vector<std::string> args;
    std::string reason;
  } cases[] = {
      {{"Sepia", a, "-o", "-"},
       "-o - writes to standard output, which needs --format png, jpg, tiff or webp"},
      {{"Sepia", "-", "--mask", "-", "-o", Path("o.png")},
       "standard input (-) can be read only once"},
      {{"Sepia", a, "-", "-o", Path("dir")},
       "standard input (-) has no name to write under in " + Path("dir") + ": give -o FILE"},
      {{"Sepia", a, b, "--format", "png", "-o", "-"},
       "several inputs need -o DIR, and - (standard output) is not a directory"},
  };
  for (Case &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    c.args.insert(c.args.begin() + 2, {"--value", "1"});
    const Ran ran = Tinct(c.args, {.input = Bytes("a.png")});
    EXPECT_EQ(ran.code, 2);
    EXPECT_EQ(ran.err.substr(0, ran.err.find('\n')), "tinct: " + c.reason);
    EXPECT_EQ(ran.out, "");
    EXPECT_EQ(Entries(), (std::vector<std::string>{"a.png", "b.png"}));
  }
}

TEST_F(FilesTest, FifosAndDevicesAreWrittenInPlace) {
  const std::string in = Save("in.png", Patterned(40, 30));
  ASSERT_EQ(Tinct({"Sepia", in, "--value", "25", "-o", Path("ref.png")}).code, 0);
  // Named like a picture, so that the name gives the format.
  ASSERT_EQ(mkfifo(Path("out.png").c_str(), 0644), 0);
  std::string received;
  std::thread reader([&] {
    std::ifstream fifo(Path("out.png"), std::ios::binary);
    std::ostringstream s;
    s << fifo.rdbuf();
    received = s.str();
  });
  const Ran ran = Tinct({"Sepia", in, "--value", "25", "-o", Path("out.png")});
  reader.join();
  EXPECT_EQ(ran.code, 0) << ran.err;
  EXPECT_TRUE(received == Bytes("ref.png")) << received.size() << " bytes";
  struct stat info {};
  ASSERT_EQ(lstat(Path("out.png").c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
  EXPECT_EQ(Entries(), (std::vector<std::string>{"in.png", "out.png", "ref.png"}));

  const Ran null = Tinct({"Sepia", in, "--value", "25", "--format", "jpg", "-o", "/dev/null"});
  EXPECT_EQ(null.code, 0) << null.err;
  ASSERT_EQ(lstat("/dev/null", &info), 0);
  EXPECT_TRUE(S_ISCHR(info.st_mode));
  EXPECT_EQ(info.st_rdev, makedev(1, 3));
}

TEST_F(FilesTest, AReplacedFileKeepsItsModeAndALinkStaysALink) {
  const std::string in = Save("in.png", Patterned(12, 9));
  Save("photo.png", Patterned(3, 3));
  ASSERT_EQ(chmod(Path("photo.png").c_str(), 0600), 0);
  std::filesystem::create_symlink("photo.png", Path("latest.png"));
  for (const char *output : {"photo.png", "latest.png"}) {
    const Ran ran = Tinct({"Sepia", in, "--value", "25", "-o", Path(output)});
    ASSERT_EQ(ran.code, 0) << ran.err;
    struct stat info {};
    ASSERT_EQ(stat(Path("photo.png").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u) << output;
    EXPECT_EQ(image::Read(Path("photo.png")).width, 12) << output;
  }
  EXPECT_TRUE(std::filesystem::is_symlink(Path("latest.png")));
  EXPECT_EQ(Entries(), (std::vector<std::string>{"in.png", "latest.png", "photo.png"}));
}

// An output the caller may not write is not replaced, as cp would not write
// it: refused before any work (status 3, the path and the reason), the file
// as it was. Someone else's file that the caller may write becomes the
// caller's. The command runs as an ordinary user: as nobody where the tests
// run as root, whose files the cases need and who may write any file
// himself; as the tests' own user otherwise, without those cases.
TEST_F(FilesTest, AnOutputTheCallerMayNotWriteIsNotReplaced) {
  const bool root = geteuid() == 0;
  const uid_t caller = root ? kNobody : geteuid();
  const gid_t callerGroup = root ? kNobody : getegid();
  ASSERT_EQ(chmod(dir.c_str(), 0711), 0);  // for nobody to reach the files
  // A build under a folder only its owner may enter (a private temporary
  // clone) cannot be run as another user at all.
  if (root && Tinct({"--version"}, {.ordinaryUser = true}).code != 0)
    GTEST_SKIP() << "the command cannot be run as nobody from where it is built";
  const std::string in = Save("in.png", Patterned(12, 9));
  std::filesystem::create_directory(dir / "open");
  std::filesystem::create_directory(dir / "sticky");
  ASSERT_EQ(chmod(Path("open").c_str(), 0777), 0);
  ASSERT_EQ(chmod(Path("sticky").c_str(), 01777), 0);
  struct Case {
    std::string output;
    bool rootOwned;  // else the caller's
    mode_t mode;
    std::string refused;  // the reason; empty: replaced
  } cases[] = {
      {"open/read-only.png", false, 0444, "Permission denied"},
      {"open/own.png", false, 0640, ""},
      {"open/root.png", true, 0644, "Permission denied"},
      {"open/shared.png", true, 06666, ""},
      {"sticky/shared.png", true, 0666, "Operation not permitted"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.output);
    if (c.rootOwned && !root) continue;
    Save(c.output, Patterned(3, 3));
    ASSERT_EQ(
        chown(Path(c.output).c_str(), c.rootOwned ? 0 : caller, c.rootOwned ? 0 : callerGroup), 0);
    ASSERT_EQ(chmod(Path(c.output).c_str(), c.mode), 0);
    const std::string before = Bytes(c.output);
    const Ran ran =
        Tinct({"Sepia", in, "--value", "25", "-o", Path(c.output)}, {.ordinaryUser = true});
    struct stat info {};
    ASSERT_EQ(stat(Path(c.output).c_str(), &info), 0);
    if (!c.refused.empty()) {
      EXPECT_EQ(ran.code, 3);
      EXPECT_EQ(ran.err, "tinct: " + Path(c.output) + ": cannot write: " + c.refused + "\n");
      EXPECT_EQ(Bytes(c.output), before);
      EXPECT_EQ(info.st_uid, c.rootOwned ? 0 : caller);
      EXPECT_EQ(info.st_mode & 07777, c.mode);
    } else {
      ASSERT_EQ(ran.code, 0) << ran.err;
      EXPECT_EQ(image::Read(Path(c.output)).width, 12);
      // The caller's own file keeps its group; another's becomes the
      // caller's, in the caller's group, without its set-id bits.
      EXPECT_EQ(info.st_uid, caller);
      EXPECT_EQ(info.st_gid, callerGroup);
      EXPECT_EQ(info.st_mode & 07777, c.mode & 0777);
    }
  }
  // Nothing else left in the folders: no temporary file.
  EXPECT_EQ(Entries("open").size(), root ? 4u : 2u);
  EXPECT_EQ(Entries("sticky").size(), root ? 1u : 0u);
}

// Read from a system call trace: the temporary file is synced before it is
// renamed over the output, and its folder after.
TEST_F(FilesTest, TheTemporaryFileIsOnDiskBeforeItsRename) {
  if (std::system("strace -V > /dev/null 2>&1") != 0) GTEST_SKIP() << "no strace";
  const std::string in = Save("in.png", Patterned(12, 9));
  // LeakSanitizer refuses to run under ptrace.
  const std::string command =
      "ASAN_OPTIONS=${ASAN_OPTIONS:-}:detect_leaks=0 strace -f -qq -e trace=openat,fsync,rename -o " +
      Path("trace") + " " + TINCT_EXE + " Sepia " + in + " --value 25 -o " + Path("out.png") +
      " 2>&1";
  if (std::system(command.c_str()) != 0) GTEST_SKIP() << "strace cannot trace here";
  std::ifstream trace(Path("trace"));
  std::vector<std::string> lines;
  for (std::string line; std::getline(trace, line);) lines.push_back(line);
  // The first line from `from` on holding every one of `parts`, or the end.
  const auto find = [&](std::initializer_list<std::string> parts, size_t from) {
    for (size_t i = from; i < lines.size(); ++i)
      if (std::all_of(parts.begin(), parts.end(),
                      [&](const std::string &p) { return lines[i].find(p) != std::string::npos; }))
        return i;
    return lines.size();
  };
  const auto result = [&](size_t line) { return lines[line].substr(lines[line].rfind("= ") + 2); };
  const size_t created = find({"openat(", "/.out.png.", "O_CREAT"}, 0);
  ASSERT_LT(created, lines.size()) << "no temporary file created";
  const size_t synced = find({"fsync(" + result(created) + ")", "= 0"}, created);
  const size_t renamed = find({"rename(\"", "/.out.png.", "/out.png\")", "= 0"}, created);
  ASSERT_LT(renamed, lines.size()) << "no rename";
  const size_t folder = find({"openat(", "O_DIRECTORY"}, renamed);
  ASSERT_LT(folder, lines.size()) << "the folder is not opened after the rename";
  const size_t folderSynced = find({"fsync(" + result(folder) + ")", "= 0"}, folder);
  EXPECT_LT(synced, renamed);
  EXPECT_LT(folderSynced, lines.size());
  EXPECT_EQ(Entries(), (std::vector<std::string>{"in.png", "out.png", "trace"}));
}

// tinct opens its output before its input, so while it waits for the rest
// of a picture from a FIFO its temporary file exists; a signal then ends it
// by that signal and leaves nothing behind.
TEST_F(FilesTest, ASignalLeavesNoTemporaryFile) {
  const std::string png =
      Bytes(std::filesystem::path(Save("good.png", Patterned(40, 30))).filename());
  std::filesystem::remove(Path("good.png"));
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    ASSERT_EQ(mkfifo(Path("in.png").c_str(), 0600), 0);
    const pid_t pid = Start({"Brightness", Path("in.png"), "--value", "1", "-o", Path("out.png")});
    const int fifo = open(Path("in.png").c_str(), O_WRONLY);  // returns once tinct opens it
    ASSERT_GE(fifo, 0);
    const std::vector<std::string> during = Entries();
    ASSERT_EQ(during.size(), 2u);
    EXPECT_EQ(during[0].rfind(".out.png.", 0), 0u) << during[0];
    ASSERT_EQ(write(fifo, png.data(), png.size() / 2), static_cast<ssize_t>(png.size() / 2));
    kill(pid, signal);
    // Closed before the wait: under ThreadSanitizer a signal that arrives in
    // a read inside fread is handled only once the read returns.
    close(fifo);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
    EXPECT_EQ(Entries(), std::vector<std::string>{"in.png"});
    std::filesystem::remove(Path("in.png"));
  }
}

TEST_F(FilesTest, WriteErrorsOfEveryOutputFail) {
  const std::string in = Save("in.png", Patterned(12, 9));
  struct Case {
    std::vector<std::string> args;
    std::string output;  // standard output
    std::string start;   // the one line on standard error
  } cases[] = {
      {{"list"}, "/dev/full", "tinct: standard output: cannot write: "},
      {{"--help"}, "/dev/full", "tinct: standard output: cannot write: "},
      {{"help", "Sepia"}, "/dev/full", "tinct: standard output: cannot write: "},
      {{"Sepia", in, "--value", "25", "--format", "png", "-o", "-"},
       "/dev/full",
       "tinct: standard output: "},
      {{"Sepia", in, "--value", "25", "--format", "png", "-o", "/dev/full"},
       "",
       "tinct: /dev/full: "},
      {{"Sepia", in, "--value", "25", "--progress-log", "/dev/full", "-o", Path("out.png")},
       "",
       "tinct: /dev/full: cannot write: "},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const Ran ran = Tinct(c.args, {.output = c.output});
    EXPECT_EQ(ran.code, 3);
    EXPECT_EQ(ran.err.rfind(c.start, 0), 0u) << ran.err;
    EXPECT_NE(ran.err.find("No space left on device\n"), std::string::npos) << ran.err;
    EXPECT_EQ(std::count(ran.err.begin(), ran.err.end(), '\n'), 1) << ran.err;
  }
}

}  // namespace
}  // namespace tinct::test
