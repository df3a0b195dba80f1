// Checks that the colour effects share through their common frame: both
// depths and row skips, mask weighting and refusal, the progress cadence and
// the failure paths (run on every effect by colour_effects_test.cpp), and
// the helpers the effects' own tests use. A check is given the effect with
// its parameters fixed.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "harness.h"
#include "tests/support/row_bytes.h"

namespace tinct::test {

// One effect with its own parameters fixed: (source, mask, progress) -> result.
using Effect =
    std::function<Picture(const Picture &src, const Picture &mask, const Object &progress)>;

// The 24/32-bit mask weighting, written out from the rule itself.
inline uint8_t Weigh(uint8_t effect, uint8_t maskByte, uint8_t source) {
  return static_cast<uint8_t>((effect * (255 - maskByte) + maskByte * source) >> 8);
}

inline Rgb Weigh(Rgb effect, Rgb mask, Rgb source) {
  if (!(mask.r | mask.g | mask.b)) return effect;
  return {Weigh(effect.r, mask.r, source.r), Weigh(effect.g, mask.g, source.g),
          Weigh(effect.b, mask.b, source.b)};
}

class ColourEffectTest : public PluginTest {
 protected:
  // The effect on each of `colours`, laid out as one row of a picture; the
  // row gives the same results at 32 and at 24 bits.
  std::vector<Rgb> OnEach(const Effect &effect, const std::vector<Rgb> &colours) {
    std::vector<Rgb> results[2];
    const int32_t depths[2] = {32, 24};
    const auto width = static_cast<int32_t>(colours.size());
    for (int i = 0; i < 2; ++i) {
      Picture src = host->newPicture(width, 1, depths[i]);
      for (int32_t x = 0; x < width; ++x) src.setRgb(x, 0, colours[static_cast<size_t>(x)]);
      Picture out = effect(src, {}, {});
      EXPECT_TRUE(out) << depths[i] << "-bit";
      if (!out) return {};
      for (int32_t x = 0; x < width; ++x) results[i].push_back(out.rgb(x, 0));
    }
    EXPECT_EQ(results[0], results[1]) << "32-bit and 24-bit results differ";
    return results[0];
  }

  // The 256 neutral greys, black first.
  static std::vector<Rgb> Greys() {
    std::vector<Rgb> greys;
    for (int v = 0; v < 256; ++v) greys.push_back({uint8_t(v), uint8_t(v), uint8_t(v)});
    return greys;
  }

  // The effect on a lone pixel: what each colour must come to wherever it
  // lies in a larger picture. Remembers the colours it has seen.
  std::function<Rgb(Rgb)> AloneOf(const Effect &effect) {
    auto seen = std::make_shared<std::map<uint32_t, Rgb>>();
    return [this, effect, seen](Rgb c) {
      const uint32_t key = uint32_t{c.r} << 16 | uint32_t{c.g} << 8 | c.b;
      auto found = seen->find(key);
      if (found != seen->end()) return found->second;
      Picture out = effect(Solid(1, 1, 32, c), {}, {});
      EXPECT_TRUE(out);
      const Rgb result = out ? out.rgb(0, 0) : Rgb{};
      seen->emplace(key, result);
      return result;
    };
  }

  // On both depths, with rows tight (3 x width bytes at 24 bits, before a
  // guard page) and longer than their pixels, each pixel becomes what it
  // becomes alone, nothing else is written and the source is unchanged. The
  // last pixel of a tight source has no blue byte; it counts as 0.
  void ExpectEachPixelAsAlone(const Effect &effect) {
    const auto alone = AloneOf(effect);
    for (int32_t depth : {32, 24})
      for (int32_t padding : {kTight, 0, 3, 13}) {
        SCOPED_TRACE(::testing::Message() << depth << "-bit, rows padded by " << padding);
        const int32_t w = 23, h = 5;
        PictureOptions options;
        options.rowBytes = PaddedRowBytes(w, depth, padding);
        if (padding == kTight) options.placement = kTinctPlaceGuardAfter;
        Picture src = Make(w, h, depth, options);
        const auto source = [&](int32_t x, int32_t y) {
          Rgb c = Pattern(x, y);
          if (depth == 24 && padding == kTight && x == w - 1 && y == h - 1) c.b = 0;
          return c;
        };
        Picture out = effect(src, {}, {});
        ASSERT_TRUE(out);
        EXPECT_EQ(out.width(), w);
        EXPECT_EQ(out.height(), h);
        EXPECT_EQ(out.depth(), depth);
        ExpectPicture(out, [&](int32_t x, int32_t y) { return alone(source(x, y)); });
        for (int32_t y = 0; y < h; ++y)
          for (int32_t x = 0; x < w; ++x) {
            ASSERT_EQ(src.rgb(x, y), source(x, y)) << "source changed at " << x << "," << y;
            if (depth == 32) {
              ASSERT_EQ(src.row(y)[4 * x], 0xA5) << "source byte 0 changed";
            }
          }
      }
  }

  // A mask of either depth, larger than the source, weighs each source pixel
  // by the mask pixel of the same column and row; a black mask is no mask and
  // a white one gives (255 * source) >> 8 whatever the effect.
  void ExpectMaskWeighting(const Effect &effect) {
    const auto alone = AloneOf(effect);
    for (int32_t srcDepth : {32, 24})
      for (int32_t maskDepth : {32, 24}) {
        SCOPED_TRACE(::testing::Message() << srcDepth << "-bit under " << maskDepth << "-bit");
        Picture src = Make(7, 5, srcDepth);
        Picture mask = Make(12, 9, maskDepth);
        const std::pair<int32_t, int32_t> at[] = {{0, 0}, {1, 0}, {2, 0}, {3, 1}, {4, 2}};
        const Rgb special[] = {{0, 0, 0}, {255, 255, 255}, {0, 0, 128}, {1, 0, 0}, {0, 255, 0}};
        for (int i = 0; i < 5; ++i) mask.setRgb(at[i].first, at[i].second, special[i]);
        Picture out = effect(src, mask, {});
        ASSERT_TRUE(out);
        ExpectPicture(out, [&](int32_t x, int32_t y) {
          return Weigh(alone(Pattern(x, y)), mask.rgb(x, y), Pattern(x, y));
        });

        // Wide enough for whole vectors as well as their tails.
        Picture wide = Make(17, 9, srcDepth);
        Picture black = host->newPicture(17, 9, maskDepth);
        EXPECT_TRUE(SameColours(effect(wide, black, {}), effect(wide, {}, {})));
      }
    Picture src = host->newPicture(4, 1, 24);
    const uint8_t in[] = {0, 1, 128, 255}, scaled[] = {0, 0, 127, 254};
    for (int32_t x = 0; x < 4; ++x) src.setRgb(x, 0, {in[x], in[x], in[x]});
    for (int32_t maskDepth : {32, 24}) {
      Picture out = effect(src, Solid(4, 1, maskDepth, {255, 255, 255}), {});
      ASSERT_TRUE(out);
      for (int32_t x = 0; x < 4; ++x)
        EXPECT_EQ(out.rgb(x, 0), (Rgb{scaled[x], scaled[x], scaled[x]}))
            << "white " << maskDepth << "-bit mask over " << int{in[x]};
    }
  }

  // A mask too narrow, too short or of another depth is refused: the output
  // comes back as the host created it, with only the final progress report.
  void ExpectRejectedMasks(const Effect &effect) {
    Picture src = Make(10, 6, 32);
    struct {
      int32_t w, h, depth;
    } masks[] = {{9, 6, 32}, {10, 5, 32}, {9, 6, 24}, {10, 6, 16}, {10, 6, 8}, {10, 6, 1}};
    for (auto &m : masks) {
      SCOPED_TRACE(::testing::Message() << m.w << "x" << m.h << "x" << m.depth << " mask");
      Picture mask = Solid(m.w, m.h, m.depth, {0, 0, 0});
      ProgressLog log;
      Picture out = effect(src, mask, Progress(log));
      ASSERT_TRUE(out);
      EXPECT_EQ(out.width(), 10);
      EXPECT_EQ(out.depth(), 32);
      ExpectPicture(out, [](int32_t, int32_t) { return Rgb{}; });
      EXPECT_EQ(log.calls, (std::vector<std::pair<int32_t, int32_t>>{{6, 6}}));
      EXPECT_EQ(host->stats(mask), (host::PictureStats{0, 0, 1}));
    }
  }

  // A report after every row whose index is a multiple of 20, then (h, h);
  // an object without an OnProgress routine gets none and changes nothing.
  void ExpectProgressCadence(const Effect &effect) {
    for (int32_t depth : {32, 24})
      for (int32_t h : {1, 19, 20, 21, 40, 45})
        for (bool masked : {false, true}) {
          Picture src = Make(3, h, depth);
          Picture mask = masked ? host->newPicture(3, h, 32) : Picture();
          ProgressLog log;
          ASSERT_TRUE(effect(src, mask, Progress(log)));
          EXPECT_EQ(log.calls, Cadence(h))
              << depth << "-bit, " << h << " rows" << (masked ? ", masked" : "");
        }
    Picture src = Make(6, 30, 32);
    EXPECT_TRUE(SameColours(effect(src, {}, host->newPlainObject()), effect(src, {}, {})));
  }

  // Each failure gives nil with no lock or object left behind; a mask whose
  // pixels do not lock leaves the output as created.
  void ExpectFailuresHoldNothing(const Effect &effect) {
    Picture src = Make(8, 8, 32);
    Picture mask = host->newPicture(8, 8, 32);
    ProgressLog log;
    Object progress = Progress(log);

    host->failLockPixels(src);
    EXPECT_FALSE(effect(src, mask, progress)) << "source does not lock";
    host->failLockPixels(src, false);
    ExpectBalanced(3);

    host->failNewPicture();
    EXPECT_FALSE(effect(src, mask, progress)) << "no new picture";
    ExpectBalanced(3);

    host->failNewPictureLock();
    EXPECT_FALSE(effect(src, mask, progress)) << "new picture does not lock";
    ExpectBalanced(3);
    EXPECT_TRUE(log.calls.empty());

    host->failLockPixels(mask);
    {
      Picture out = effect(src, mask, progress);
      ASSERT_TRUE(out) << "mask does not lock";
      ExpectPicture(out, [](int32_t, int32_t) { return Rgb{}; });
      EXPECT_EQ(log.calls, (std::vector<std::pair<int32_t, int32_t>>{{8, 8}}));
    }
    host->failLockPixels(mask, false);
    ExpectBalanced(3);

    for (int32_t depth : {1, 8, 16}) {
      Picture other = Make(4, 4, depth);
      EXPECT_FALSE(effect(other, {}, {})) << depth << "-bit source";
    }
    Picture foreign = host->newForeignPicture(4, 4, 32, 2, Pattern);
    EXPECT_FALSE(effect(foreign, {}, {})) << "not a pixel map";
    EXPECT_FALSE(effect({}, {}, {})) << "nil source";
    ExpectBalanced(4);
    EXPECT_TRUE(effect(src, mask, progress));
  }

  // Calls that are refused for their parameters give nil whether or not the
  // source is nil, and touch nothing: the host is not even asked for an entry
  // point the call would need.
  void ExpectRefusedUntouched(const std::vector<std::pair<std::string, Effect>> &refused) {
    Picture src = Make(4, 4, 32);
    Picture mask = host->newPicture(4, 4, 32);
    ProgressLog log;
    Object progress = Progress(log);
    const size_t keysBefore = host->resolvedKeys().size();
    for (auto &[name, effect] : refused) {
      EXPECT_FALSE(effect(src, mask, progress)) << name;
      EXPECT_FALSE(effect({}, mask, progress)) << name << ", nil source";
    }
    EXPECT_EQ(host->resolvedKeys().size(), keysBefore);
    EXPECT_TRUE(log.calls.empty());
    ExpectBalanced(3);
  }
};

}  // namespace tinct::test
