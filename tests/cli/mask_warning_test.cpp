// Which masks the command refuses before a call (or, with --mask-mismatch
// keep, warns about), from the nine declarations and pictures of given
// sizes, depths and orientations not turned by.
#include "cli/call_messages.h"
#include "cli_fixture.h"

namespace tinct::test {
namespace {

using MaskWarningTest = CliTest;

// Hands parsed command lines and picture shapes from a table straight to cli::CheckMasks, so the
// rules are tested without making pictures of each size and depth. For each case the test finds
// the mask parameter and the picture it serves through the parsed signature, gives those two the
// shapes of the case and other pictures a stand-by shape, and runs the check once refusing and
// once keeping. Both verdicts must be empty, or hold one message each that differs only in the
// hint about --mask-mismatch.
struct Shape {
  int32_t w, h, depth;
  int orientation = 1;
};

TEST_F(MaskWarningTest, OnlyMasksTheMethodWillNotApply) {
  std::vector<std::string> declarations = kNineDeclarations;
  // Swirl declares a mask as the others do, so its size can be checked, but the command has no
  // depths on record for it: an 8-bit mask of 10x8 passes over a 32-bit picture, one of 10x7 does
  // not.
  declarations.push_back("Swirl(src as Picture,angle as Double,mask as Picture) as Picture");
  const std::vector<host::Method> methods = Declared(declarations);
  struct Case {
    std::vector<std::string> args;  // after the method's main picture
    // The served picture is the one the mask is measured against: the main picture for Brightness,
    // --fillpicture for Blend. The fourth number, where given, is the EXIF orientation, and sizes
    // are as stored.
    Shape served, mask;
    // With --size the mask has to cover only the chosen part of the 6x4 fill picture: a 3x2 mask
    // is enough for 3,2 but not for 4,2, nor for -1,2, which means 6x2.
    const char *warning;      // part of the one warning, or empty for none
    // Used where advice to turn the pictures would not help. A 5x8 mask over 8x6 with orientation
    // 6 is still too narrow for the upright 6x8; with both turned, an 8x6 mask meets a 6x8 picture
    // and is two rows short.
    const char *absent = "";  // not part of it
  } cases[] = {
      {{"Brightness", "--value", "1", "--mask", "m"}, {10, 8, 32}, {10, 8, 32}, ""},
      {{"Brightness", "--value", "1", "--mask", "m"}, {10, 8, 24}, {12, 9, 24}, ""},
      {{"Brightness", "--value", "1", "--mask", "m"},
       {10, 8, 32},
       {9, 8, 32},
       "--mask (9x8) is smaller than the picture (10x8)"},
      {{"Brightness", "--value", "1", "--mask", "m"}, {10, 8, 32}, {10, 7, 32}, "is smaller"},
      {{"Brightness", "--value", "1", "--mask", "m"},
       {10, 8, 32},
       {10, 8, 8},
       "loaded at 8 bits and Brightness applies only 24-bit or 32-bit masks"},
      {{"Sepia", "--value", "30", "--mask", "m"},
       {10, 8, 32},
       {10, 8, 1},
       "Sepia applies only 24-bit or 32-bit"},
      {{"Sepia", "--value", "30", "--mask", "m"},
       {10, 8, 32},
       {3, 8, 32},
       "smaller than the picture (10x8)"},
      {{"InvertPicture", "--mask", "m"}, {10, 8, 32}, {10, 8, 1}, ""},
      {{"InvertPicture", "--mask", "m"}, {10, 8, 24}, {10, 8, 32}, "applies only one-bit masks"},
      {{"InvertPicture", "--mask", "m"},
       {10, 8, 24},
       {9, 8, 1},
       "--mask (9x8) is smaller than the picture (10x8)"},
      {{"Blend", "--opacity", "1", "--fillpicture", "f", "--fillmask", "m"},
       {6, 4, 32},
       {6, 4, 8},
       "--fillmask is loaded at 8 bits and Blend"},
      {{"Brightness", "--value", "1", "--mask", "m"},
       {10, 8, 32},
       {10, 8, 1},
       "--mask is loaded at one bit and"},
      {{"InvertPicture", "--mask", "m"},
       {10, 8, 1},
       {10, 8, 1},
       "InvertPicture ignores --mask on a one-bit picture"},
      {{"Blend", "--opacity", "1", "--fillpicture", "f", "--fillmask", "m"},
       {6, 4, 32},
       {6, 4, 32},
       ""},
      {{"Blend", "--opacity", "1", "--fillpicture", "f", "--fillmask", "m"},
       {6, 4, 32},
       {6, 4, 1},
       ""},
      {{"Blend", "--opacity", "1", "--fillpicture", "f", "--fillmask", "m"},
       {6, 4, 32},
       {6, 4, 24},
       "applies only 32-bit or one-bit masks"},
      {{"Blend", "--opacity", "1", "--fillpicture", "f", "--fillmask", "m"},
       {6, 4, 32},
       {5, 4, 32},
       "smaller than --fillpicture (6x4)"},
      {{"Blend", "--opacity", "1", "--fillpicture", "f", "--fillmask", "m", "--size", "3,2"},
       {6, 4, 32},
       {3, 2, 32},
       ""},
      {{"Blend", "--opacity", "1", "--fillpicture", "f", "--fillmask", "m", "--size", "4,2"},
       {6, 4, 32},
       {3, 2, 32},
       "smaller than the 4x2 part of --fillpicture"},
      // A size beyond the fill picture, or negative, means all of it.
      {{"Blend", "--opacity", "1", "--fillpicture", "f", "--fillmask", "m", "--size", "-1,2"},
       {6, 4, 32},
       {3, 2, 32},
       "6x2 part"},
      {{"Blend", "--opacity", "1", "--fillpicture", "f", "--fillmask", "m", "--size", "9,9"},
       {6, 4, 32},
       {6, 4, 32},
       ""},
      // A method the command knows nothing about: sizes only.
      {{"Swirl", "--angle", "1", "--mask", "m"}, {10, 8, 32}, {10, 8, 8}, ""},
      {{"Swirl", "--angle", "1", "--mask", "m"}, {10, 8, 32}, {10, 7, 8}, "is smaller"},
      // A mask made for the picture as shown, over the picture as stored;
      // and a mask stored turned over an upright picture.
      {{"Brightness", "--value", "1", "--mask", "m"},
       {8, 6, 32, 6},
       {6, 8, 32},
       "--mask (6x8) is smaller than the picture (8x6): Brightness will not apply it; the "
       "picture is stored turned (EXIF orientation 6), and --auto-orient turns every picture "
       "upright first"},
      {{"Brightness", "--value", "1", "--mask", "m"},
       {8, 6, 32},
       {6, 8, 32, 8},
       "; --mask is stored turned (EXIF orientation 8)"},
      // Turned, it would still be too small; turned both, no different.
      {{"Brightness", "--value", "1", "--mask", "m"},
       {8, 6, 32, 6},
       {5, 8, 32},
       "is smaller than the picture (8x6): Brightness will not apply it",
       "stored turned"},
      {{"Brightness", "--value", "1", "--mask", "m"},
       {8, 6, 32, 5},
       {6, 8, 32, 7},
       "will not apply it",
       "stored turned"},
      // Orientations that keep the sides, or none at all.
      {{"Brightness", "--value", "1", "--mask", "m"},
       {8, 6, 32, 3},
       {6, 8, 32},
       "will not apply it",
       "stored turned"},
      {{"Brightness", "--value", "1", "--mask", "m"},
       {8, 6, 32, 9},
       {6, 8, 32},
       "will not apply it",
       "stored turned"},
  };
  for (Case &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    // The main picture goes right after the method's name, giving Brightness main --value 1 and so
    // on.
    c.args.insert(c.args.begin() + 1, "main");
    c.args.insert(c.args.end(), {"-o", "o.png"});
    const cli::Call call = *cli::Parse(c.args, methods).call;
    const cli::Signature &s = call.signature;
    int mask = -1;
    // A parameter that masks another holds that one's index in serves; a negative value marks the
    // rest. In Swirl(src, angle, mask) the mask is index 2 and serves index 0.
    for (size_t i = 0; i < s.params.size(); ++i)
      if (s.params[i].serves >= 0) mask = static_cast<int>(i);
    // Stops here if no mask was found, since -1 cast to size_t would index far outside params
    // below.
    ASSERT_GE(mask, 0);
    const int served = s.params[static_cast<size_t>(mask)].serves;
    // Runs parallel to s.params, so entries for numbers keep their defaults and the indexes still
    // match.
    std::vector<calls::Shape> pictures(s.params.size());
    for (size_t i = 0; i < s.params.size(); ++i) {
      if (call.args[i].kind != cli::Argument::Picture) continue;
      const int k = static_cast<int>(i);
      // In the Blend cases the main picture gets 10x8 while the fill picture is 6x4. A check that
      // measured the fill mask against the wrong picture would then complain about a 6x4 mask that
      // has to pass.
      const Shape shape = k == mask     ? c.mask
                          : k == served ? c.served
                                        : Shape{10, 8, c.served.depth};
      pictures[i] = {shape.w, shape.h, shape.depth, shape.orientation};
    }
    // Refused by default; said and let through with --mask-mismatch keep.
    const calls::MaskVerdict refused = cli::CheckMasks(s, call.args, pictures, false);
    const calls::MaskVerdict kept = cli::CheckMasks(s, call.args, pictures, true);
    EXPECT_TRUE(refused.warnings.empty());
    EXPECT_TRUE(kept.errors.empty());
    if (*c.warning == '\0') {
      // front() is reached only when the expectation fails, that is, when the list has an element.
      EXPECT_TRUE(refused.errors.empty()) << refused.errors.front();
      EXPECT_TRUE(kept.warnings.empty()) << kept.warnings.front();
    } else {
      ASSERT_EQ(kept.warnings.size(), 1u);
      ASSERT_EQ(refused.errors.size(), 1u);
      EXPECT_NE(kept.warnings[0].find(c.warning), std::string::npos) << kept.warnings[0];
      // An empty string is found in every text, at position 0, so without this test each case that
      // sets no absent text would fail.
      if (*c.absent) {
        EXPECT_EQ(kept.warnings[0].find(c.absent), std::string::npos) << kept.warnings[0];
      }
      // Comparing the whole text ties the error to the warning, so the search for c.warning above
      // covers both.
      EXPECT_EQ(refused.errors[0],
                kept.warnings[0] + " (--mask-mismatch keep writes what it returns)");
    }
  }
}

}  // namespace
}  // namespace tinct::test
