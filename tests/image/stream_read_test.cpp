// Reading without seeking: every kind of file through a pipe that hands the
// decoder a few bytes at a time decodes as it does from the file itself, and
// "-" is standard input.
#include <fcntl.h>
#include <stdio_ext.h>
#include <unistd.h>

#include <thread>

#include "fixtures.h"

namespace tinct::image::test {
namespace {

// A pipe fed `bytes` from a thread in writes of 1 to 7 bytes, so that any
// read may come back short. Whatever the reader leaves is drained at the end.
class Pipe {
 public:
  explicit Pipe(Bytes bytes) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    read_ = fds[0];
    writer_ = std::thread([fd = fds[1], bytes = std::move(bytes)] {
      for (size_t at = 0, step = 1; at < bytes.size(); step = step % 7 + 1) {
        const ssize_t n = write(fd, bytes.data() + at, std::min(step, bytes.size() - at));
        if (n <= 0) break;
        at += static_cast<size_t>(n);
      }
      close(fd);
    });
  }
  ~Pipe() {
    char sink[4096];
    while (read(read_, sink, sizeof sink) > 0) {
    }
    writer_.join();
    close(read_);
  }
  int fd() const { return read_; }
  // The read end as a path, as a shell's process substitution gives it.
  std::string Path() const { return "/dev/fd/" + std::to_string(read_); }

 private:
  int read_ = -1;
  std::thread writer_;
};

void ExpectSame(const Image &a, const Image &b) {
  EXPECT_EQ(a.width, b.width);
  EXPECT_EQ(a.height, b.height);
  EXPECT_EQ(a.channels, b.channels);
  EXPECT_EQ(a.pixels, b.pixels);
  EXPECT_EQ(a.alpha, b.alpha);
  EXPECT_EQ(a.icc, b.icc);
  EXPECT_EQ(a.exif, b.exif);
}

TEST(StreamRead, EveryKindOfFileDecodesAsFromItsFile) {
  TempDir dir;
  Image tagged = Pattern(41, 29, 3, false);
  tagged.icc = FakeIcc("RGB ", 600);
  tagged.exif = FakeExif(300);
  struct Case {
    std::string name;
    Image image;
    Format format;
  } cases[] = {
      {"rgb.png", Pattern(41, 29, 3, false), Format::Png},
      {"rgba.png", Pattern(41, 29, 3, true), Format::Png},
      {"grey-alpha.png", Pattern(41, 29, 1, true), Format::Png},
      {"tagged.png", tagged, Format::Png},
      {"colour.jpg", tagged, Format::Jpeg},
      {"grey.jpg", Pattern(41, 29, 1, false), Format::Jpeg},
      {"tagged.tif", tagged, Format::Tiff},
      {"grey-alpha.tif", Pattern(41, 29, 1, true), Format::Tiff},
      {"rgba.webp", Pattern(41, 29, 3, true), Format::Webp},
      {"tagged.webp", tagged, Format::Webp},
  };
  std::vector<std::string> files;
  for (const Case &c : cases) {
    Write(dir.Path(c.name), c.image, c.format);
    files.push_back(dir.Path(c.name));
  }
  // Interlaced, palette and 16-bit files, where the test data has them.
  if (const std::string suite = PngSuiteDir(); !suite.empty())
    for (const char *name : {"basi6a08.png", "basi3p02.png", "basn2c16.png", "basi0g01.png"})
      files.push_back(suite + "/" + name);
  for (const std::string &file : files) {
    SCOPED_TRACE(file);
    const Image expected = Read(file);
    Pipe pipe(ReadBytes(file));
    ExpectSame(Read(pipe.Path()), expected);
  }
}

// Standard input swapped for a pipe for the length of one read.
Image ReadStandardInput(const Bytes &bytes) {
  Pipe pipe(bytes);
  const int saved = dup(STDIN_FILENO);
  dup2(pipe.fd(), STDIN_FILENO);
  struct Restore {
    int saved;
    ~Restore() {
      __fpurge(stdin);
      clearerr(stdin);
      dup2(saved, STDIN_FILENO);
      close(saved);
    }
  } restore{saved};
  return Read("-");
}

TEST(StreamRead, DashIsStandardInputAndNamedSo) {
  TempDir dir;
  Write(dir.Path("in.jpg"), Pattern(30, 20, 3, false), Format::Jpeg);
  ExpectSame(ReadStandardInput(ReadBytes(dir.Path("in.jpg"))), Read(dir.Path("in.jpg")));
  ExpectImageError(
      [] {
        ReadStandardInput({'h', 'i', '\n'});
      },
      "standard input: ", "not a PNG, JPEG, TIFF, WebP or GIF file");
  ExpectImageError([] { ReadStandardInput({}); }, "standard input: ", "empty file");
  Bytes cut = ReadBytes(dir.Path("in.jpg"));
  cut.resize(cut.size() / 2);
  ExpectImageError([&] { ReadStandardInput(cut); }, "standard input: ", "truncated");
}

}  // namespace
}  // namespace tinct::image::test
