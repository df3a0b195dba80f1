// What the five colour effects share through their common frame, checked on
// each of them: one table of calls, each check of colour_effect.h run on
// every row. What an effect does to a pixel, its listed values and its range
// checks are tested in the effect's own file.
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "colour_effect.h"

namespace tinct::test {
namespace {

// An effect and the values it is called with, each list one call:
// (source, values..., mask, progress).
struct ColourEffectRow {
  const char *method;
  std::vector<std::vector<int32_t>> calls;
};

// The values reach each effect's kernels and the ends of its range, where
// a white mask must still scale the source whatever the effect gives.
const ColourEffectRow kRows[] = {
    {"Brightness", {{37}, {-255}, {-60}, {0}, {255}}},
    {"Contrast", {{-37}, {63}, {-100}, {100}}},
    {"ColorFilter", {{-60, 25, 200}, {10, 20, 30}, {-255, 0, 255}}},
    // Each conversion (0 luminance, 2 the average, 3 the weighted average),
    // and a negative type, which the masked kernels take as the weighted
    // average too.
    {"GrayScale", {{0}, {2}, {3}, {-7}}},
    {"Sepia", {{10}, {33}, {55}}},
};

// The effect of `method` on `h`'s pictures, with `values` fixed.
Effect EffectOn(Host &h, const char *method, const std::vector<int32_t> &values) {
  return [&h, method, values](const Picture &src, const Picture &mask, const Object &progress) {
    std::vector<Value> args{src};
    for (int32_t v : values) args.emplace_back(v);
    args.emplace_back(mask);
    args.emplace_back(progress);
    return h.callPicture(method, args);
  };
}

// Names the row in the test's description.
void PrintTo(const ColourEffectRow &row, std::ostream *out) { *out << row.method; }

std::string Describe(const std::vector<int32_t> &values) {
  std::string text;
  for (int32_t v : values) text += (text.empty() ? "" : ", ") + std::to_string(v);
  return "values " + text;
}

class SharedFrame : public ColourEffectTest, public ::testing::WithParamInterface<ColourEffectRow> {
 protected:
  // Runs `check` on the row's effect with each of its calls' values.
  template <class Check>
  void OnEachCall(Check check) {
    for (const std::vector<int32_t> &values : GetParam().calls) {
      SCOPED_TRACE(Describe(values));
      check(EffectOn(*host, GetParam().method, values));
    }
  }
};

TEST_P(SharedFrame, EachPixelAsAloneOnBothDepths) {
  OnEachCall([this](const Effect &effect) { ExpectEachPixelAsAlone(effect); });
}

TEST_P(SharedFrame, MaskWeighsEachChannel) {
  OnEachCall([this](const Effect &effect) { ExpectMaskWeighting(effect); });
}

TEST_P(SharedFrame, RefusedMaskLeavesTheOutputAsCreated) {
  OnEachCall([this](const Effect &effect) { ExpectRejectedMasks(effect); });
}

TEST_P(SharedFrame, ProgressEveryTwentyRows) {
  OnEachCall([this](const Effect &effect) { ExpectProgressCadence(effect); });
}

TEST_P(SharedFrame, FailuresHoldNothing) {
  OnEachCall([this](const Effect &effect) { ExpectFailuresHoldNothing(effect); });
}

// A host that gives the plug-in no way to make a picture: nil, and nothing
// held or left behind but the source.
TEST_P(SharedFrame, HostWithoutNewPictureGivesNil) {
  host.reset();  // one host at a time
  host = std::make_unique<Host>(TestOptions());
  host->withholdKey("newPicture");
  host->load(TINCT_PLUGIN_PATH);
  Picture src = host->newPicture(4, 4, 32);
  OnEachCall([&src](const Effect &effect) { EXPECT_FALSE(effect(src, {}, {})); });
  ExpectBalanced(1);
}

std::string MethodOf(const ::testing::TestParamInfo<ColourEffectRow> &row) {
  return row.param.method;
}

INSTANTIATE_TEST_SUITE_P(ColourEffects, SharedFrame, ::testing::ValuesIn(kRows), MethodOf);

// The reports the cadence check expects, as listed.
TEST(ProgressCadence, ReportsAsListed) {
  const std::vector<std::pair<int32_t, int32_t>> listed{{0, 45}, {20, 45}, {40, 45}, {45, 45}};
  EXPECT_EQ(Cadence(45), listed);
}

}  // namespace
}  // namespace tinct::test
