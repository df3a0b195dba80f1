// Writing goes through a temporary file that only a complete picture replaces
// the target with; formats are chosen by name and recognised by content.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <thread>

#include "fixtures.h"
#include "image/output_commit.h"

namespace tinct::image::test {
namespace {

TEST(FormatOf, GoesByTheExtensionInAnyCase) {
  const struct {
    const char *path;
    std::optional<Format> format;
  } cases[] = {
      {"a.png", Format::Png},          {"dir/A.PNG", Format::Png},        {"b.jpg", Format::Jpeg},
      {"b.JPG", Format::Jpeg},         {"c.jpeg", Format::Jpeg},          {"c.JpEg", Format::Jpeg},
      {"d.tif", Format::Tiff},         {"d.TIFF", Format::Tiff},          {"e.webp", Format::Webp},
      {"f.gif", Format::Gif},          {"g.bmp", std::nullopt},           {"png", std::nullopt},
      {"photo.png.bak", std::nullopt}, {"shots.png/frame", std::nullopt}, {"", std::nullopt},
  };
  for (const auto &c : cases) EXPECT_EQ(FormatOf(c.path), c.format) << c.path;
}

TEST(Read, RecognisesTheFormatByContentNotName) {
  TempDir dir;
  const Image image = Pattern(20, 10, 3, true);
  Write(dir.Path("really-png.jpg"), image, Format::Png);
  Write(dir.Path("really-jpeg.png"), image, Format::Jpeg);
  EXPECT_EQ(Read(dir.Path("really-png.jpg")).alpha, image.alpha);  // only PNG keeps alpha
  EXPECT_TRUE(Read(dir.Path("really-jpeg.png")).alpha.empty());
}

mode_t ModeOf(const std::string &path) {
  struct stat info {};
  EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// A new file gets the mode the umask gives (not the temporary file's 0600);
// a replaced one keeps its own, and a symlink stays a link to the file it
// names, which is replaced or, where it is missing, made.
TEST(Write, NewFilesFollowTheUmaskReplacedOnesKeepTheirMode) {
  TempDir dir;
  const Image picture = Pattern(8, 8, 1, false);
  const mode_t saved = umask(027);
  Write(dir.Path("new.png"), picture, Format::Png);
  for (mode_t mode : {0600u, 0604u, 0755u}) {
    WriteBytes(dir.Path("old.png"), {'o', 'l', 'd'});
    chmod(dir.Path("old.png").c_str(), mode);
    Write(dir.Path("old.png"), picture, Format::Png);
    EXPECT_EQ(ModeOf(dir.Path("old.png")), mode);
    EXPECT_EQ(Read(dir.Path("old.png")).pixels, picture.pixels);
  }
  std::filesystem::create_symlink("old.png", dir.Path("link.png"));
  std::filesystem::create_symlink("made.png", dir.Path("dangling.png"));
  WriteBytes(dir.Path("old.png"), {'o', 'l', 'd'});
  chmod(dir.Path("old.png").c_str(), 0600);
  Write(dir.Path("link.png"), picture, Format::Png);
  Write(dir.Path("dangling.png"), picture, Format::Png);
  umask(saved);
  EXPECT_EQ(ModeOf(dir.Path("new.png")), 0640u);
  EXPECT_EQ(ModeOf(dir.Path("old.png")), 0600u);
  EXPECT_EQ(ModeOf(dir.Path("made.png")), 0640u);
  for (const char *link : {"link.png", "dangling.png"}) {
    EXPECT_TRUE(std::filesystem::is_symlink(dir.Path(link))) << link;
    EXPECT_EQ(Read(dir.Path(link)).pixels, picture.pixels) << link;
  }
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"dangling.png", "link.png", "made.png",
                                                     "new.png", "old.png"}));
  // A name at the file system's length limit leaves no room for decoration.
  const std::string longest(251, 'n');
  Write(dir.Path(longest + ".png"), picture, Format::Png);
  EXPECT_EQ(Read(dir.Path(longest + ".png")).width, 8);
}

// A FIFO, a device or a descriptor's path is written in place and stays what
// it was; the bytes are those a regular file gets.
TEST(Write, SpecialFilesAreWrittenInPlace) {
  TempDir dir;
  const Image picture = Pattern(64, 64, 3, true);
  Write(dir.Path("plain.png"), picture, Format::Png);
  const Bytes expected = ReadBytes(dir.Path("plain.png"));

  ASSERT_EQ(mkfifo(dir.Path("fifo").c_str(), 0600), 0);
  Bytes received;
  std::thread reader([&] { received = ReadBytes(dir.Path("fifo")); });
  Write(dir.Path("fifo"), picture, Format::Png);
  reader.join();
  EXPECT_EQ(received, expected);
  struct stat info {};
  ASSERT_EQ(lstat(dir.Path("fifo").c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"fifo", "plain.png"}));

  Write("/dev/null", picture, Format::Jpeg);
  ASSERT_EQ(stat("/dev/null", &info), 0);
  EXPECT_TRUE(S_ISCHR(info.st_mode));
  // Through /proc, whatever the descriptor is open on.
  const int fd = open(dir.Path("opened").c_str(), O_WRONLY | O_CREAT, 0644);
  Write("/dev/fd/" + std::to_string(fd), picture, Format::Png);
  close(fd);
  EXPECT_EQ(ReadBytes(dir.Path("opened")), expected);
  ExpectImageError([&] { Write("/dev/full", picture, Format::Png); }, "/dev/full",
                   "No space left on device");
}

// Until Write completes it, an Output changes nothing at its path; one that
// is never written leaves nothing behind.
TEST(Output, NothingChangesUntilWritten) {
  TempDir dir;
  const Bytes old = {'o', 'l', 'd'};
  WriteBytes(dir.Path("out.png"), old);
  {
    Output output(dir.Path("out.png"));
    const std::vector<std::string> entries = dir.Entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].rfind(".out.png.", 0), 0u) << entries[0];  // the temporary file, hidden
    EXPECT_EQ(ReadBytes(dir.Path("out.png")), old);
  }
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"out.png"});
  EXPECT_EQ(ReadBytes(dir.Path("out.png")), old);
  Output output(dir.Path("out.png"));
  output.Write(Pattern(4, 4, 3, false), Format::Png);
  ExpectImageError([&] { output.Write(Pattern(4, 4, 3, false), Format::Png); }, "out.png",
                   "written once already");
  EXPECT_EQ(Read(dir.Path("out.png")).width, 4);
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"out.png"});
}

// Given to a batch, a written output waits, complete and unnamed, for the
// batch's Commit; one the batch never commits leaves nothing behind.
TEST(OutputBatch, NamedAtTheCommitOrNotAtAll) {
  TempDir dir;
  const Bytes old = {'o', 'l', 'd'};
  WriteBytes(dir.Path("a.png"), old);
  {
    OutputBatch batch;
    for (const char *name : {"a.png", "b.tif"})
      Output(dir.Path(name), &batch).Write(Pattern(5, 3, 3, false), FormatOf(name).value());
    EXPECT_EQ(batch.pending(), 2u);
    EXPECT_EQ(dir.Entries().size(), 3u);  // the old file and two temporaries
    EXPECT_EQ(ReadBytes(dir.Path("a.png")), old);
    EXPECT_TRUE(batch.Commit().empty());
    EXPECT_EQ(batch.pending(), 0u);
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"a.png", "b.tif"}));
    EXPECT_EQ(Read(dir.Path("a.png")).width, 5);
    EXPECT_EQ(Read(dir.Path("b.tif")).height, 3);
    Output(dir.Path("c.png"), &batch).Write(Pattern(5, 3, 3, false), Format::Png);
  }
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"a.png", "b.tif"}));
}

// The batch's syncs made to fail: a file's own sync fails that file alone,
// the sync of the file system every file of the group it covered; each
// failed output keeps what its path had, and leaves no temporary file.
class FailingSyncs {
 public:
  // Fails the sync of each file whose name holds `failing`, and every sync
  // of a file system if `wholeSystem`.
  FailingSyncs(std::string failing, bool wholeSystem) {
    saved_ = detail::BatchSyncs();
    failing_ = std::move(failing);
    wholeSystem_ = wholeSystem;
    detail::BatchSyncs() = {[](int fd) { return wholeSystem_ ? EIO : saved_.fileSystem(fd); },
                            [](int fd) {
                              return !failing_.empty() &&
                                             PathOf(fd).find(failing_) != std::string::npos
                                         ? EIO
                                         : saved_.file(fd);
                            }};
  }
  ~FailingSyncs() { detail::BatchSyncs() = saved_; }

 private:
  static std::string PathOf(int fd) {
    return std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd)).string();
  }
  static inline detail::SyncCalls saved_;
  static inline std::string failing_;
  static inline bool wholeSystem_ = false;
};

TEST(OutputBatch, AFailedSyncFailsTheFilesItCovered) {
  const struct {
    std::vector<std::string> files;
    std::string failing;
    bool wholeSystem, background;
    std::vector<std::string> failed;
  } cases[] = {
      // Under four files: each synced on its own.
      {{"a.png", "b.png", "c.png"}, "b.png", false, false, {"b.png"}},
      // Four or more: their file system synced once, for all of them.
      {{"a.png", "b.png", "c.png", "d.png", "e.png"}, "b.png", false, false, {}},
      {{"a.png", "b.png", "c.png", "d.png", "e.png"},
       "",
       true,
       false,
       {"a.png", "b.png", "c.png", "d.png", "e.png"}},
      // Committed by the batch's thread in groups as they come, each synced
      // one way or the other as its size (which is timing) decides: every
      // file reported, once, by the last Commit.
      {{"a.png", "b.png", "c.png", "d.png", "e.png", "f.png", "g.png", "h.png", "i.png", "j.png",
        "k.png", "l.png", "m.png", "n.png", "o.png", "p.png", "q.png", "r.png"},
       ".png",
       true,
       true,
       {"a.png", "b.png", "c.png", "d.png", "e.png", "f.png", "g.png", "h.png", "i.png", "j.png",
        "k.png", "l.png", "m.png", "n.png", "o.png", "p.png", "q.png", "r.png"}},
  };
  const Bytes old = {'o', 'l', 'd'};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.files.size()) + " files, failing " + c.failing +
                 (c.wholeSystem ? " the file system" : ""));
    TempDir dir;
    for (const std::string &name : c.files) WriteBytes(dir.Path(name), old);
    std::vector<std::string> reported;
    {
      const FailingSyncs failing(c.failing, c.wholeSystem);
      OutputBatch batch;
      if (c.background) batch.CommitAsHanded();
      for (const std::string &name : c.files)
        Output(dir.Path(name), &batch).Write(Pattern(5, 3, 3, false), Format::Png);
      reported = batch.Commit();
    }
    std::vector<std::string> failed;
    for (const std::string &message : reported) {
      const std::string name =
          std::filesystem::path(message.substr(0, message.find(':'))).filename();
      EXPECT_EQ(message, dir.Path(name) + ": cannot write: " + std::strerror(EIO));
      failed.push_back(name);
    }
    std::sort(failed.begin(), failed.end());
    EXPECT_EQ(failed, c.failed);
    EXPECT_EQ(dir.Entries(), c.files);  // no temporary left
    for (const std::string &name : c.files) {
      const bool kept = std::count(c.failed.begin(), c.failed.end(), name) > 0;
      if (kept)
        EXPECT_EQ(ReadBytes(dir.Path(name)), old) << name;
      else
        EXPECT_EQ(Read(dir.Path(name)).width, 5) << name;
    }
  }
}

// Each failure names the target and leaves the directory as it was: an
// earlier file at the target intact, and no temporary file behind.
TEST(Write, FailuresLeaveNoPartialFile) {
  TempDir dir;
  std::filesystem::create_directory(dir.Path("taken"));
  const Bytes old = {'o', 'l', 'd'};
  WriteBytes(dir.Path("keep.png"), old);
  Image broken = Pattern(8, 8, 3, false);
  broken.pixels.pop_back();
  Image noAlpha = Pattern(8, 8, 3, false);
  noAlpha.alpha.resize(3);
  Image twoChannels = Pattern(8, 8, 1, false);
  twoChannels.channels = 2;
  const Image good = Pattern(8, 8, 3, false);
  const struct {
    std::string target;
    const Image &image;
    Format format;
    WriteOptions options;
    std::string reason;
  } cases[] = {
      {dir.Path("no/such/dir/out.png"), good, Format::Png, {}, "No such file or directory"},
      {dir.Path("taken"), good, Format::Png, {}, "Is a directory"},
      {dir.Path("keep.png"), broken, Format::Png, {}, "pixel buffer"},
      {dir.Path("keep.png"), noAlpha, Format::Png, {}, "alpha buffer"},
      {dir.Path("keep.png"), twoChannels, Format::Png, {}, "1 or 3 channels"},
      {dir.Path("keep.png"), good, Format::Jpeg, {.jpegQuality = 0}, "quality"},
      {dir.Path("keep.png"), good, Format::Jpeg, {.jpegQuality = 101}, "quality"},
      {dir.Path("keep.png"), good, Format::Png, {.pngCompression = 10}, "compression"},
      {dir.Path("keep.png"), Image{}, Format::Png, {}, "no pixels"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.target + " " + c.reason);
    ExpectImageError([&] { Write(c.target, c.image, c.format, c.options); }, c.target, c.reason);
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"keep.png", "taken"}));
    EXPECT_EQ(ReadBytes(dir.Path("keep.png")), old);
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path("taken")));
  }
}

// A file-size limit makes the disk refuse bytes part of the way through the
// picture, as a full disk would.
TEST(Write, FailingPartWayThroughLeavesNoPartialFile) {
  TempDir dir;
  const Bytes old = {'o', 'l', 'd'};
  WriteBytes(dir.Path("keep.png"), old);
  Image noise = Pattern(512, 512, 3, false);
  uint32_t state = 12345;
  for (uint8_t &v : noise.pixels)
    v = static_cast<uint8_t>((state = state * 1103515245u + 12345u) >> 24);

  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = 100000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  // On four threads a JPEG goes in two bands, refused as they are spliced in.
  for (Format format : {Format::Png, Format::Jpeg})
    for (unsigned threads : {1u, 4u}) {
      SCOPED_TRACE(std::to_string(int(format)) + " on " + std::to_string(threads) + " threads");
      ExpectImageError(
          [&] {
            Write(dir.Path("keep.png"), noise, format, {.jpegQuality = 100, .threads = threads});
          },
          "keep.png", "File too large");
    }
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"keep.png"});
  EXPECT_EQ(ReadBytes(dir.Path("keep.png")), old);
}

}  // namespace
}  // namespace tinct::image::test
