// The integer forms of the double-precision effects against the rules, on
// every input each rule can meet and every compiled vector target that this
// processor supports: Contrast for all 201 values on all 256 bytes, the
// luminance grey for all 2^24 colours, and Sepia for all 46 values on all 2^24
// colours, at both depths, and the scalar integer luma for all 2^24 colours
// of both weight sets. The kernels run their vector rows (and, where they
// leave pixels or the target has no vectors, the scalar integer forms); the
// rules are the reference model's. Pictures are split into bands, one thread each.
#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "plugin/effects/kernels.h"
#include "plugin/picture/byte_line.h"
#include "plugin/picture/luma.h"
#include "tests/fuzz/reference.h"

namespace tinct::test {
namespace {

// A kernel as the unmasked colour kernels take their pixels.
using Kernel = std::function<void(const uint8_t *src, int32_t srcSkip, uint8_t *dst,
                                  int32_t dstSkip, int32_t width, int32_t height, int32_t bpp)>;

constexpr uint8_t kPoison = 0xA5;  // every output byte before a kernel runs

// A picture of `width` x `height` pixels at `depth` with minimal rows (24-bit
// rows one byte longer, for the last pixel's third channel byte).
struct Picture {
  int32_t width, height, depth, rowBytes;
  std::vector<uint8_t> bytes;

  Picture(int32_t w, int32_t h, int32_t d)
      : width(w), height(h), depth(d), rowBytes(d == 24 ? 3 * w + 1 : 4 * w),
        bytes(static_cast<size_t>(rowBytes) * h, kPoison) {}
  uint8_t *pixel(int32_t x, int32_t y) {
    return bytes.data() + static_cast<size_t>(y) * rowBytes + static_cast<size_t>(x) * (depth / 8);
  }
  uint8_t *row(int32_t y) { return bytes.data() + static_cast<size_t>(y) * rowBytes; }
  int32_t skip() const { return rowBytes - width * (depth / 8); }
};

constexpr int32_t kBands = 8;

// Runs `band(index, first, end)` over [0, rows) in kBands bands, one thread
// each.
void InBands(int32_t rows, const std::function<void(int32_t, int32_t, int32_t)> &band) {
  std::vector<std::thread> running;
  for (int32_t t = 0; t < kBands; ++t)
    running.emplace_back(band, t, rows * t / kBands, rows * (t + 1) / kBands);
  for (std::thread &t : running) t.join();
}

// Colour i of a 4096 x 4096 picture: red i >> 16, green (i >> 8) & 255, blue
// i & 255, for pixel i = 4096 y + x.
model::Rgb ColourOf(int32_t x, int32_t y) {
  const int32_t i = y * 4096 + x;
  return {i >> 16, (i >> 8) & 0xFF, i & 0xFF};
}

void Put(Picture &p, int32_t x, int32_t y, model::Rgb c) {
  uint8_t *px = p.pixel(x, y);
  px[1] = static_cast<uint8_t>(c.r);
  px[2] = static_cast<uint8_t>(c.g);
  px[3] = static_cast<uint8_t>(c.b);
}

// The source with every colour once, and the expected output under `rule`
// (bytes the kernel never writes left at kPoison).
Picture AllColours(int32_t depth) {
  Picture p(4096, 4096, depth);
  InBands(p.height, [&p](int32_t, int32_t first, int32_t end) {
    for (int32_t y = first; y < end; ++y)
      for (int32_t x = 0; x < p.width; ++x) Put(p, x, y, ColourOf(x, y));
  });
  return p;
}

// The colours `rule(colour)` gives for the all-colours sources, in both
// layouts.
template <class Rule>
void FillExpected(const Rule &rule, Picture *expected32, Picture *expected24) {
  InBands(expected32->height, [&](int32_t, int32_t first, int32_t end) {
    for (int32_t y = first; y < end; ++y)
      for (int32_t x = 0; x < expected32->width; ++x) {
        const model::Rgb c = rule(ColourOf(x, y));
        Put(*expected32, x, y, c);
        Put(*expected24, x, y, c);
      }
  });
}

// The first pixel of rows [first, end) where `got` differs from `expected`.
std::string FirstDifference(Picture &got, Picture &expected, int32_t first, int32_t end) {
  for (int32_t y = first; y < end; ++y) {
    if (std::memcmp(got.row(y), expected.row(y), static_cast<size_t>(got.rowBytes)) == 0) continue;
    for (int32_t x = 0; x < got.width; ++x) {
      const uint8_t *g = got.pixel(x, y), *e = expected.pixel(x, y);
      if (std::memcmp(g + 1, e + 1, 3) == 0) continue;
      const model::Rgb c = ColourOf(x, y);
      std::ostringstream out;
      out << "colour (" << c.r << ", " << c.g << ", " << c.b << "): expected (" << int{e[1]} << ", "
          << int{e[2]} << ", " << int{e[3]} << "), vector rows (" << int{g[1]} << ", " << int{g[2]}
          << ", " << int{g[3]} << ")";
      return out.str();
    }
    return "a byte outside the colour bytes of row " + std::to_string(y);
  }
  return "";
}

// Runs `kernel` on the all-colours source of each depth under every target
// and compares with the rule's colours; `label` names the rule in failures.
class AllColourRuns {
 public:
  AllColourRuns() {
    for (int32_t depth : {32, 24}) {
      sources_.push_back(AllColours(depth));
      expected_.emplace_back(4096, 4096, depth);
      outputs_.emplace_back(4096, 4096, depth);
    }
  }

  template <class Rule>
  void Check(const std::string &label, const Rule &rule, const Kernel &kernel) {
    FillExpected(rule, &expected_[0], &expected_[1]);
    // The targets without vectors run the plain rows by the integer forms.
    for (int64_t target : hwy::SupportedAndGeneratedTargets()) {
      hwy::SetSupportedTargetsForTest(target);
      for (size_t i = 0; i < sources_.size(); ++i) {
        Picture &src = sources_[i], &out = outputs_[i], &expected = expected_[i];
        std::vector<std::string> failures(kBands);
        InBands(src.height, [&](int32_t band, int32_t first, int32_t end) {
          std::fill(out.row(first), out.row(end), kPoison);
          kernel(src.row(first), src.skip(), out.row(first), out.skip(), src.width, end - first,
                 src.depth / 8);
          failures[static_cast<size_t>(band)] = FirstDifference(out, expected, first, end);
        });
        for (const std::string &f : failures)
          EXPECT_EQ(f, "") << label << ", " << src.depth << "-bit, " << hwy::TargetName(target);
      }
    }
    hwy::SetSupportedTargetsForTest(0);
  }

 private:
  std::vector<Picture> sources_, expected_, outputs_;
};

TEST(ExactForms, ContrastForEveryValueAndByte) {
  // Every channel of the 256 x 3 picture meets every byte.
  for (int32_t depth : {32, 24}) {
    Picture src(256, 3, depth);
    for (int32_t y = 0; y < 3; ++y)
      for (int32_t x = 0; x < 256; ++x)
        Put(src, x, y, {x, (x + 85 * (y + 1)) % 256, (x + 170 * (y + 1)) % 256});
    for (int32_t value = -100; value <= 100; ++value) {
      Picture expected(256, 3, depth);
      for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 256; ++x) {
          const uint8_t *s = src.pixel(x, y);
          Put(expected, x, y, model::ContrastOf({s[1], s[2], s[3]}, value));
        }
      // The vector rows take the rule as a line; one must exist for every value.
      uint8_t table[256];
      for (int32_t c = 0; c < 256; ++c)
        table[c] = static_cast<uint8_t>(model::ContrastOf({c, c, c}, value).r);
      const double q = (value + 100.0) / 100.0;
      ByteLine line;
      EXPECT_TRUE(FitByteLine(table, static_cast<int32_t>(q * q * (1 << ByteLine::kShift)), &line))
          << value;
      for (int64_t target : hwy::SupportedAndGeneratedTargets()) {
        hwy::SetSupportedTargetsForTest(target);
        Picture out(256, 3, depth);
        ContrastCode(src.row(0), src.skip(), out.row(0), out.skip(), 256, 3, depth / 8, value,
                     nullptr, nullptr);
        EXPECT_EQ(FirstDifference(out, expected, 0, 3), "")
            << "Value " << value << ", " << depth << "-bit, " << hwy::TargetName(target);
      }
      hwy::SetSupportedTargetsForTest(0);
    }
  }
}

TEST(ExactForms, LumaFormsExistForBothWeightSets) {
  EXPECT_NE(ExactLumaFor({kGrayRedWeight, kGrayGreenWeight, kGrayBlueWeight}), nullptr);
  EXPECT_NE(ExactLumaFor({0.299, 0.587, 0.114}), nullptr);
  // Weights it does not know keep the double rule.
  EXPECT_EQ(ExactLumaFor({0.2126, 0.7152, 0.0722}), nullptr);
}

TEST(ExactForms, ScalarLumaForEveryColour) {
  for (const LumaWeights &w : {LumaWeights{kGrayRedWeight, kGrayGreenWeight, kGrayBlueWeight},
                               LumaWeights{0.299, 0.587, 0.114}}) {
    const ExactLuma *form = ExactLumaFor(w);
    ASSERT_NE(form, nullptr);
    std::vector<std::string> failures(kBands);
    InBands(256, [&](int32_t band, int32_t first, int32_t end) {
      for (int32_t r = first; r < end; ++r)
        for (int32_t g = 0; g < 256; ++g)
          for (int32_t b = 0; b < 256; ++b)
            if (LumaOf(*form, r, g, b) != Luma(w, r, g, b) && failures[band].empty())
              failures[static_cast<size_t>(band)] = "colour (" + std::to_string(r) + ", " +
                                                    std::to_string(g) + ", " + std::to_string(b) +
                                                    ")";
    });
    for (const std::string &f : failures) EXPECT_EQ(f, "") << "weights " << w.red;
  }
}

// The neutral colours' table that vector rows take their lowered bits from
// must give the double rule's luma for every grey, the lowered ones included
// (both weight sets have some), and so must the short list that rows
// compare with where it is whole: the luminance weights lower four greys,
// sepia's many more.
TEST(ExactForms, NeutralLoweredBitsForEveryGrey) {
  const struct {
    LumaWeights weights;
    bool few;
  } cases[] = {{{kGrayRedWeight, kGrayGreenWeight, kGrayBlueWeight}, true},
               {{0.299, 0.587, 0.114}, false}};
  for (const auto &c : cases) {
    const LumaWeights &w = c.weights;
    const ExactLuma *form = ExactLumaFor(w);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->fewNeutralLowered, c.few) << "weights " << w.red;
    int lowered = 0;
    for (int32_t v = 0; v < 256; ++v) {
      const int32_t bit = form->neutralLowered[v / 8] >> v % 8 & 1;
      lowered += bit;
      // A grey's integer sum has v as its floor, so the bit alone decides.
      EXPECT_EQ(v - bit, Luma(w, v, v, v)) << "grey " << v << ", weights " << w.red;
      if (!form->fewNeutralLowered) continue;
      const bool listed = std::find(std::begin(form->fewLowered), std::end(form->fewLowered), v) !=
                          std::end(form->fewLowered);
      EXPECT_EQ(listed, bit == 1) << "grey " << v << ", weights " << w.red;
    }
    EXPECT_GT(lowered, 0) << "weights " << w.red;
  }
}

TEST(ExactForms, LuminanceAndSepiaForEveryColour) {
  AllColourRuns runs;
  runs.Check(
      "luminance",
      [](model::Rgb c) {
        const int32_t y = model::GreyOf(c, 0);
        return model::Rgb{y, y, y};
      },
      [](const uint8_t *s, int32_t ss, uint8_t *d, int32_t ds, int32_t w, int32_t h, int32_t bpp) {
        GrayScale_NTSCPAL_ITUR(s, ss, d, ds, bpp, w, h, nullptr, nullptr, kGrayRedWeight,
                               kGrayGreenWeight, kGrayBlueWeight);
      });
  for (int32_t value = 10; value <= 55; ++value)
    runs.Check(
        "Sepia " + std::to_string(value),
        [value](model::Rgb c) { return model::SepiaOf(c, value); },
        [value](const uint8_t *s, int32_t ss, uint8_t *d, int32_t ds, int32_t w, int32_t h,
                int32_t bpp) { SepiaCode(s, ss, d, ds, w, h, bpp, value, nullptr, nullptr); });
}

}  // namespace
}  // namespace tinct::test
