// The host's own API: declarations, calls with wrong arguments, objects.
#include "harness.h"
#include "platform/host/declaration.h"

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
