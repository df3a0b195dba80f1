// Every registered method run by the command equals the host called
// directly; list, help and demo follow what the plug-in registered.
#include "cli/demo/demo_calls.h"
#include "cli/demo/drawing.h"
#include "cli_fixture.h"

namespace tinct::test {
namespace {

using MethodResultTest = CliTest;

// A command line for `method` on the given main input: the words of the
// demo's call, with the demo's pictures replaced by ones made here, or a
// number for each Integer and Double.
std::vector<std::string> ArgsFor(const host::Method &m, const std::string &input,
                                 const std::map<std::string, std::string> &files) {
  std::vector<std::string> args = {m.name, input};
  std::vector<std::string> words =
      cli::demo::DemoWords(cli::demo::DemoArguments(m),
                           [&](std::string_view name) { return files.at(std::string(name)); });
  args.insert(args.end(), words.begin(), words.end());
  return args;
}

TEST_F(MethodResultTest, EveryMethodAsTheHostCallsIt) {
  const std::string input = Save("in.png", Patterned(45, 33));
  const std::map<std::string, std::string> files = {
      {"mask.png", Save("mask.png", Patterned(47, 35))},
      {"mask-1bit.png", Save("mask1.png", Patterned(45, 33, 1))},
      {"fill.png", Save("fill.png", Patterned(20, 12))},
      {"fill-mask.png", Save("fillmask.png", Patterned(20, 12))},
  };
  ASSERT_FALSE(host->methods().empty());
  // Each format the command writes; all but JPEG keep every byte.
  const std::vector<std::vector<std::string>> outputs = {
      {"out.png"}, {"out.tif"}, {"out.webp", "--lossless"}, {"out.jpg", "--quality", "98"}};
  for (const host::Method &m : host->methods())
    // At 24 bits Blend's fill mask is one it does not apply: its own result
    // is asked for, to compare with the host's.
    for (const std::vector<std::string> &depth :
         {std::vector<std::string>{}, {"--bits", "24", "--mask-mismatch", "keep"}})
      for (const std::vector<std::string> &output : outputs) {
        std::vector<std::string> args = ArgsFor(m, input, files);
        args.insert(args.end(), depth.begin(), depth.end());
        args.insert(args.end(), output.begin() + 1, output.end());
        args.insert(args.end(), {"-o", Path(output[0])});
        SCOPED_TRACE(testing::PrintToString(args));
        std::filesystem::remove(Path(output[0]));
        const Ran ran = Tinct(args);
        const std::optional<image::Image> expected =
            Expected(*cli::Parse(args, host->methods()).call, input);
        if (!expected) {
          EXPECT_EQ(ran.code, 1) << ran.err;
          EXPECT_FALSE(Exists(output[0]));
          continue;
        }
        ASSERT_EQ(ran.code, 0) << ran.err;
        EXPECT_EQ(ran.out, "");
        const image::Image out = image::Read(Path(output[0]));
        EXPECT_TRUE(out.alpha.empty());
        if (output[0] != "out.jpg") {
          EXPECT_TRUE(SamePixels(out, *expected));
          continue;
        }
        // JPEG: what libjpeg makes of the expected picture at the same quality.
        image::Write(Path("expected.jpg"), *expected, image::Format::Jpeg, {.jpegQuality = 98});
        EXPECT_TRUE(SamePixels(out, image::Read(Path("expected.jpg"))));
      }
}

TEST_F(MethodResultTest, PngCompressionTradesTimeForSizeNotPixels) {
  // Smooth areas, as in photographs: pixel-level noise would favour the fast default's filter.
  const std::string input = Save("in.png", cli::demo::DemoPicture());
  std::vector<uint8_t> fast, small;
  for (const char *level : {"", "9"}) {
    std::vector<std::string> args = {"InvertPicture", input, "-o", Path("out.png")};
    if (*level) args.insert(args.end(), {"--png-compression", level});
    const Ran ran = Tinct(args);
    ASSERT_EQ(ran.code, 0) << ran.err;
    EXPECT_TRUE(SamePixels(image::Read(Path("out.png")),
                           *Expected(*cli::Parse(args, host->methods()).call, input)));
    const std::string bytes = Bytes("out.png");
    (*level ? small : fast).assign(bytes.begin(), bytes.end());
  }
  EXPECT_LT(small.size(), fast.size());
}

TEST_F(MethodResultTest, SixteenBitInputIsReducedWithANote) {
  // 3 x 2 RGB, 16 bits a channel: each sample's high byte differs from its low byte.
  std::string rows;
  // A row is a zero filter byte followed by nine samples, three pixels of three channels, high
  // byte first. For y = 1 and i = 2 the bytes are 140 and 253. The last sample of that row
  // computes 260, which wraps to 4 and still differs from its low byte 247.
  for (int y = 0; y < 2; ++y) {
    rows += '\0';
    for (int i = 0; i < 9; ++i)
      rows += {static_cast<char>(20 * i + 100 * y), static_cast<char>(0xFF - i)};
  }
  SaveBytes("deep.png", RawPng(3, 2, 16, 2, rows));
  const std::vector<std::string> args = {"Brightness", Path("deep.png"), "--value", "7",
                                         "-o",         Path("out.png")};
  const Ran ran = Tinct(args);
  ASSERT_EQ(ran.code, 0) << ran.err;
  // Compares the whole of standard error, so a second note or any warning would fail the test too.
  EXPECT_EQ(ran.err, "tinct: note: " + Path("deep.png") + ": 16-bit channels reduced to 8 bits\n");
  EXPECT_TRUE(SamePixels(image::Read(Path("out.png")),
                         *Expected(*cli::Parse(args, host->methods()).call, Path("deep.png"))));

  // Only --quiet is added, so the missing note can be put down to that option alone.
  std::vector<std::string> quiet = args;
  quiet.push_back("--quiet");
  const Ran silent = Tinct(quiet);
  EXPECT_EQ(silent.code, 0);
  EXPECT_EQ(silent.err, "");
}

// What the help says of a colour effect's mask is what its bytes are: under
// black the effect, under white each source byte one lower.
TEST_F(MethodResultTest, TheHelpSaysWhatAMaskGives) {
  const image::Image photo = Patterned(64, 8);
  image::Image mask = Patterned(64, 8);
  for (size_t i = 0; i < mask.pixels.size(); ++i)
    mask.pixels[i] = i / 3 % 64 < 32 ? 0 : 255;  // left black, right white
  const Ran ran = Tinct({"Brightness", Save("in.png", photo), "--value", "80", "--mask",
                         Save("mask.png", mask), "-o", Path("out.png")});
  ASSERT_EQ(ran.code, 0) << ran.err;
  const image::Image out = image::Read(Path("out.png"));
  ASSERT_EQ(out.pixels.size(), photo.pixels.size());
  for (size_t i = 0; i < out.pixels.size(); ++i) {
    const int s = photo.pixels[i];
    const int expected = mask.pixels[i] == 0 ? std::min(s + 80, 255) : std::max(s - 1, 0);
    ASSERT_EQ(out.pixels[i], expected) << "byte " << i << " of source " << s;
  }
  const Ran help = Tinct({"help", "Brightness"});
  std::string words;  // the help's lines joined
  for (char c : help.out) words += c == '\n' ? ' ' : c;
  words.erase(
      std::unique(words.begin(), words.end(), [](char a, char b) { return a == ' ' && b == ' '; }),
      words.end());
  EXPECT_NE(words.find("a black pixel gives the full effect"), std::string::npos) << help.out;
  EXPECT_NE(words.find("white gives the source one lower (s - 1 for s >= 1), not the source "
                       "itself"),
            std::string::npos)
      << help.out;
}

TEST_F(MethodResultTest, ListAndHelpFollowTheRegistrations) {
  for (double version : {6.0, 5.2, 3.9}) {
    SCOPED_TRACE(version);
    // Destroys the old host before the new one is built. With the assignment alone, make_unique
    // would construct the new host while the old one still existed.
    host.reset();
    host = std::make_unique<host::Host>(host::Options{.version = version});
    host->load(TINCT_PLUGIN_PATH);
    std::string declarations;
    for (const host::Method &m : host->methods()) declarations += m.declaration + "\n";
    // std::to_string writes 5.2 as 5.200000, so the command also has to accept trailing zeros in
    // the version.
    const Ran list = Tinct({"list", "--host-version", std::to_string(version)});
    EXPECT_EQ(list.code, 0);
    // An exact match covers the order of the methods as well as their text. At 3.9 both sides are
    // empty and the loop below does not run.
    EXPECT_EQ(list.out, declarations);
    for (const host::Method &m : host->methods()) {
      const Ran help = Tinct({"help", m.name, "--host-version", std::to_string(version)});
      EXPECT_EQ(help.code, 0);
      EXPECT_EQ(help.out.rfind(m.declaration + "\n", 0), 0u) << help.out;
      for (const host::Param &p : m.params)
        EXPECT_NE(help.out.find(p.name), std::string::npos) << p.name;
    }
  }
  // At 3.9 the plug-in registers nothing, so no method can be called.
  const Ran none =
      Tinct({"Brightness", "in.png", "--value", "1", "-o", "o.png", "--host-version", "3.9"});
  // No in.png was saved in this test, yet the error must be about the method: an unknown method is
  // a usage error with exit code 2, not a file error.
  EXPECT_EQ(none.code, 2);
  EXPECT_EQ(none.err.rfind("tinct: no method Brightness is registered", 0), 0u) << none.err;
}

TEST_F(MethodResultTest, DemoWritesEveryResultAndASheet) {
  const Ran ran = Tinct({"demo", Path("demo"), "--quiet"});
  ASSERT_EQ(ran.code, 0) << ran.err;
  EXPECT_EQ(ran.err, "");
  const image::Image source = image::Read(Path("demo/source.png"));
  EXPECT_GE(source.width, 1024);
  EXPECT_GE(source.height, 768);
  for (const host::Method &m : host->methods()) {
    std::string name = m.name;
    // The demo names its files after the methods in lower case, so InvertPicture is read from
    // invertpicture.png. The cast to unsigned char is needed because std::tolower is undefined for
    // negative values other than EOF.
    for (char &c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const image::Image result = image::Read(Path("demo/" + name + ".png"));
    EXPECT_EQ(result.width, source.width) << m.name;
    EXPECT_EQ(result.height, source.height) << m.name;
  }
  const image::Image sheet = image::Read(Path("demo/contact-sheet.png"));
  // One differing dimension is enough to show that the sheet is not just a picture of the source's
  // size.
  EXPECT_TRUE(sheet.width != source.width || sheet.height != source.height);
}

}  // namespace
}  // namespace tinct::test
