// EnsurePictureBits and EnsurePictureCompatible through the host: which
// pictures come back themselves, which are redrawn, what the result holds,
// the selection they leave, and references and locks on every path.
#include <functional>
#include <latch>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"

namespace tinct::test {
namespace {

// Stands for EnsurePictureCompatible in the tables; no depth that is asked for.
constexpr int32_t kCompatible = std::numeric_limits<int32_t>::min();

class ConversionTest : public PluginTest {
 protected:
  // EnsurePictureBits(src, depth), or EnsurePictureCompatible(src) for kCompatible.
  Picture Ensure(const Picture &src, int32_t depth) {
    // The sentinel is caught here and never reaches EnsurePictureBits as a depth.
    if (depth == kCompatible) return host->callPicture("EnsurePictureCompatible", {src});
    return host->callPicture("EnsurePictureBits", {src, depth});
  }
};

std::string Describe(int32_t depth) {
  return depth == kCompatible ? "EnsurePictureCompatible"
                              : "EnsurePictureBits " + std::to_string(depth);
}

TEST_F(ConversionTest, APixelMapOfTheWantedDepthComesBackItselfWithOneMoreReference) {
  // Both 24 and 32 bits count as compatible, while EnsurePictureBits returns the source only for
  // the exact depth.
  const std::pair<int32_t, int32_t> cases[] = {
      {32, kCompatible}, {24, kCompatible}, {32, 32}, {24, 24}, {16, 16}, {8, 8}, {1, 1}};
  for (auto [depth, wanted] : cases) {
    SCOPED_TRACE(testing::Message() << depth << "-bit source, " << Describe(wanted));
    Picture src = Make(9, 4, depth);
    // Counted once the source exists, so the balance check below fails if the call leaves any
    // further object alive.
    const size_t live = host->liveObjects();
    {
      Picture out = Ensure(src, wanted);
      EXPECT_EQ(out.picture(), src.picture());
      // src and out each hold a reference to the one picture; the inner scope ends out, which
      // brings the count back to 1.
      EXPECT_EQ(host->references(src), 2);
      EXPECT_EQ(host->selectedTarget(), nullptr);  // nothing drawn, nothing selected
    }
    EXPECT_EQ(host->references(src), 1);
    ExpectBalanced(live);
  }
}

TEST_F(ConversionTest, AnyOtherPixelMapIsDrawnIntoANewPictureOfTheWantedDepth) {
  // Through EnsurePictureCompatible, 1, 8 and 16 bits all become 32. The 24 to 32 and 32 to 24
  // pairs show that EnsurePictureBits does not treat those two depths as interchangeable.
  const std::pair<int32_t, int32_t> cases[] = {
      {8, kCompatible}, {16, kCompatible}, {1, kCompatible}, {24, 32}, {32, 24}, {32, 16},
      {16, 8},          {24, 8},           {32, 1},          {8, 1},   {1, 32},  {16, 24}};
  for (auto [depth, wanted] : cases) {
    SCOPED_TRACE(testing::Message() << depth << "-bit source, " << Describe(wanted));
    const int32_t target = wanted == kCompatible ? 32 : wanted;
    Picture src = Make(13, 7, depth);
    const size_t live = host->liveObjects();
    Picture out = Ensure(src, wanted);
    ASSERT_TRUE(out);
    EXPECT_NE(out.picture(), src.picture());
    EXPECT_EQ(out.pictureType(), kPixMapPictureType);
    EXPECT_EQ(out.width(), 13);
    EXPECT_EQ(out.height(), 7);
    EXPECT_EQ(out.depth(), target);
    // The host's own conversion of the same source is the reference, so colours lost at low depths
    // are expected to be lost in the same way.
    EXPECT_TRUE(SameColours(out, host->convert(src, target)));
    EXPECT_EQ(host->references(src), 1);
    EXPECT_EQ(host->references(out), 1);
    EXPECT_EQ(host->selectedTarget(), out.picture());
    ExpectBalanced(live + 1);  // the result alone: its graphics object is gone
  }
}

TEST_F(ConversionTest, APictureThatIsNotAPixelMapIsAlwaysRedrawn) {
  auto colour = [](int32_t x, int32_t y) { return Pattern(x, y); };
  // The description's depth word matches what is asked, yet cannot be trusted.
  const std::pair<int32_t, int32_t> cases[] = {
      {32, kCompatible}, {24, kCompatible}, {32, 32}, {1, 1}, {8, 8}, {16, 16}};
  for (auto [depthWord, wanted] : cases) {
    SCOPED_TRACE(testing::Message() << "depth word " << depthWord << ", " << Describe(wanted));
    const int32_t target = wanted == kCompatible ? 32 : wanted;
    // The same depth words on a pixel map would return the source itself; here the picture's type
    // alone forces the redraw.
    Picture src = host->newForeignPicture(11, 5, depthWord, 2, colour);
    Picture out = Ensure(src, wanted);
    ASSERT_TRUE(out);
    EXPECT_NE(out.picture(), src.picture());
    EXPECT_EQ(out.pictureType(), kPixMapPictureType);
    EXPECT_EQ(out.depth(), target);
    EXPECT_TRUE(SameColours(out, host->convert(src, target)));
    EXPECT_EQ(host->references(src), 1);
  }
}

TEST_F(ConversionTest, ADepthTheHostCannotMakeGivesNilForEverySourceWithoutIt) {
  // Holds a source of each depth plus one that is no pixel map, so a refused depth is tried
  // against every kind of source.
  std::vector<std::pair<std::string, Picture>> sources;
  for (int32_t depth : {1, 8, 16, 24, 32})
    sources.emplace_back(std::to_string(depth) + "-bit", Make(6, 3, depth));
  sources.emplace_back("not a pixel map",
                       host->newForeignPicture(6, 3, 7, 2, [](int32_t, int32_t) { return Rgb{}; }));
  const size_t live = host->liveObjects();
  // 65568 is 32 in its low 16 bits: a pixel size compared in 16 bits would match it.
  for (int32_t depth : {7, 0, -1, 64, 65568}) {
    // Bound by reference: a copied Picture would hold a reference of its own and upset the count
    // of 1 checked below.
    for (auto &[name, src] : sources) {
      SCOPED_TRACE(testing::Message() << name << ", depth " << depth);
      EXPECT_FALSE(Ensure(src, depth));
      EXPECT_EQ(host->references(src), 1);
    }
  }
  // Checked after all the refusals: none of them may have left a picture selected.
  EXPECT_EQ(host->selectedTarget(), nullptr);
  ExpectBalanced(live);
}

TEST_F(ConversionTest, ANilSourceGivesNil) {
  EXPECT_FALSE(host->callPicture("EnsurePictureCompatible", {nullptr}));
  EXPECT_FALSE(host->callPicture("EnsurePictureBits", {nullptr, 32}));
  // No picture was made in this test, so the expected number of live objects is zero.
  ExpectBalanced(0);
}

TEST_F(ConversionTest, APictureTooWideOrTallToDrawGivesNilUnlessItQualifiesAsItIs) {
  // 40000 is beyond the signed 16-bit maximum of 32767, and 65537 is 1 in its low 16 bits, so a
  // width cut to 16 bits would pass for a single column.
  for (auto [w, h] : {std::pair{40000, 1}, std::pair{1, 40000}, std::pair{65537, 1}}) {
    SCOPED_TRACE(testing::Message() << w << "x" << h);
    Picture src = Solid(w, h, 24, {1, 2, 3});
    const size_t live = host->liveObjects();
    EXPECT_FALSE(Ensure(src, 32));
    // A 24-bit source is already compatible and is returned without drawing, so the size limit
    // does not apply to it.
    EXPECT_EQ(Ensure(src, kCompatible).picture(), src.picture());
    EXPECT_EQ(host->references(src), 1);
    ExpectBalanced(live);
  }
  // The widest picture the drawing serves comes back whole.
  Picture src = Make(32767, 2, 24);
  // 32767 is the largest signed 16-bit value, and going from 24 to 32 bits forces a real redraw at
  // that width.
  Picture out = Ensure(src, 32);
  ASSERT_TRUE(out);
  EXPECT_EQ(out.width(), 32767);
  EXPECT_EQ(out.height(), 2);
  EXPECT_TRUE(SameColours(out, src));
}

TEST_F(ConversionTest, TheNewPicturesGraphicsStaySelectedAfterwards) {
  // The 8-bit and 16-bit sources need drawing; the 32-bit one qualifies as it is.
  Picture first = Make(4, 4, 8), second = Make(4, 4, 16), kept = Make(4, 4, 32);
  Picture a = Ensure(first, kCompatible);
  EXPECT_EQ(host->selectedTarget(), a.picture());
  // A source returned as it is draws nothing and changes no selection.
  Picture same = Ensure(kept, kCompatible);
  EXPECT_EQ(host->selectedTarget(), a.picture());
  // The next conversion selects its own picture; the earlier one is not restored.
  Picture b = Ensure(second, 1);
  EXPECT_EQ(host->selectedTarget(), b.picture());
  // A depth of 7 is refused, and the refusal must leave the selection on b.
  Picture none = Ensure(second, 7);
  EXPECT_EQ(host->selectedTarget(), b.picture());
  // The selection does not keep its picture alive.
  b = Picture();
  // Assigning an empty Picture dropped the last reference to b's picture. The selection becomes
  // null and does not fall back to a, which is still alive.
  EXPECT_EQ(host->selectedTarget(), nullptr);
}

TEST_F(ConversionTest, AHostFaultGivesNilAndLeavesNothingBehind) {
  // Each fault is injected into a host that has not yet served a call, one stopping the creation
  // of the picture and the other the access to its graphics.
  const std::pair<std::string, std::function<void(Host &)>> faults[] = {
      {"newPicture gives nil", [](Host &h) { h.failNewPicture(); }},
      {"no graphics getter", [](Host &h) { h.withholdKey("pluginPictureGraphicsGetter"); }},
  };
  for (auto &[name, inject] : faults) {
    SCOPED_TRACE(name);
    // A fresh host for each fault: the plug-in keeps the entry points it has resolved.
    host.reset();
    // Called by hand because the test framework runs it only once per test; it must make the new
    // host before inject dereferences it.
    SetUp();
    inject(*host);
    Picture src = Make(5, 5, 8);
    // Taken after the source is made, so a new picture left behind when the graphics getter is
    // missing would show as one object too many.
    const size_t live = host->liveObjects();
    EXPECT_FALSE(Ensure(src, kCompatible));
    EXPECT_EQ(host->references(src), 1);
    EXPECT_EQ(host->selectedTarget(), nullptr);
    ExpectBalanced(live);
  }
}

TEST_F(ConversionTest, ThreadsConvertAtOnceEachIntoItsOwnSelection) {
  constexpr int kThreads = 4, kRounds = 200;
  std::vector<Picture> sources, expected;
  for (int t = 0; t < kThreads; ++t) {
    Picture src = host->newPicture(64, 48, 8);
    src.fill([t](int32_t x, int32_t y) {
      // The t * 60 offset gives each thread a different picture, so a result that landed in
      // another thread's picture shows up as wrong colours. The sum wraps at 256: x = 63, y = 47,
      // t = 3 gives 604, stored as 92.
      const auto g = static_cast<uint8_t>(x * 3 + y * 5 + t * 60);
      return Rgb{g, g, g};
    });
    sources.push_back(src);
    // Worked out before any thread starts, so the threads only read it.
    expected.push_back(host->convert(src, 32));
  }
  // Counts the sources and the expected pictures, which outlive the threads; every picture made in
  // a round must be gone by the end.
  const size_t live = host->liveObjects();
  std::vector<std::thread> threads;
  // Holds each thread until all four have arrived, so that the conversions overlap instead of
  // running one after another.
  std::latch start(kThreads);
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      for (int round = 0; round < kRounds; ++round) {
        Picture out = Ensure(sources[static_cast<size_t>(t)], kCompatible);
        // A failed ASSERT returns from the lambda only, ending this thread's rounds while the
        // others carry on.
        ASSERT_TRUE(out);
        // Holds only if each thread has a selection of its own; with a shared one, another
        // thread's conversion could replace the target between the two calls.
        EXPECT_EQ(host->selectedTarget(), out.picture());
        EXPECT_TRUE(SameColours(out, expected[static_cast<size_t>(t)])) << "thread " << t;
      }
    });
  // Joined before the balance check, because running threads still hold results, and before the
  // vectors and the latch they use by reference go out of scope.
  for (auto &thread : threads) thread.join();
  ExpectBalanced(live);
}

}  // namespace
}  // namespace tinct::test
