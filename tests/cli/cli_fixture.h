// Running the built tinct command on files a test makes, and the host
// called directly for what the command should have written.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "image/image.h"
#include "platform/host/host.h"
#include "tests/support/plugin_declarations.h"

namespace tinct::test {

struct Ran {
  int code = -1;
  std::string out, err;
};

struct RunOptions {
  uint64_t addressSpace = 0;  // bytes; 0 leaves the limit alone
  // Standard input's bytes, fed through a pipe; without them /dev/null.
  std::optional<std::string> input;
  // Where standard output goes (such as /dev/full); empty: a pipe into Ran::out.
  std::string output;
  std::string program = TINCT_EXE;  // a copy or link of it elsewhere
  // Set in tinct's environment (TINCT_STRIP_ROWS, for one).
  std::vector<std::pair<std::string, std::string>> env;
  // Run as an ordinary user: where the tests run as root (who may write
  // any file), as nobody (kNobody, its own group only); otherwise as the
  // tests' own user.
  bool ordinaryUser = false;
};

inline constexpr uid_t kNobody = 65534;

// Runs tinct with `args`; stderr is no terminal, and SIGINT, SIGTERM and
// SIGHUP have their default actions.
Ran Tinct(const std::vector<std::string> &args, RunOptions options = {});

// Starts tinct with `args` without waiting for it (standard streams as for
// Tinct without options, output discarded); returns its process id.
pid_t Start(const std::vector<std::string> &args);

// The methods as declared by their declaration texts, for tests that need no plug-in.
std::vector<host::Method> Declared(const std::vector<std::string> &declarations);

// A PNG file made by hand: the header says what the arguments say, and the
// image data is `scanlines` (each row with its filter byte) compressed.
std::string RawPng(uint32_t width, uint32_t height, int bitDepth, int colourType,
                   const std::string &scanlines);
// A small ICC profile header for colour space `space` ("RGB " or "GRAY").
std::vector<uint8_t> IccProfile(const char *space);

// An EXIF block of one entry: Orientation.
std::vector<uint8_t> ExifOrientation(int orientation);

// A picture whose colours differ from pixel to pixel.
image::Image Patterned(int32_t width, int32_t height, int channels = 3);

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::string Path(const std::string &name) const { return (dir / name).string(); }
  // Writes `image` as PNG (or JPEG by the name) and returns its path.
  std::string Save(const std::string &name, const image::Image &image);
  void SaveBytes(const std::string &name, const std::string &bytes);
  std::string Bytes(const std::string &name) const;
  bool Exists(const std::string &name) const { return std::filesystem::exists(dir / name); }
  // The names in the test's directory, sorted.
  std::vector<std::string> Entries(const std::string &sub = "") const;

  // What the command should write for a parsed call on `input`: the files
  // loaded independently of the command's own loader, the host called
  // directly, the result's colours read pixel by pixel. Nothing for nil.
  std::optional<image::Image> Expected(const cli::Call &call, const std::string &input);

  std::filesystem::path dir;
  std::unique_ptr<host::Host> host;  // with the plug-in loaded
};

// Colour bytes equal, with the first difference in the message; a grey
// picture equals an RGB one whose three channels are its grey.
::testing::AssertionResult SamePixels(const image::Image &a, const image::Image &b);

}  // namespace tinct::test
