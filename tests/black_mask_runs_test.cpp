// Masks whose dark areas cover whole vectors: the masked vector rows skip
// the weighing of a vector under black pixels only, and must still give the
// plain rows' bytes next to the pixels that are not black. Every masked
// colour kernel of the table, on every compiled target, both depths of
// picture and mask.
#include <gtest/gtest.h>
#include <hwy/highway.h>
#include <hwy/tests/hwy_gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "kernel_table/kernel_table.h"
#include "platform/host/host.h"

namespace tinct::test {
namespace {

using host::Host;
using host::Picture;
using namespace kernels;

class BlackMaskRuns : public hwy::TestWithParamTargetAndT<int> {
 protected:
  void SetUp() override {
    TestWithParamTargetAndT::SetUp();
    host = std::make_unique<Host>();
    ConnectHost(Host::resolver());
  }
  void TearDown() override {
    UsePlainRows(false);
    EXPECT_EQ(host->heldLocks(), "");
    host.reset();
    TestWithParamTargetAndT::TearDown();
  }
  std::unique_ptr<Host> host;
};

TEST_P(BlackMaskRuns, MatchPlainRows) {
  const Kernel &kernel = Kernels()[static_cast<size_t>(GetParam())];
  constexpr int32_t kWidth = 700, kHeight = 2;
  std::mt19937 rng(7);
  for (int32_t depth : {32, 24})
    for (int32_t maskDepth : {32, 24}) {
      SCOPED_TRACE(std::to_string(depth) + "-bit under " + std::to_string(maskDepth) + "-bit");
      Picture src = host->newPicture(kWidth, kHeight, depth);
      Picture mask = host->newPicture(kWidth, kHeight, maskDepth);
      Picture plain = host->newPicture(kWidth, kHeight, depth);
      Picture vector = host->newPicture(kWidth, kHeight, depth);
      for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t i = 0; i < src.rowBytes(); ++i) src.row(y)[i] = static_cast<uint8_t>(rng());
        // Black but for a pixel every few hundred, and one grey run.
        for (int32_t x = 0; x < kWidth; ++x) {
          const uint8_t v = x % 233 == 5 || (x >= 400 && x < 430) ? uint8_t(rng() | 1) : 0;
          mask.setRgb(x, y, {v, uint8_t(v / 2), 0});
        }
      }
      std::vector<int32_t> params;
      for (const ParamRange &r : kernel.params) params.push_back((r.lo + r.hi) / 2 + 1);
      for (Picture *dst : {&plain, &vector}) {
        UsePlainRows(dst == &plain);
        REALpictureDescription desc{};
        LockDescription(mask.picture(), &desc);
        kernel.run(KernelFrame{{src.row(0), Skip(src.rowBytes(), kWidth, depth), dst->row(0),
                                Skip(dst->rowBytes(), kWidth, depth), kWidth, kHeight, depth / 8,
                                nullptr, nullptr, mask.picture(), &desc},
                               params,
                               src.rowBytes(),
                               dst->rowBytes()});
      }
      UsePlainRows(false);
      for (int32_t y = 0; y < kHeight; ++y)
        ASSERT_TRUE(std::equal(plain.row(y), plain.row(y) + plain.rowBytes(), vector.row(y)))
            << "row " << y;
    }
}

std::string Name(const testing::TestParamInfo<std::tuple<int64_t, int>> &info) {
  return std::string(hwy::TargetName(std::get<0>(info.param))) + "_" +
         Kernels()[static_cast<size_t>(std::get<1>(info.param))].name;
}

// The table's kernels that take a 24/32-bit mask.
std::vector<int> ColourMasked() {
  std::vector<int> indices;
  for (size_t i = 0; i < Kernels().size(); ++i)
    if (Kernels()[i].mask == MaskKind::Colour) indices.push_back(static_cast<int>(i));
  return indices;
}

INSTANTIATE_TEST_SUITE_P(Targets, BlackMaskRuns,
                         testing::Combine(testing::ValuesIn(hwy::SupportedAndGeneratedTargets()),
                                          testing::ValuesIn(ColourMasked())),
                         Name);

}  // namespace
}  // namespace tinct::test
