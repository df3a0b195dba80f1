// Several threads calling every registered method at once, each on pictures
// of its own, on a host whose plug-in has not run yet: the first calls race
// to fill the resolver caches. Every result must equal the one-thread result.
// scripts/tsan runs this under ThreadSanitizer.
#include <latch>
#include <thread>

#include "method_calls.h"

namespace tinct::test {
namespace {

struct Expected {
  const MethodCall *call;
  std::vector<uint8_t> bytes;
  std::vector<std::pair<int32_t, int32_t>> progress;
};

std::vector<Expected> OneThreadResults() {
  Host host(TestOptions());
  host.load(TINCT_PLUGIN_PATH);
  std::vector<Expected> results;
  for (const MethodCall &call : MethodCalls()) {
    if (!host.findMethod(call.method)) continue;
    Expected e{&call, {}, {}};
    CallObjects o = MakeCallObjects(host, call);
    Object progress =
        host.newProgressHandler([&e](int32_t v, int32_t t) { e.progress.emplace_back(v, t); });
    Picture out = host.callPicture(call.method, call.args(o, progress));
    EXPECT_TRUE(out) << call.label;
    if (out) e.bytes = Bytes(out);
    results.push_back(std::move(e));
  }
  return results;
}

TEST(Threads, EveryMethodAtOnceOnPicturesOfTheirOwn) {
  const std::vector<Expected> expected = OneThreadResults();
  ASSERT_FALSE(expected.empty());

  Host host(TestOptions());
  host.load(TINCT_PLUGIN_PATH);
  constexpr int kThreads = 6, kRounds = 4;
  std::latch start(kThreads);
  std::vector<std::vector<std::string>> wrong(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      for (int round = 0; round < kRounds; ++round)
        for (size_t i = 0; i < expected.size(); ++i) {
          // Each thread starts at another method, so that different methods
          // meet in the plug-in at once.
          const Expected &e = expected[(i + static_cast<size_t>(t)) % expected.size()];
          std::vector<std::pair<int32_t, int32_t>> log;
          CallObjects o = MakeCallObjects(host, *e.call);
          Object progress = host.newProgressHandler(
              [&log](int32_t v, int32_t total) { log.emplace_back(v, total); });
          Picture out = host.callPicture(e.call->method, e.call->args(o, progress));
          if (!out || Bytes(out) != e.bytes)
            wrong[t].push_back(std::string(e.call->label) + " result");
          if (log != e.progress) wrong[t].push_back(std::string(e.call->label) + " progress");
        }
    });
  for (auto &th : threads) th.join();
  for (int t = 0; t < kThreads; ++t)
    EXPECT_TRUE(wrong[t].empty()) << "thread " << t << ": " << wrong[t][0];
  EXPECT_EQ(host.heldLocks(), "");
  EXPECT_EQ(host.misuse(), "");
  EXPECT_EQ(host.liveObjects(), 0u);
}

}  // namespace
}  // namespace tinct::test
