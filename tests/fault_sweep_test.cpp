// Every method, with each single host operation or pixel-map call it makes
// failing in turn, and with each host operation missing altogether. Whatever
// fails, the method gives nil or the result it documents for that failure,
// and leaves no lock, no reference and no misuse behind.
//
// Which call fails is found by counting the calls of a clean run; what the
// failure means follows from the picture it was aimed at: the mask's failure
// leaves the mask unapplied, any other picture's gives nil.
#include <functional>
#include <iostream>
#include <string>

#include "method_calls.h"

namespace tinct::test {
namespace {

const char *const kOperations[] = {"lockPictureDescription", "LockPixels", "newPicture",
                                   "GetInterfaceRoutine", "pluginPictureGraphicsGetter"};

enum class Outcome { Nil, MaskUnapplied, Full, FullWithoutProgress };

const char *Name(Outcome o) {
  switch (o) {
    case Outcome::Nil: return "nil";
    case Outcome::MaskUnapplied: return "the mask unapplied";
    case Outcome::Full: return "the full result";
    default: return "the full result without progress reports";
  }
}

struct Observed {
  bool nil = true;
  bool isSource = false;  // the source itself came back
  int32_t width = 0, height = 0, depth = 0;
  std::vector<uint8_t> bytes;          // every byte of the result's rows
  std::vector<uint8_t> colours;        // the result's colours, read by the host's layout
  std::vector<uint8_t> sourceColours;  // the source's
  std::vector<std::pair<int32_t, int32_t>> progress;
  Outcome expected = Outcome::Full;  // what the injected failure calls for
  std::vector<int64_t> counts;       // calls of each of kOperations
};

std::vector<uint8_t> Colours(const Picture &p) {
  std::vector<uint8_t> c;
  for (int32_t y = 0; y < p.height(); ++y)
    for (int32_t x = 0; x < p.width(); ++x) {
      const Rgb v = p.rgb(x, y);
      c.insert(c.end(), {v.r, v.g, v.b});
    }
  return c;
}

// A call on tight rows gets tight outputs too, and a guard page right after
// every buffer unless the suite's run puts it before, so that a touch of a
// last row's missing byte faults.
host::Options HostOptionsFor(const MethodCall &call) {
  if (!call.tightRows) return TestOptions();
  host::Options options = TestOptions({.rowLength = host::RowLength::Tight});
  if (options.placement == kTinctPlaceDefault) options.placement = kTinctPlaceGuardAfter;
  return options;
}

// One call on a fresh host. `withhold` is a resolver key the host leaves out;
// `arm` injects the failure after loading. The balance is checked here, with
// the result dropped and the call's own objects still alive.
Observed RunOnce(const MethodCall &call, const char *withhold,
                 const std::function<void(Host &)> &arm, const char *failing = nullptr) {
  Observed seen;
  Host host(HostOptionsFor(call));
  if (withhold) host.withholdKey(withhold);
  host.load(TINCT_PLUGIN_PATH);
  if (!host.findMethod(call.method)) return seen;
  CallObjects o = MakeCallObjects(host, call);
  Object progress =
      host.newProgressHandler([&](int32_t v, int32_t t) { seen.progress.emplace_back(v, t); });
  const size_t objects = host.liveObjects();
  arm(host);
  {
    Picture out = host.callPicture(call.method, call.args(o, progress));
    if (failing) {
      const std::string op = failing;
      const REALpictureStruct *target = host.lastFailedPicture();
      if (op == "GetInterfaceRoutine")
        seen.expected = Outcome::FullWithoutProgress;
      else if (op == "newPicture" || op == "pluginPictureGraphicsGetter")
        seen.expected = Outcome::Nil;
      else
        seen.expected = o.mask && target == o.mask.picture() ? Outcome::MaskUnapplied
                                                             : Outcome::Nil;
    }
    for (const char *op : kOperations) seen.counts.push_back(host.callCount(op));
    if (out) {
      seen.nil = false;
      seen.isSource = out.get() == o.src.get();
      seen.width = out.width();
      seen.height = out.height();
      seen.depth = out.depth();
      seen.bytes = Bytes(out);
      seen.colours = Colours(out);
      if (seen.isSource) {
        EXPECT_EQ(host.references(o.src), 2) << "the source with one reference added";
      }
    }
  }
  EXPECT_EQ(host.heldLocks(), "");
  EXPECT_EQ(host.misuse(), "");
  EXPECT_EQ(host.liveObjects(), objects) << "the result and nothing else is gone";
  for (const Object *obj : std::initializer_list<const Object *>{&o.src, &o.mask, &o.fill,
                                                                 &o.location, &o.size, &progress}) {
    if (*obj) {
      EXPECT_EQ(host.references(*obj), 1);
    }
  }
  seen.sourceColours = Colours(o.src);
  return seen;
}

void ExpectOutcome(const MethodCall &call, const Observed &clean, const Observed &seen,
                   Outcome expected) {
  SCOPED_TRACE(std::string("expected ") + Name(expected));
  if (expected == Outcome::Nil) {
    EXPECT_TRUE(seen.nil);
    EXPECT_TRUE(seen.progress.empty()) << "a failed call reports no progress";
    return;
  }
  ASSERT_FALSE(seen.nil);
  EXPECT_EQ(seen.width, clean.width);
  EXPECT_EQ(seen.height, clean.height);
  EXPECT_EQ(seen.depth, clean.depth);
  if (expected == Outcome::MaskUnapplied) {
    if (call.unappliedMaskCopiesSource) {
      EXPECT_EQ(seen.colours, seen.sourceColours) << "a copy of the source";
    } else {
      EXPECT_EQ(seen.bytes, std::vector<uint8_t>(clean.bytes.size(), 0))
          << "the output as the host created it";
    }
    const std::vector<std::pair<int32_t, int32_t>> finalOnly{{clean.height, clean.height}};
    EXPECT_EQ(seen.progress, finalOnly);
    return;
  }
  EXPECT_EQ(seen.isSource, clean.isSource);
  EXPECT_EQ(seen.bytes, clean.bytes);
  if (expected == Outcome::Full)
    EXPECT_EQ(seen.progress, clean.progress);
  else
    EXPECT_TRUE(seen.progress.empty());
}

class FaultSweep : public ::testing::TestWithParam<MethodCall> {};

TEST_P(FaultSweep, EachFailingCallGivesNilOrItsDocumentedResult) {
  const MethodCall &call = GetParam();
  const Observed clean = RunOnce(call, nullptr, [](Host &) {});
  if (clean.counts.empty()) GTEST_SKIP() << call.method << " is not registered";
  ASSERT_FALSE(clean.nil) << "the call without faults";

  int faults = 0;
  for (size_t i = 0; i < std::size(kOperations); ++i) {
    const char *op = kOperations[i];
    Outcome firstCall = Outcome::Full;
    for (int64_t n = 1; n <= clean.counts[i]; ++n) {
      SCOPED_TRACE(::testing::Message()
                   << op << " call " << n << " of " << clean.counts[i] << " fails");
      const Observed seen = RunOnce(
          call, nullptr, [&](Host &h) { h.failCall(op, static_cast<int>(n)); }, op);
      ExpectOutcome(call, clean, seen, seen.expected);
      if (n == 1) firstCall = seen.expected;
      ++faults;
    }
    // A host without the operation fails every call of it, and the first
    // failure decides.
    if (clean.counts[i] > 0 && std::string(op) != "LockPixels") {
      SCOPED_TRACE(::testing::Message() << "the host has no " << op);
      ExpectOutcome(call, clean, RunOnce(call, op, [](Host &) {}), firstCall);
      ++faults;
    }
  }
  std::cout << "[  swept   ] " << call.label << ": " << faults << " faults\n";
}

INSTANTIATE_TEST_SUITE_P(Methods, FaultSweep, ::testing::ValuesIn(MethodCalls()),
                         [](const ::testing::TestParamInfo<MethodCall> &p) {
                           return std::string(p.param.label);
                         });

}  // namespace
}  // namespace tinct::test
