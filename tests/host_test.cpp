// The host's own API: declarations, calls with wrong arguments, objects.
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "harness.h"
#include "platform/host/declaration.h"
#include "platform/host/testing.h"
#include "tests/support/guarded_bytes.h"

namespace tinct::test {
namespace {

// For a refused text only `text` and `valid` are read; the other fields are fillers. An empty
// `result` stands for a declaration without a closing "as" type.
struct DeclarationCase {
  const char *text;
  bool valid;
  const char *name;
  size_t params;
  const char *result;
};

TEST(Declaration, ParsesOrRefuses) {
  const DeclarationCase cases[] = {
      {"Brightness(src as Picture,Value as Integer) as Picture", true, "Brightness", 2, "Picture"},
      {"  F ( a  AS Integer ,b as Double )  ", true, "F", 2, ""},
      {"ColorFilter(src as Picture,red as Integer,green as Integer, blue as Integer) as Picture",
       true, "ColorFilter", 4, "Picture"},
      {"Nothing()", true, "Nothing", 0, ""},
      {"", false, "", 0, ""},
      {"F(a Integer)", false, "", 0, ""},
      {"F(a as)", false, "", 0, ""},
      {"F(a as Integer", false, "", 0, ""},
      {"F(a as Integer) as", false, "", 0, ""},
      {"F(a as Integer) as Picture junk", false, "", 0, ""},
      {"F(,)", false, "", 0, ""},
  };
  for (const auto &c : cases) {
    std::string error;
    auto d = host::ParseDeclaration(c.text, &error);
    // Stops at the first wrong verdict, since the checks below rely on `d` and `valid` agreeing.
    ASSERT_EQ(d.has_value(), c.valid) << c.text << ": " << error;
    if (!d) {
      EXPECT_FALSE(error.empty()) << c.text;
      continue;
    }
    EXPECT_EQ(d->name, c.name);
    EXPECT_EQ(d->params.size(), c.params) << c.text;
    EXPECT_EQ(d->result, c.result);
  }
}

class HostCallTest : public PluginTest {};

// In order: an unknown name, three arguments where four are due, a fraction for an integer, a
// point as the source, a point as the mask, and a number as the source. The final balance of 2 is
// `p` and `point`, so a refused call leaves no object or lock behind.
TEST_F(HostCallTest, RefusesUnknownMethodsAndWrongArguments) {
  Picture p = Make(4, 4, 32);
  Object point = host->newPoint(1, 2);
  EXPECT_THROW(host->callPicture("NoSuchMethod", {p}), host::Error);
  EXPECT_THROW(host->callPicture("Brightness", {p, 20, nullptr}), host::Error);
  EXPECT_THROW(host->callPicture("Brightness", {p, 20.5, nullptr, nullptr}), host::Error);
  EXPECT_THROW(host->callPicture("Brightness", {point, 20, nullptr, nullptr}), host::Error);
  EXPECT_THROW(host->callPicture("Brightness", {p, 20, point, nullptr}), host::Error);
  EXPECT_THROW(host->callPicture("Brightness", {20, 20, nullptr, nullptr}), host::Error);
  ExpectBalanced(2);
}

TEST_F(HostCallTest, MethodNamesAreCaseInsensitive) {
  Picture p = Make(2, 2, 32);
  EXPECT_TRUE(host->callPicture("bRIGHTNESS", {p, 1, nullptr, nullptr}));
}

TEST_F(HostCallTest, PicturesOfUnknownDepthsOrSizesAreNotMade) {
  for (int32_t depth : {0, 2, 4, 7, 12, 33, 64})
    EXPECT_FALSE(host->newPicture(4, 4, depth)) << depth;
  EXPECT_FALSE(host->newPicture(0, 4, 32));
  EXPECT_FALSE(host->newPicture(4, -1, 32));
  EXPECT_FALSE(host->newPicture(4, 4, 32, {.rowBytes = 15}));  // shorter than the pixels
  for (int32_t depth : {1, 8, 16, 24, 32}) {
    Picture p = host->newPicture(5, 3, depth);
    ASSERT_TRUE(p) << depth;
    EXPECT_EQ(p.depth(), depth);
    // Rows are padded to a multiple of four bytes: five 8-bit pixels need 5 bytes and cannot have
    // a row of exactly that.
    EXPECT_EQ(p.rowBytes() % 4, 0);
    EXPECT_EQ(host->stats(p), (host::PictureStats{0, 0, 1}));
  }
}

TEST_F(HostCallTest, LargerThanTheLimitIsNotMade) {
  // The old host goes before its successor is made. The new one has no plug-in loaded, which is
  // enough for making pictures.
  host.reset();
  host = std::make_unique<Host>(TestOptions({.maxPictureBytes = 1 << 20}));
  // The limit itself is allowed: 512 * 512 * 4 is exactly 1 << 20 bytes, while one more column
  // adds 2048 and is refused.
  EXPECT_TRUE(host->newPicture(512, 512, 32));
  EXPECT_FALSE(host->newPicture(513, 512, 32));
}

TEST_F(HostCallTest, ReferencesAreCounted) {
  Picture p = Make(2, 2, 32);
  {
    Picture copy = p;
    EXPECT_EQ(host->references(p), 2);
  }
  EXPECT_EQ(host->references(p), 1);
  EXPECT_EQ(host->liveObjects(), 1u);
  // Assigning an empty picture gives up the last reference, and the object goes at once.
  p = Picture();
  EXPECT_EQ(host->liveObjects(), 0u);
}

// Every layout keeps a colour where the depth can hold it.
TEST_F(HostCallTest, PixelLayoutsStoreWhatTheyCan) {
  const Rgb c{200, 100, 8};
  struct {
    int32_t depth;
    // At 16 bits each channel keeps five bits: 200 becomes 25 of 31 and reads back as 206, 100
    // becomes 12 and reads back as 99. The 8-bit picture holds one grey, and the 1-bit one can
    // only say black.
    Rgb expect;
  } cases[] = {{32, c}, {24, c}, {16, {206, 99, 8}}, {8, {119, 119, 119}}, {1, {0, 0, 0}}};
  for (auto &k : cases) {
    Picture p = host->newPicture(9, 2, k.depth);
    // Pixel 8 is the first beyond a full byte of 1-bit pixels, so a slip in the bit arithmetic
    // would show in it or in pixel 7. The untouched neighbour reads white at 1 bit because there a
    // zero bit is white.
    p.setRgb(8, 1, c);
    EXPECT_EQ(p.rgb(8, 1), k.expect) << k.depth;
    EXPECT_EQ(p.rgb(7, 1), (k.depth == 1 ? Rgb{255, 255, 255} : Rgb{})) << k.depth;
  }
  // 24-bit rows start with an unused byte; pixel 0's channels are bytes 1..3.
  Picture p = host->newPicture(2, 1, 24);
  p.setRgb(0, 0, {1, 2, 3});
  EXPECT_EQ(p.row(0)[0], 0);
  EXPECT_EQ(p.row(0)[1], 1);
  EXPECT_EQ(p.row(0)[3], 3);
}

// A 24-bit row of 3 x width bytes: its last pixel's blue byte is the next
// row's lead byte, and the last row's lies past the buffer, where a guard
// page makes any touch fault. The host reads that byte as 0 and never writes
// it; every other byte is where the layout puts it.
TEST_F(HostCallTest, TightRowsShareTheirLastColourByte) {
  const int32_t w = 5, h = 3;
  EXPECT_FALSE(host->newPicture(w, h, 24, {.rowBytes = 3 * w - 1}));
  EXPECT_FALSE(host->newPicture(w, h, 32, {.rowBytes = 4 * w - 1}));
  Picture p = host->newPicture(w, h, 24, {3 * w, kTinctPlaceGuardAfter});
  ASSERT_TRUE(p);
  ASSERT_EQ(p.rowBytes(), 3 * w);
  p.fill([](int32_t x, int32_t y) { return Rgb{uint8_t(10 * y + x), uint8_t(100 + x), 200}; });
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const uint8_t blue = x == w - 1 && y == h - 1 ? 0 : 200;
      EXPECT_EQ(p.rgb(x, y), (Rgb{uint8_t(10 * y + x), uint8_t(100 + x), blue})) << x << "," << y;
    }
  p.setRgb(w - 1, 0, {1, 2, 3});
  EXPECT_EQ(p.row(1)[0], 3);
  EXPECT_EQ(p.row(h - 1)[3 * w - 1], 100 + w - 1) << "the last byte in the buffer";
  p.setRgb(w - 1, h - 1, {7, 8, 9});
  EXPECT_EQ(p.rgb(w - 1, h - 1), (Rgb{7, 8, 0}));

  // Drawn into from every depth and out of into the colour depths, without a
  // touch past the buffer.
  for (int32_t depth : {1, 8, 16, 24, 32}) {
    SCOPED_TRACE(depth);
    Picture other = host->newPicture(w, h, depth, {0, kTinctPlaceGuardAfter});
    other.fill([](int32_t x, int32_t y) { return Rgb{uint8_t(x * 50), uint8_t(y * 90), 255}; });
    host::DrawPicture(other, p, 0, 0, w, h);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        Rgb want = other.rgb(x, y);
        if (x == w - 1 && y == h - 1) want.b = 0;
        EXPECT_EQ(p.rgb(x, y), want) << x << "," << y;
      }
    if (depth < 24) continue;
    other.fill([](int32_t, int32_t) { return Rgb{}; });
    host::DrawPicture(p, other, 0, 0, w, h);
    EXPECT_TRUE(SameColours(p, other));
  }
}

// RGBA bytes seen from one byte before their start are 32-bit host pixels
// [no colour, R, G, B]: a picture over them needs no conversion, and a
// result lent the same layout keeps the bytes no effect writes, here the
// alpha that each pixel's byte 0 is.
TEST_F(HostCallTest, PicturesOverTheCallersMemory) {
  const int32_t w = 7, h = 3;
  std::vector<uint8_t> rgba(1 + 4 * w * h), out(1 + 4 * w * h, 0xEE);
  for (size_t i = 1; i < rgba.size(); ++i) rgba[i] = static_cast<uint8_t>(i * 37);
  const std::vector<uint8_t> before = rgba;
  EXPECT_FALSE(host->newPicture(w, h, 32, {.pixels = rgba.data()})) << "a row length is required";
  {
    Picture src = host->newPicture(w, h, 32, {.rowBytes = 4 * w, .pixels = rgba.data()});
    ASSERT_TRUE(src);
    EXPECT_EQ(src.row(1), rgba.data() + 4 * w);
    EXPECT_EQ(src.rgb(2, 1),
              (Rgb{rgba[4 * (w + 2) + 1], rgba[4 * (w + 2) + 2], rgba[4 * (w + 2) + 3]}));

    // Lent for another size, the memory is not taken; for the result's, it is.
    host->lendNewPicture({out.data(), w + 1, h, 32, 4 * (w + 1)});
    Picture elsewhere = host->callPicture("InvertPicture", {src, nullptr, nullptr});
    ASSERT_TRUE(elsewhere);
    EXPECT_NE(elsewhere.row(0), out.data());
    host->lendNewPicture({out.data(), w, h, 32, 4 * w});
    Picture inverted = host->callPicture("InvertPicture", {src, nullptr, nullptr});
    ASSERT_TRUE(inverted);
    EXPECT_EQ(inverted.row(0), out.data());
    for (size_t i = 1; i < out.size(); ++i)
      EXPECT_EQ(out[i], i % 4 == 0 ? 0xEE : static_cast<uint8_t>(~rgba[i])) << i;
    // Taken once: the next result is the host's own again.
    Picture again = host->callPicture("InvertPicture", {src, nullptr, nullptr});
    EXPECT_NE(again.row(0), out.data());
    // Another thread's call of the same size does not take it either; the
    // thread that armed it still does.
    host->lendNewPicture({out.data(), w, h, 32, 4 * w});
    Picture other;
    std::thread([&] {
      other = host->callPicture("InvertPicture", {src, nullptr, nullptr});
    }).join();
    ASSERT_TRUE(other);
    EXPECT_NE(other.row(0), out.data());
    EXPECT_EQ(host->callPicture("InvertPicture", {src, nullptr, nullptr}).row(0), out.data());
  }
  EXPECT_EQ(rgba, before) << "the source is only read, and not freed with its picture";
}

// Threads that lend at once each get their own result over their own
// memory: one thread's lending neither replaces nor serves another's.
TEST_F(HostCallTest, ThreadsLendAtOnce) {
  const int32_t w = 64, h = 4;
  Picture src = host->newPicture(w, h, 32);
  ASSERT_TRUE(src);
  constexpr int kThreads = 4, kCalls = 200;
  std::vector<std::vector<uint8_t>> out(kThreads, std::vector<uint8_t>(4 * w * h));
  std::vector<int> over(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kCalls; ++i) {
        host->lendNewPicture({out[t].data(), w, h, 32, 4 * w});
        Picture result = host->callPicture("InvertPicture", {src, nullptr, nullptr});
        over[t] += result && result.row(0) == out[t].data();
      }
    });
  for (std::thread &t : threads) t.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(over[t], kCalls) << "thread " << t;
}

// RGB bytes seen from one byte before their start are a 24-bit picture
// with rows 3 x width apart, and so is a result lent the same way. Neither
// lead byte before the bytes is touched, by the host or by any method that
// gives each pixel a colour of its own (each lies on an inaccessible page),
// nor the last blue byte of the result, which lies past its buffer: every
// other pixel is the method's, as on a picture of the host's own.
TEST_F(HostCallTest, RgbBytesFromTheByteBeforeThem) {
  struct Call {
    const char *method;
    std::vector<Value> args;  // after the source
  };
  const Call calls[] = {{"InvertPicture", {nullptr, nullptr}},
                        {"Sepia", {int32_t{30}, nullptr, nullptr}},
                        {"GrayScale", {int32_t{0}, nullptr, nullptr}},
                        {"GrayScale", {int32_t{2}, nullptr, nullptr}},
                        {"Brightness", {int32_t{-40}, nullptr, nullptr}},
                        {"ColorFilter", {int32_t{20}, int32_t{-30}, int32_t{5}, nullptr, nullptr}}};
  for (const auto &[w, h] : {std::pair{1, 1}, {5, 2}, {150, 3}, {400, 1}}) {
    const size_t bytes = 3 * static_cast<size_t>(w) * static_cast<size_t>(h);
    LeadGuarded rgb(bytes + 1), out(bytes + 1);
    for (size_t i = 1; i <= bytes; ++i) rgb.data()[i] = static_cast<uint8_t>(i * 37 + i / 7);
    Picture src = host->newPicture(w, h, 24, {.rowBytes = 3 * w, .pixels = rgb.data()});
    Picture own = host->newPicture(w, h, 24);
    ASSERT_TRUE(src && own);
    for (int32_t y = 0; y < h; ++y)
      std::memcpy(own.row(y) + 1, rgb.data() + 1 + 3 * static_cast<size_t>(y * w), 3 * w);
    for (const Call &c : calls) {
      SCOPED_TRACE(std::string(c.method) + " on " + std::to_string(w) + " x " + std::to_string(h));
      constexpr uint8_t kUntouched = 0xA5;
      out.data()[bytes] = kUntouched;
      std::vector<Value> args = {src}, ownArgs = {own};
      args.insert(args.end(), c.args.begin(), c.args.end());
      ownArgs.insert(ownArgs.end(), c.args.begin(), c.args.end());
      host->lendNewPicture({out.data(), w, h, 24, 3 * w});
      Picture result = host->callPicture(c.method, args);
      Picture expected = host->callPicture(c.method, ownArgs);
      ASSERT_TRUE(result && expected);
      ASSERT_EQ(result.row(0), out.data());
      for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w - (y == h - 1 ? 1 : 0); ++x)
          ASSERT_EQ(result.rgb(x, y), expected.rgb(x, y)) << x << "," << y;
      EXPECT_EQ(out.data()[bytes], kUntouched) << "the last blue byte lies past the buffer";
    }
  }
}

// The rows of pictures made with no length given, to the host's rule.
TEST(HostRows, FollowTheRowLengthOption) {
  struct {
    host::RowLength rule;
    int32_t extra, bytes24, bytes32, bytes8;
  } cases[] = {{host::RowLength::Words, 0, 20, 24, 8},   {host::RowLength::Words, 3, 23, 27, 11},
               {host::RowLength::Minimal, 0, 19, 24, 6}, {host::RowLength::Minimal, 2, 21, 26, 8},
               {host::RowLength::Tight, 0, 18, 24, 6},   {host::RowLength::Tight, 1, 19, 25, 7}};
  for (const auto &c : cases) {
    Host host(TestOptions({.extraRowBytes = c.extra, .rowLength = c.rule}));
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.rule) << " + " << c.extra);
    EXPECT_EQ(host.newPicture(6, 2, 24).rowBytes(), c.bytes24);
    EXPECT_EQ(host.newPicture(6, 2, 32).rowBytes(), c.bytes32);
    EXPECT_EQ(host.newPicture(6, 2, 8).rowBytes(), c.bytes8);
    EXPECT_EQ(host.newPicture(6, 2, 24, {.rowBytes = 21}).rowBytes(), 21) << "asked for";
  }
}

}  // namespace
}  // namespace tinct::test

namespace tinct::test {
namespace {

// Brightness with a mask locks, in order, the source, the output and the mask.
TEST_F(HostCallTest, FailsTheNthCallAndNamesItsPicture) {
  Picture src = Make(3, 3, 32), mask = host->newPicture(3, 3, 32);
  // The third lock is the mask's. Losing it does not cost the caller the result: a picture still
  // comes back.
  host->failCall("LockPixels", 3);
  EXPECT_TRUE(host->callPicture("Brightness", {src, 1, mask, nullptr}));
  EXPECT_EQ(host->lastFailedPicture(), mask.picture());
  EXPECT_EQ(host->callCount("LockPixels"), 3);

  // The 1 counts from here, not from the start of the test: the first call already locked three
  // descriptions, and the next one, the source's, is what fails.
  host->failCall("lockPictureDescription", 1);
  EXPECT_FALSE(host->callPicture("Brightness", {src, 1, mask, nullptr}));
  EXPECT_EQ(host->lastFailedPicture(), src.picture());
  EXPECT_EQ(host->callCount("lockPictureDescription"), 3 + 1);
  // Only the first Brightness call got as far as making an output. The two pictures made by the
  // test itself are not in this count.
  EXPECT_EQ(host->callCount("newPicture"), 1);

  EXPECT_TRUE(host->callPicture("Brightness", {src, 1, mask, nullptr})) << "one call only";
  // An unlock cannot be told to fail; asking for it is an error in the test.
  EXPECT_THROW(host->failCall("unlockPictureDescription"), host::Error);
  // The outputs were temporaries and are gone, leaving `src` and `mask`.
  ExpectBalanced(2);
}

}  // namespace
}  // namespace tinct::test
