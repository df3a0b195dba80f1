/*
 * Starts the built tinct in a child process and collects its exit code, output and error text, and
 * works out in the test process the picture such a run should write. Tinct and Start both fork and
 * hand the child to Exec, which prepares it and does not return. Small PNG, ICC and EXIF inputs
 * are put together by hand, and Declared builds host methods from text. CliTest gives each test
 * its own directory and host; Expected calls that host, and SamePixels compares the result with a
 * picture read back.
 */
#include "cli_fixture.h"

#include <fcntl.h>
#include <grp.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

#include <zlib.h>

#include "platform/host/declaration.h"

namespace tinct::test {
namespace fs = std::filesystem;

namespace {

// Reads the whole file as bytes. One that cannot be opened gives an empty string, the same as an
// empty file.
std::string Slurp(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

// The sanitizers reserve their shadow memory as address space, so a limit on
// it stops a sanitized program before it starts; only other builds set one.
#ifdef TINCT_SANITIZED
constexpr bool kLimitAddressSpace = false;
#else
constexpr bool kLimitAddressSpace = true;
#endif

namespace {

// In the child: the streams, the signals and the limits, then tinct.
[[noreturn]] void Exec(const std::string &program, const std::vector<std::string> &args, int in,
                       int out, int err, uint64_t addressSpace,
                       const std::vector<std::pair<std::string, std::string>> &env = {},
                       bool ordinaryUser = false) {
  // The order matters: after setuid gives up root, setgroups and setgid would be refused. Exit
  // code 126 tells a failed change of user from the 127 of a failed execv.
  if (ordinaryUser && geteuid() == 0 &&
      (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0))
    _exit(126);
  for (const auto &[name, value] : env) setenv(name.c_str(), value.c_str(), 1);
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char *> cargv;
  for (std::string &a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  // The copies made by dup2 do not carry O_CLOEXEC, so tinct keeps them as 0, 1 and 2 while the
  // pipe ends they came from close at execv.
  dup2(in, 0);
  dup2(out, 1);
  dup2(err, 2);
  // Whoever runs the suite may ignore some; tinct must see them as a shell's child does.
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) signal(s, SIG_DFL);
  if (addressSpace && kLimitAddressSpace) {
    const rlimit limit{addressSpace, addressSpace};
    setrlimit(RLIMIT_AS, &limit);
  }
  // execv returns only when it fails. _exit then skips the exit handlers and buffered output
  // inherited from the test process, which must not run twice.
  execv(cargv[0], cargv.data());
  _exit(127);
}

}  // namespace

Ran Tinct(const std::vector<std::string> &args, RunOptions options) {
  // mkstemp writes the real name over the X's, so the array must be writable. Standard error goes
  // to a file and not a pipe, which leaves one stream fewer to drain while tinct runs.
  char errName[] = "/tmp/tinct-err-XXXXXX";
  const int err = mkstemp(errName);
  int in[2] = {-1, -1}, out[2] = {-1, -1};
  // O_CLOEXEC keeps tinct from inheriting the spare pipe ends: holding the write end of its own
  // input, it would never see end of file.
  if (options.input && pipe2(in, O_CLOEXEC) != 0) ADD_FAILURE() << "pipe2: " << errno;
  if (options.output.empty() && pipe2(out, O_CLOEXEC) != 0) ADD_FAILURE() << "pipe2: " << errno;
  const pid_t pid = fork();
  if (pid == 0) {
    const int stdinFd = options.input ? in[0] : open("/dev/null", O_RDONLY);
    const int stdoutFd = options.output.empty() ? out[1] : open(options.output.c_str(), O_WRONLY);
    Exec(options.program, args, stdinFd, stdoutFd, err, options.addressSpace, options.env,
         options.ordinaryUser);
  }
  // Fed from a thread while this one reads, so that neither pipe can fill
  // and stall the other. Bytes tinct leaves unread fail the write (EPIPE)
  // instead of ending the test with SIGPIPE.
  std::thread feeder;
  if (options.input) {
    signal(SIGPIPE, SIG_IGN);
    // With the parent's read end closed the child holds the last one, and a write after it has
    // gone fails instead of blocking.
    close(in[0]);
    feeder = std::thread([fd = in[1], bytes = *options.input] {
      for (size_t at = 0; at < bytes.size();) {
        const ssize_t n = write(fd, bytes.data() + at, bytes.size() - at);
        if (n <= 0) break;
        at += static_cast<size_t>(n);
      }
      close(fd);
    });
  }
  Ran r;
  if (options.output.empty()) {
    // While this process held a write end, read would never return 0 and the loop would not
    // finish.
    close(out[1]);
    char buffer[65536];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
      r.out.append(buffer, static_cast<size_t>(n));
    close(out[0]);
  }
  int status = 0;
  // Reaped only after the output is drained, as a child blocked on a full pipe would not exit. Its
  // end also frees a feeder stuck in write, so the join comes after.
  waitpid(pid, &status, 0);
  if (feeder.joinable()) feeder.join();
  close(err);
  // A death by signal is reported as a shell does: SIGKILL, 9, gives 137.
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.err = Slurp(errName);
  unlink(errName);
  return r;
}

// The caller has to wait for the process id, or the ended child stays a zombie.
pid_t Start(const std::vector<std::string> &args) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    Exec(TINCT_EXE, args, null, null, null, 0);
  }
  return pid;
}

std::vector<host::Method> Declared(const std::vector<std::string> &declarations) {
  std::vector<host::Method> methods;
  for (const std::string &text : declarations) {
    std::string error;
    auto d = host::ParseDeclaration(text, &error);
    EXPECT_TRUE(d) << text << ": " << error;
    // A text that does not parse is left out after the failure is recorded, so later methods move
    // down one place.
    if (!d) continue;
    host::Method m;
    m.name = d->name;
    m.declaration = text;
    auto type = [](const std::string &name) {
      for (auto [n, t] :
           {std::pair{"Integer", host::Type::Integer}, std::pair{"Double", host::Type::Double},
            std::pair{"Picture", host::Type::Picture}, std::pair{"Point", host::Type::Point}})
        if (host::EqualsIgnoreCase(name, n)) return t;
      return host::Type::Object;
    };
    for (auto &[name, typeName] : d->params) m.params.push_back({name, type(typeName), typeName});
    if (!d->result.empty()) m.result = type(d->result);
    m.resultTypeName = d->result;
    methods.push_back(std::move(m));
  }
  return methods;
}

// Nothing checks the header against the rows, so a test can make them disagree. A row of two 8-bit
// RGB pixels takes 7 bytes: the filter byte and 2 * 3 samples.
std::string RawPng(uint32_t width, uint32_t height, int bitDepth, int colourType,
                   const std::string &scanlines) {
  // Big-endian, as PNG wants: 400 becomes the bytes 0, 0, 1, 144.
  auto word = [](uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 8), static_cast<char>(v)};
  };
  auto chunk = [&](const std::string &type, const std::string &data) {
    const std::string body = type + data;
    const auto crc = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef *>(body.data()), static_cast<uInt>(body.size())));
    return word(static_cast<uint32_t>(data.size())) + body + word(crc);
  };
  // compressBound gives the largest size the result can have; compress sets size to the real one,
  // and the tail is cut off.
  uLongf size = compressBound(static_cast<uLong>(scanlines.size()));
  std::string packed(size, '\0');
  compress(reinterpret_cast<Bytef *>(packed.data()), &size,
           reinterpret_cast<const Bytef *>(scanlines.data()), static_cast<uLong>(scanlines.size()));
  packed.resize(size);
  const std::string header = word(width) + word(height) + static_cast<char>(bitDepth) +
                             static_cast<char>(colourType) + std::string(3, '\0');
  return "\x89PNG\r\n\x1a\n" + chunk("IHDR", header) + chunk("IDAT", packed) + chunk("IEND", "");
}

std::vector<uint8_t> IccProfile(const char *space) {
  // A header, an empty tag table, then bytes that do not compress to nearly
  // nothing (libpng's reader takes a tiny compressed profile for a short one).
  std::vector<uint8_t> p(400, 0);
  // Starts behind the 128-byte header and the 4-byte tag count, which stays 0.
  for (size_t i = 132; i < p.size(); ++i) p[i] = static_cast<uint8_t>(i * 29 + i / 7);
  auto put = [&](size_t at, const char *text) {
    std::copy(text, text + 4, p.begin() + static_cast<long>(at));
  };
  p[2] = 400 >> 8, p[3] = 400 & 0xFF;  // size
  p[8] = 2, p[9] = 0x10;               // version 2.1
  put(12, "mntr");
  put(16, space);
  put(20, "XYZ ");
  put(36, "acsp");
  p[70] = 0xF6, p[71] = 0xD6, p[73] = 1, p[78] = 0xD3, p[79] = 0x2D;  // the D50 white point
  return p;
}

// A big-endian TIFF block of 26 bytes: the 8-byte header pointing at offset 8, an entry count of
// 1, a 12-byte entry for tag 0x0112 holding one 16-bit value, and a zero for no further directory.
// Only the low byte of orientation is stored.
std::vector<uint8_t> ExifOrientation(int orientation) {
  return {'M',  'M',  0, 42, 0, 0, 0, 8, 0, 1,
          0x01, 0x12, 0, 3,  0, 0, 0, 1, 0, static_cast<uint8_t>(orientation),
          0,    0,    0, 0,  0, 0};
}

image::Image Patterned(int32_t width, int32_t height, int channels) {
  image::Image im;
  im.width = width;
  im.height = height;
  im.channels = channels;
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      // The cast keeps the low 8 bits. Pixel (1, 0) is 7, 43, 205, and at x = 40, y = 0 the first
      // channel wraps from 280 to 24.
      im.pixels.push_back(static_cast<uint8_t>(x * 7 + y * 3));
      if (channels == 3) {
        im.pixels.push_back(static_cast<uint8_t>(x * 3 + y * 11 + 40));
        im.pixels.push_back(static_cast<uint8_t>((x ^ y) * 5 + 200));
      }
    }
  return im;
}

void CliTest::SetUp() {
  char name[] = "/tmp/tinct-cli-XXXXXX";
  ASSERT_NE(mkdtemp(name), nullptr);
  dir = name;
  host = std::make_unique<host::Host>();
  host->load(TINCT_PLUGIN_PATH);
}

void CliTest::TearDown() {
  host.reset();
  std::error_code ec;
  fs::remove_all(dir, ec);
}

std::string CliTest::Save(const std::string &name, const image::Image &image) {
  const std::string path = Path(name);
  image::Write(path, image, image::FormatOf(path).value_or(image::Format::Png));
  return path;
}

void CliTest::SaveBytes(const std::string &name, const std::string &bytes) {
  std::ofstream(dir / name, std::ios::binary) << bytes;
}

std::string CliTest::Bytes(const std::string &name) const { return Slurp(dir / name); }

std::vector<std::string> CliTest::Entries(const std::string &sub) const {
  std::vector<std::string> names;
  for (const auto &e : fs::directory_iterator(dir / sub))
    names.push_back(e.path().filename().string());
  // Sorted because directory_iterator promises no order.
  std::sort(names.begin(), names.end());
  return names;
}

std::optional<image::Image> CliTest::Expected(const cli::Call &call, const std::string &input) {
  auto load = [&](const std::string &path, int bits) {
    const image::Image im = image::Read(path);
    host::Picture p = host->newPicture(im.width, im.height, 32);
    for (int32_t y = 0; y < im.height; ++y)
      for (int32_t x = 0; x < im.width; ++x) {
        const uint8_t *px = &im.pixels[(static_cast<size_t>(y) * static_cast<size_t>(im.width) +
                                        static_cast<size_t>(x)) *
                                       static_cast<size_t>(im.channels)];
        p.setRgb(
            x, y,
            im.channels == 3 ? host::Rgb{px[0], px[1], px[2]} : host::Rgb{px[0], px[0], px[0]});
      }
    return bits == 32 ? p : host->convert(p, bits);
  };
  std::vector<host::Object> keep;
  std::vector<host::Value> values;
  for (size_t i = 0; i < call.args.size(); ++i) {
    const cli::Argument &a = call.args[i];
    switch (a.kind) {
      case cli::Argument::Picture: {
        host::Picture p =
            load(static_cast<int>(i) == call.signature.mainPicture ? input : a.file, a.bits);
        keep.push_back(p);
        values.emplace_back(p);
        break;
      }
      case cli::Argument::Point:
        keep.push_back(host->newPoint(a.x, a.y));
        values.emplace_back(keep.back());
        break;
      case cli::Argument::Integer: values.emplace_back(a.integer); break;
      case cli::Argument::Double: values.emplace_back(a.real); break;
      // Nil and Progress both go in as null, so the direct call is given no progress object.
      default: values.emplace_back(nullptr); break;
    }
  }
  host::Picture result = host->callPicture(call.signature.name(), values);
  if (!result) return std::nullopt;
  image::Image out;
  out.width = result.width();
  out.height = result.height();
  // The result's depth decides the layout: 1 and 8 give one channel, read from red alone, and
  // other depths give three.
  out.channels = result.depth() == 1 || result.depth() == 8 ? 1 : 3;
  for (int32_t y = 0; y < out.height; ++y)
    for (int32_t x = 0; x < out.width; ++x) {
      const host::Rgb c = result.rgb(x, y);
      out.pixels.push_back(c.r);
      if (out.channels == 3) out.pixels.insert(out.pixels.end(), {c.g, c.b});
    }
  return out;
}

::testing::AssertionResult SamePixels(const image::Image &a, const image::Image &b) {
  // A grey file holds what an RGB picture without colour holds.
  const auto spread = [](const image::Image &grey) {
    image::Image rgb = grey;
    rgb.channels = 3;
    rgb.pixels.clear();
    for (uint8_t v : grey.pixels) rgb.pixels.insert(rgb.pixels.end(), 3, v);
    return rgb;
  };
  // Once the grey side is spread both have three channels, so the recursion goes one level deep.
  if (a.channels == 1 && b.channels == 3) return SamePixels(spread(a), b);
  if (a.channels == 3 && b.channels == 1) return SamePixels(a, spread(b));
  if (a.width != b.width || a.height != b.height || a.channels != b.channels)
    return ::testing::AssertionFailure()
           << a.width << "x" << a.height << "x" << a.channels << " vs " << b.width << "x"
           << b.height << "x" << b.channels;
  for (size_t i = 0; i < a.pixels.size(); ++i)
    if (a.pixels[i] != b.pixels[i]) {
      // Byte 43 of a picture 12 wide with 3 channels is pixel 43 / 3 = 14, at (14 % 12, 14 / 12) =
      // (2, 1), channel 43 % 3 = 1.
      const size_t pixel = i / static_cast<size_t>(a.channels);
      return ::testing::AssertionFailure()
             << "pixel (" << pixel % static_cast<size_t>(a.width) << ", "
             << pixel / static_cast<size_t>(a.width) << ") channel "
             << i % static_cast<size_t>(a.channels) << ": " << int{a.pixels[i]} << " vs "
             << int{b.pixels[i]};
    }
  return ::testing::AssertionSuccess();
}

}  // namespace tinct::test
