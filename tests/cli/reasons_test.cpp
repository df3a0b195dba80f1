// The reasons given for a nil result, from what a call passed, against the
// nine declarations and a method the notes do not know.
#include <gtest/gtest.h>

#include "calls/reasons.h"
#include "cli_fixture.h"

namespace tinct::test {
namespace {

using Arg = calls::ArgumentDescription;

Arg Picture(int depth) { return {.kind = Arg::Picture, .depth = depth}; }
Arg Integer(int64_t v) { return {.kind = Arg::Integer, .integer = v}; }
Arg Real(double v) { return {.kind = Arg::Double, .real = v}; }
const Arg kNil{};
const Arg kObject{.kind = Arg::Object};

TEST(NoPictureReason, FromTheRulesOfTheMethodNotes) {
  std::vector<std::string> declarations = kNineDeclarations;
  declarations.push_back("Swirl(src as Picture,angle as Integer) as Picture");
  const std::vector<host::Method> methods = Declared(declarations);
  auto find = [&](std::string_view name) -> const host::Method & {
    for (const host::Method &m : methods)
      if (m.name == name) return m;
    throw std::logic_error("no method");
  };
  struct Case {
    const char *method;
    std::vector<Arg> args;
    const char *reason;
  } cases[] = {
      // Each range at both ends, inside and outside.
      {"Brightness", {Picture(32), Integer(255), kNil, kObject}, ""},
      {"Brightness",
       {Picture(32), Integer(-256), kNil, kObject},
       "Value -256 is outside -255 to 255"},
      {"Contrast", {Picture(24), Integer(-100), kNil, kObject}, ""},
      {"Contrast", {Picture(24), Integer(101), kNil, kObject}, "Value 101 is outside -100 to 100"},
      {"Sepia", {Picture(32), Integer(9), kNil, kObject}, "value 9 is outside 10 to 55"},
      {"Sepia", {Picture(32), Integer(55), kNil, kObject}, ""},
      {"ColorFilter",
       {Picture(32), Integer(0), Integer(256), Integer(-300), kNil, kObject},
       "green 256 is outside -255 to 255; blue -300 is outside -255 to 255"},
      {"GrayScale", {Picture(32), Integer(-7), kNil, kObject}, ""},
      // Omitted pictures, depths, and pictures of two depths.
      {"GrayScale", {kNil, Integer(0), kNil, kObject}, "src is not given"},
      {"GrayScale",
       {Picture(8), Integer(0), kNil, kObject},
       "src is 8-bit and GrayScale takes only 32-bit or 24-bit pictures"},
      {"Brightness",
       {Picture(32), Integer(0), Picture(8), kObject},
       ""},  // a mask is not applied, not refused
      {"InvertPicture", {Picture(1), kNil, kObject}, ""},
      {"InvertPicture",
       {Picture(16), kNil, kObject},
       "p is 16-bit and InvertPicture takes only 32-bit, 24-bit or one-bit pictures"},
      {"Blend",
       {Picture(32), kNil, Real(0.5), kNil, kNil, kNil, kObject},
       "fillPicture is not given"},
      {"Blend", {Picture(24), Picture(24), Real(9), kNil, kNil, kNil, kObject}, ""},
      {"Blend",
       {Picture(32), Picture(24), Real(1), kNil, kNil, kNil, kObject},
       "fillPicture is 24-bit and src 32-bit: Blend takes two pictures of one depth"},
      {"Blend",
       {Picture(16), Picture(32), Real(1), kNil, kNil, kNil, kObject},
       "src is 16-bit and Blend takes only 32-bit or 24-bit pictures"},
      {"Blend",
       {kNil, kNil, Real(1), kNil, kNil, kNil, kObject},
       "src is not given; fillPicture is not given"},
      // The values first, as the methods test them.
      {"Sepia",
       {kNil, Integer(60), kNil, kObject},
       "value 60 is outside 10 to 55; source is not given"},
      {"EnsurePictureBits", {Picture(32), Integer(16)}, ""},
      {"EnsurePictureBits", {Picture(32), Integer(2)}, "depth 2 is not one of 1, 8, 16, 24 or 32"},
      {"EnsurePictureCompatible", {kNil}, "src is not given"},
      {"EnsurePictureCompatible", {Picture(16)}, ""},
      // Nothing known about the method: no reason.
      {"Swirl", {kNil, Integer(99999)}, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.method) + ": " + c.reason);
    EXPECT_EQ(calls::NoPictureReason(find(c.method), c.args), c.reason);
  }
  // The caller's names replace the declared ones.
  std::vector<Arg> args = {Picture(8), Integer(300), kNil, kObject};
  args[0].name = "the picture";
  args[1].name = "--value";
  EXPECT_EQ(
      calls::NoPictureReason(find("Brightness"), args),
      "--value 300 is outside -255 to 255; the picture is 8-bit and Brightness takes only 32-bit or 24-bit pictures");
  // Fewer arguments than parameters: only those given are judged.
  EXPECT_EQ(calls::NoPictureReason(find("Brightness"), {Picture(32)}), "");
}

}  // namespace
}  // namespace tinct::test
