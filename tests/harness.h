// Shared fixture: a host with the plug-in loaded, pictures with known
// contents, progress recording, and the balance checks made after every test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "platform/host/host.h"

namespace tinct::test {

using host::Host;
using host::Object;
using host::Picture;
using host::PictureOptions;
using host::Rgb;
using host::Value;

// `options` with the pixel-buffer placement that TINCT_TEST_PLACEMENT asks
// for ("after" or "before": an inaccessible page right after each buffer's
// last byte or right before its first), unless `options` sets one itself.
// Every host a test makes goes through here, so the guarded runs of the suite
// cover all of them.
host::Options TestOptions(host::Options options = {});

// A colour that differs from pixel to pixel and covers the whole byte range.
Rgb Pattern(int32_t x, int32_t y);

struct ProgressLog {
  std::vector<std::pair<int32_t, int32_t>> calls;
};

class PluginTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  virtual host::Options HostOptions() { return {}; }

  // A picture filled with Pattern (or `colour`), byte 0 of 32-bit pixels set
  // to 0xA5 so that a kernel writing it shows.
  Picture Make(int32_t width, int32_t height, int32_t depth, PictureOptions options = {});
  Picture Solid(int32_t width, int32_t height, int32_t depth, Rgb colour,
                PictureOptions options = {});
  Object Progress(ProgressLog &log);

  // Fails the test unless no lock is held and only `expected` objects are alive.
  void ExpectBalanced(size_t expected);

  std::unique_ptr<Host> host;
};

// The expected progress calls of a row walk over `height` rows reporting to
// `total`, rows first..last, then the final (final, final).
std::vector<std::pair<int32_t, int32_t>> Cadence(int32_t height);

// Every colour byte as `expect` says, and every other byte (byte 0 of a
// 32-bit pixel, a 24-bit row's lead byte, row padding) as the host created
// it: zero.
void ExpectPicture(const Picture &out, const std::function<Rgb(int32_t, int32_t)> &expect);

// Compares every colour byte of two pictures of the same size.
::testing::AssertionResult SameColours(const Picture &a, const Picture &b);

}  // namespace tinct::test
