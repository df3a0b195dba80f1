// A host that lies: it makes an effect's output at another depth or size than
// the plug-in asked for, or hands over a mask whose description claims a
// colour depth its pixel map does not have. Every buffer ends at an
// inaccessible page, so walking a picture by a layout it does not have
// faults; the plug-in refuses such pictures instead, and leaves no lock or
// reference behind.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "method_calls.h"

namespace tinct::test {
namespace {

using Calls = std::vector<std::pair<int32_t, int32_t>>;

class LyingHost : public PluginTest, public ::testing::WithParamInterface<MethodCall> {
 protected:
  host::Options HostOptions() override {
    host::Options o;
    o.placement = kTinctPlaceGuardAfter;
    return o;
  }

  void SetUp() override {
    PluginTest::SetUp();
    objects = MakeCallObjects(*host, GetParam());
    progress = Progress(log);
  }

  Picture Call() {
    log.calls.clear();
    return host->callPicture(GetParam().method, GetParam().args(objects, progress));
  }

  CallObjects objects;
  ProgressLog log;
  Object progress;
};

// The rows of the methods that make an output and write it; the conversions
// hand back whatever picture the host draws into.
std::vector<MethodCall> Effects() {
  std::vector<MethodCall> rows;
  for (const MethodCall &call : MethodCalls())
    if (std::string(call.method).rfind("Ensure", 0) != 0) rows.push_back(call);
  return rows;
}

// The rows whose mask is a colour picture.
std::vector<MethodCall> ColourMasked() {
  std::vector<MethodCall> rows;
  for (const MethodCall &call : MethodCalls())
    if (call.maskDepth == 24 || call.maskDepth == 32) rows.push_back(call);
  return rows;
}

class LyingOutput : public LyingHost {};
class LyingMask : public LyingHost {};

TEST_P(LyingOutput, OfAnotherDepthOrSmallerThanAskedIsRefused) {
  const MethodCall &call = GetParam();
  const int32_t width = objects.src.width(), height = objects.src.height();
  const int32_t depth = call.srcDepth;
  const int32_t other = depth == 32 ? 24 : depth == 24 ? 32 : 8;
  const size_t live = host->liveObjects();
  struct Lie {
    const char *what;
    int32_t depth, width, height;
  };
  for (const Lie &lie : {Lie{"another depth", other, width, height},
                         Lie{"one column less", depth, width - 1, height},
                         Lie{"one row less", depth, width, height - 1}}) {
    SCOPED_TRACE(lie.what);
    host->lieNewPicture(lie.depth, lie.width, lie.height);
    EXPECT_FALSE(Call());
    EXPECT_EQ(log.calls, Calls{}) << "a failed call reports no progress";
    ExpectBalanced(live);
    for (const Picture *p : {&objects.src, &objects.mask, &objects.fill}) {
      if (*p) {
        EXPECT_EQ(host->stats(*p), (host::PictureStats{0, 0, 1}));
      }
    }
  }

  // A larger output is no danger: it is accepted and written within its rows.
  const Picture truthful = Call();
  ASSERT_TRUE(truthful);
  const Calls progressOfTruthful = log.calls;
  host->lieNewPicture(depth, width + 3, height + 2);
  const Picture larger = Call();
  ASSERT_TRUE(larger);
  EXPECT_EQ(larger.width(), width + 3);
  EXPECT_EQ(log.calls, progressOfTruthful);
}

// A mask of `depth` bits whose description says `described`, its rows as
// tight as the layout allows, every byte 0x7F (no pixel black).
Picture MaskThatLies(Host &host, const Picture &honest, int32_t depth, int32_t described) {
  const int32_t width = honest.width(), height = honest.height();
  const auto rowBytes =
      static_cast<int32_t>(depth == 24 ? 3 * width + 1 : (int64_t{width} * depth + 7) / 8);
  PictureOptions options;
  options.rowBytes = rowBytes;
  options.describedDepth = described;
  Picture mask = host.newPicture(width, height, depth, options);
  if (mask)
    for (int32_t y = 0; y < height; ++y) std::fill_n(mask.row(y), rowBytes, uint8_t{0x7F});
  return mask;
}

TEST_P(LyingMask, WhosePixelsAreNotColourIsNotAppliedWhateverItsDescriptionSays) {
  const MethodCall &call = GetParam();
  const Picture honest = objects.mask;
  for (const int32_t depth : {1, 8, 16}) {
    // Blend takes a one-bit mask by its pixel map, as a one-bit mask.
    if (call.blend && depth == 1) continue;
    SCOPED_TRACE(::testing::Message() << depth << "-bit mask described as " << call.maskDepth);
    objects.mask = MaskThatLies(*host, honest, depth, call.maskDepth);
    ASSERT_TRUE(objects.mask);
    const size_t live = host->liveObjects();
    {
      const Picture out = Call();
      ASSERT_TRUE(out);
      if (call.unappliedMaskCopiesSource) {
        EXPECT_TRUE(SameColours(out, objects.src)) << "a copy of the source";
      } else {
        EXPECT_EQ(Bytes(out), std::vector<uint8_t>(Bytes(out).size(), 0))
            << "the output as the host created it";
      }
      EXPECT_EQ(log.calls, (Calls{{out.height(), out.height()}}));
    }
    ExpectBalanced(live);
    EXPECT_EQ(host->stats(objects.mask), (host::PictureStats{0, 0, 1}));
  }

  // The pixel map decides how a mask is walked: the honest mask's depth
  // described as the other colour depth gives the honest result.
  objects.mask = honest;
  const std::vector<uint8_t> expected = Bytes(Call());
  const int32_t otherColour = call.maskDepth == 32 ? 24 : 32;
  objects.mask = MaskThatLies(*host, honest, call.maskDepth, otherColour);
  for (int32_t y = 0; y < honest.height(); ++y)
    for (int32_t x = 0; x < honest.width(); ++x) objects.mask.setRgb(x, y, honest.rgb(x, y));
  EXPECT_EQ(Bytes(Call()), expected);
}

std::string Label(const ::testing::TestParamInfo<MethodCall> &p) { return p.param.label; }
INSTANTIATE_TEST_SUITE_P(Methods, LyingOutput, ::testing::ValuesIn(Effects()), Label);
INSTANTIATE_TEST_SUITE_P(Methods, LyingMask, ::testing::ValuesIn(ColourMasked()), Label);

}  // namespace
}  // namespace tinct::test
