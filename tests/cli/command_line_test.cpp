// Parsing method calls against the nine declarations, without the plug-in.
#include <gtest/gtest.h>

#include "cli/command_line.h"
#include "cli/help.h"
#include "cli_fixture.h"

namespace tinct::test {
namespace {

using cli::Argument;

// Parses the declarations on the first call and shares the one list between the tests. The Help
// test also picks methods by position, so the order of kNineDeclarations counts.
const std::vector<host::Method> &Nine() {
  static const std::vector<host::Method> methods = Declared(kNineDeclarations);
  return methods;
}

// The parsed arguments as one line: name=value for each parameter.
std::string Render(const cli::Call &call) {
  std::string out;
  // args and params run in step: argument i belongs to parameter i, whether or not it was given on
  // the command line.
  for (size_t i = 0; i < call.args.size(); ++i) {
    const Argument &a = call.args[i];
    out += (i ? " " : "") + call.signature.params[i].name + "=";
    switch (a.kind) {
      case Argument::Nil: out += "nil"; break;
      case Argument::Picture:
        // The main picture stands as INPUT because its files are in call.inputs, and one call may
        // serve several. Any other picture shows its own file, and both show the depth they load
        // at, as in mask=m.png@1.
        out += (static_cast<int>(i) == call.signature.mainPicture ? "INPUT" : a.file) + "@" +
               std::to_string(a.bits);
        break;
      case Argument::Point: out += std::to_string(a.x) + "," + std::to_string(a.y); break;
      case Argument::Integer: out += std::to_string(a.integer); break;
      // to_string prints six decimals, so 0.5 is expected as 0.500000.
      case Argument::Double: out += std::to_string(a.real); break;
      case Argument::Progress: out += "progress"; break;
    }
  }
  return out;
}

// Checks how SignatureOf links a mask parameter to the picture it belongs to, for the seven
// declared methods that have a mask. The link has to run from the mask to its picture, and no
// other parameter may have one.
TEST(Signature, MasksServeTheirPictures) {
  struct Case {
    const char *method, *mask, *serves;
    // True for InvertPicture alone, whose mask loads at one bit even when --bits says otherwise;
    // the rendered lines of the next test show the same as m.png@1.
    bool oneBitOnly;
  } cases[] = {
      {"InvertPicture", "mask", "p", true},  {"GrayScale", "mask", "src", false},
      {"Brightness", "mask", "src", false},  {"Contrast", "mask", "src", false},
      {"ColorFilter", "mask", "src", false}, {"Blend", "fillMask", "fillPicture", false},
      {"Sepia", "mask", "source", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.method);
    const host::Method *m = nullptr;
    for (const host::Method &x : Nine())
      if (x.name == c.method) m = &x;
    ASSERT_NE(m, nullptr);
    const cli::Signature s = calls::SignatureOf(*m);
    EXPECT_EQ(s.mainPicture, 0);
    const int mask = s.find(c.mask);
    // The index has to be checked first: a negative one cast to size_t would read far outside
    // params. The same goes for `serves`, which is an index too.
    ASSERT_GE(mask, 0);
    ASSERT_GE(s.params[static_cast<size_t>(mask)].serves, 0);
    // Two steps: the mask's `serves` is the position of its picture in the same list. For Blend,
    // fillMask is parameter 3 and its `serves` is 1, fillPicture.
    EXPECT_EQ(s.params[static_cast<size_t>(s.params[static_cast<size_t>(mask)].serves)].name,
              c.serves);
    EXPECT_EQ(s.params[static_cast<size_t>(mask)].oneBitOnly, c.oneBitOnly);
    for (size_t i = 0; i < s.params.size(); ++i)
      EXPECT_EQ(s.params[i].serves >= 0, static_cast<int>(i) == mask) << s.params[i].name;
  }
}

// Each row is a command line and the call it should turn into, as Render writes it. The rows pin
// down that method and option names ignore case, that the input may come by position or as --src,
// that --name=value equals --name value, and that optional parameters left out become nil.
TEST(Parse, ArgumentsFollowTheDeclarations) {
  // Depths start at 32. --bits moves the pictures of the call except a one-bit mask, and an option
  // such as --mask-bits sets one picture and wins over --bits. So Brightness with --bits 16 gives
  // src@16 and mask@16, while InvertPicture with --bits 24 gives p@24 and mask@1.
  struct Case {
    std::vector<std::string> args;
    const char *rendered;
  } cases[] = {
      {{"InvertPicture", "in.png", "--mask", "m.png"}, "p=INPUT@32 mask=m.png@1 progress=progress"},
      {{"invertpicture", "in.png", "--mask", "m.png", "--bits", "24"},
       "p=INPUT@24 mask=m.png@1 progress=progress"},
      {{"InvertPicture", "in.png", "--MASK", "m.png", "--mask-bits", "32"},
       "p=INPUT@32 mask=m.png@32 progress=progress"},
      {{"GrayScale", "in.png", "--grayscaletypevalue", "2"},
       "src=INPUT@32 grayscaleTypeValue=2 mask=nil progress=progress"},
      {{"BRIGHTNESS", "--src", "in.png", "--Value=-20", "--src-bits", "24"},
       "src=INPUT@24 Value=-20 mask=nil progress=progress"},
      {{"Brightness", "in.png", "--value", "+2147483647"},
       "src=INPUT@32 Value=2147483647 mask=nil progress=progress"},
      {{"Brightness", "in.png", "--value", "-2147483648", "--mask", "m.png", "--bits", "16"},
       "src=INPUT@16 Value=-2147483648 mask=m.png@16 progress=progress"},
      {{"Contrast", "in.png", "--value", "50"}, "src=INPUT@32 Value=50 mask=nil progress=progress"},
      {{"ColorFilter", "in.png", "--red", "30", "--GREEN", "0", "--blue", "-40"},
       "src=INPUT@32 red=30 green=0 blue=-40 mask=nil progress=progress"},
      {{"Blend", "in.png", "--fillpicture", "f.png", "--opacity", "0.5", "--location", "10,-5",
        "--size", "30,20"},
       "src=INPUT@32 fillPicture=f.png@32 opacity=0.500000 fillMask=nil location=10,-5 size=30,20 progress=progress"},
      {{"Blend", "in.png", "--fillpicture", "f.png", "--opacity", "2", "--fillmask", "fm.png",
        "--fillmask-bits", "1"},
       "src=INPUT@32 fillPicture=f.png@32 opacity=2.000000 fillMask=fm.png@1 location=nil size=nil progress=progress"},
      {{"Sepia", "in.png", "--value", "30"}, "source=INPUT@32 value=30 mask=nil progress=progress"},
      {{"EnsurePictureBits", "in.png", "--depth", "8"}, "src=INPUT@32 depth=8"},
      {{"EnsurePictureCompatible", "--src-bits", "16", "in.png"}, "src=INPUT@16"},
  };
  // Not const, because the output option is added to each row; a call without -o is a usage error.
  for (Case &c : cases) {
    c.args.insert(c.args.end(), {"-o", "out.png"});
    SCOPED_TRACE(c.args.front());
    const cli::CommandLine cl = cli::Parse(c.args, Nine());
    ASSERT_EQ(cl.kind, cli::CommandLine::Call);
    EXPECT_EQ(Render(*cl.call), c.rendered);
    // A picture given as --src must land in inputs just as a positional one does, so the count is
    // 1 for each row here.
    EXPECT_EQ(cl.call->inputs.size(),
              Render(*cl.call).find("INPUT") == std::string::npos ? 0u : 1u);
  }
}

// The words after the method name that belong to no option become inputs, in the order given. The
// output stays the plain text of -o, and the format name is matched without regard to case: JPG
// means Jpeg.
TEST(Parse, SeveralInputsMakeABatch) {
  const cli::CommandLine cl = cli::Parse({"Brightness", "a.png", "b.jpg", "c.png", "--value", "1",
                                          "-o", "out", "-j", "2", "--format", "JPG"},
                                         Nine());
  EXPECT_EQ(cl.call->inputs, (std::vector<std::string>{"a.png", "b.jpg", "c.png"}));
  EXPECT_EQ(cl.globals.jobs, 2u);
  EXPECT_EQ(cl.globals.format, image::Format::Jpeg);
  EXPECT_EQ(cl.globals.output, "out");
}

// Suffixes count in powers of 1024 whatever their case, with or without B or iB, and spaces around
// the number are allowed. A fraction applies to the scaled amount: 1.5GiB is 1.5 * 2^30 = 3 * 2^29
// = 1610612736.
TEST(Parse, MemoryAmounts) {
  // 2 << 30 would overflow a plain int, so the larger amounts are shifted as uint64_t; 512u << 20
  // is 536870912 and still fits 32 bits.
  for (const auto &[text, bytes] :
       std::vector<std::pair<std::string, uint64_t>>{{"100", 100},
                                                     {"64k", 65536},
                                                     {"512M", 512u << 20},
                                                     {"2G", uint64_t{2} << 30},
                                                     {"1.5GiB", uint64_t{3} << 29},
                                                     {" 3 mb ", uint64_t{3} << 20},
                                                     {"1T", uint64_t{1} << 40}}) {
    SCOPED_TRACE(text);
    const cli::CommandLine cl = cli::Parse(
        {"Brightness", "a.png", "--value", "1", "--max-memory", text, "-o", "o.png"}, Nine());
    EXPECT_EQ(cl.globals.maxMemory, bytes);
  }
  // Without the option the field is 0, which cannot be confused with a given amount, since
  // --max-memory 0 is refused as a usage error.
  EXPECT_EQ(
      cli::Parse({"Brightness", "a.png", "--value", "1", "-o", "o.png"}, Nine()).globals.maxMemory,
      0u);
}

// Each row must make Parse throw cli::UsageError with `reason` somewhere in its text. The method
// is empty where the line names none that exists or runs another command, such as list or
// --version. With Brightness in the line the message can point at that method's help, even when
// the bad option comes first.
TEST(Parse, UsageErrorsSayWhy) {
  // Several rows sit just outside a limit: 2147483648 and -2147483649 are one past the 32-bit
  // range whose ends another test accepts, and --png-compression 10 is one above the 9 accepted
  // for demo.
  struct Case {
    // A value option takes the next word even when it looks like an option, so `--value --quiet`
    // is reported as a bad integer and not as a missing value. Negative numbers such as
    // -2147483648 can follow --value the same way.
    std::vector<std::string> args;
    const char *reason;  // part of the message
    const char *method;  // whose help the message points at
  } cases[] = {
      {{}, "no command given", ""},
      {{"Swirl", "in.png", "-o", "o.png"}, "no method Swirl is registered", ""},
      {{"Brightness", "in.png", "-o", "o.png"}, "Brightness needs --value (Integer)", "Brightness"},
      // The picture a method cannot do without, left out: no INPUT given.
      {{"Brightness", "--value", "1", "--src-bits", "8", "-o", "o.png"},
       "Brightness needs a picture: give INPUT (or --src FILE)",
       "Brightness"},
      {{"EnsurePictureCompatible", "-o", "o.png"},
       "EnsurePictureCompatible needs a picture",
       "EnsurePictureCompatible"},
      // The versions take nothing but what says how to load the plug-in.
      {{"Brightness", "in.png", "--version", "--vlaue"},
       "unknown argument Brightness: --version takes only --plugin and --host-version",
       ""},
      {{"--version", "extra"}, "unknown argument extra", ""},
      {{"Brightness", "in.png", "--value", "5"}, "Brightness needs -o OUTPUT", "Brightness"},
      {{"Brightness", "in.png", "--value", "abc", "-o", "o.png"},
       "--value: 'abc' is not an integer",
       "Brightness"},
      {{"Brightness", "in.png", "--value", "2.5", "-o", "o.png"},
       "'2.5' is not an integer",
       "Brightness"},
      {{"Brightness", "in.png", "--value", "2147483648", "-o", "o.png"},
       "2147483648 is out of the 32-bit range",
       "Brightness"},
      {{"Brightness", "in.png", "--value", "-2147483649", "-o", "o.png"},
       "is out of the 32-bit range",
       "Brightness"},
      {{"Brightness", "in.png", "--value", "1", "--value", "2", "-o", "o.png"},
       "--value",
       "Brightness"},
      {{"Brightness", "in.png", "--value", "1", "--depth", "2", "-o", "o.png"},
       "--depth",
       "Brightness"},
      {{"Brightness", "in.png", "--value", "1", "--value-bits", "8", "-o", "o.png"},
       "--value-bits",
       "Brightness"},
      {{"Brightness", "in.png", "--src", "b.png", "--value", "1", "-o", "o.png"},
       "given both as in.png and as --src",
       "Brightness"},
      {{"Brightness", "in.png", "--value", "1", "--bits", "12", "-o", "o.png"},
       "--bits: 12 is not a depth",
       "Brightness"},
      {{"Brightness", "in.png", "--value", "1", "--mask-bits", "0", "-o", "o.png"},
       "--mask-bits",
       "Brightness"},
      {{"Brightness", "in.png", "--value", "1", "-j", "0", "-o", "o.png"},
       "-j: 0 is out of range",
       "Brightness"},
      {{"Brightness", "in.png", "--value", "1", "--quality", "101", "-o", "o.jpg"},
       "--quality: 101 is out of range",
       "Brightness"},
      {{"Brightness", "in.png", "--value", "1", "--png-compression", "10", "-o", "o.png"},
       "--png-compression: 10 is out of range",
       "Brightness"},
      {{"Brightness", "in.png", "--value", "1", "--format", "gif", "-o", "d"},
       "--format: GIF files are read, not written",
       "Brightness"},
      {{"Brightness", "in.png", "--value", "1", "--format", "bmp", "-o", "d"},
       "--format: 'bmp' is not png, jpg, tiff or webp",
       "Brightness"},
      {{"Brightness", "in.png", "--value", "1", "--max-memory", "lots", "-o", "o.png"},
       "--max-memory: 'lots' is not an amount of memory (such as 512M or 2G)",
       "Brightness"},
      {{"Brightness", "in.png", "--value", "1", "--max-memory", "0", "-o", "o.png"},
       "'0' is not an amount",
       "Brightness"},
      {{"Brightness", "in.png", "--value", "1", "--max-memory", "2X", "-o", "o.png"},
       "'2X' is not an amount",
       "Brightness"},
      {{"Brightness", "in.png", "--value", "1", "--max-memory", "0.5", "-o", "o.png"},
       "less than a byte",
       "Brightness"},
      {{"Brightness", "in.png", "--value", "1", "--max-memory", "99999999T", "-o", "o.png"},
       "more than any machine has",
       "Brightness"},
      {{"Blend", "in.png", "--opacity", "half", "-o", "o.png"},
       "--opacity: 'half' is not a number",
       "Blend"},
      {{"Blend", "in.png", "--opacity", "nan", "-o", "o.png"}, "'nan' is not a number", "Blend"},
      {{"Blend", "in.png", "--opacity", "1", "--location", "10", "-o", "o.png"},
       "--location: '10' is not X,Y",
       "Blend"},
      {{"Blend", "in.png", "--opacity", "1", "--location", "1,2,3", "-o", "o.png"},
       "'1,2,3' is not X,Y",
       "Blend"},
      {{"Blend", "in.png", "--opacity", "1", "--size", "10,x", "-o", "o.png"},
       "--size Y: 'x' is not an integer",
       "Blend"},
      {{"Blend", "in.png", "--opacity", "1", "--size", "10,4294967296", "-o", "o.png"},
       "out of the 32-bit range",
       "Blend"},
      {{"list", "extra"}, "list takes no arguments", ""},
      {{"help", "Swirl"}, "no method Swirl is registered (tinct list shows them)", ""},
      // The parser's own complaints, in the command's words.
      {{"Brightness", "in.png", "--value"}, "--value needs a value", "Brightness"},
      {{"Brightness", "in.png", "--value", "--quiet", "-o", "o.png"},
       "--value: '--quiet' is not an integer",
       "Brightness"},
      {{"Brightness", "in.png", "--value", "1", "-o"}, "-o needs a value", "Brightness"},
      {{"list", "--output"}, "-o needs a value", ""},
      {{"Brightness", "in.png", "--value", "1", "--value", "2", "-o", "o.png"},
       "--value is given more than once",
       "Brightness"},
      {{"Brightness", "in.png", "--value", "1", "-o", "a.png", "--output", "b.png"},
       "-o is given more than once",
       "Brightness"},
      {{"Brightness", "in.png", "--value", "1", "--quiet=maybe", "-o", "o.png"},
       "--quiet takes no value",
       "Brightness"},
      {{"--quiet=maybe", "Brightness"}, "--quiet takes no value", "Brightness"},
      {{"--quiet=maybe"}, "--quiet takes no value", ""},
      // Unknown options and methods, with the closest names.
      {{"Brightness", "in.png", "--vlaue", "1", "-o", "o.png"},
       "unknown option --vlaue (did you mean --value?)",
       "Brightness"},
      {{"Brightness", "in.png", "--VLAUE=1", "-o", "o.png"},
       "unknown option --VLAUE (did you mean --value?)",
       "Brightness"},
      {{"Brightness", "in.png", "-value", "1", "-o", "o.png"},
       "unknown option -value (did you mean --value?)",
       "Brightness"},
      {{"Brightness", "in.png", "--value", "1", "--qualty", "5", "-o", "o.jpg"},
       "unknown option --qualty (did you mean --quality?)",
       "Brightness"},
      {{"Blend", "in.png", "--fill", "f.png", "-o", "o.png"},
       "unknown option --fill (did you mean --fillmask, --fill-alpha or --fillpicture?)",
       "Blend"},
      {{"Brightness", "in.png", "--value", "1", "--frobnicate", "-o", "o.png"},
       "unknown option --frobnicate",
       "Brightness"},
      {{"list", "--qiuet"}, "unknown option --qiuet (did you mean --quiet?)", ""},
      {{"Brightnes", "in.png", "-o", "o.png"},
       "no method Brightnes is registered (did you mean Brightness?)",
       ""},
      {{"grayscale2", "in.png"},
       "no method grayscale2 is registered (did you mean GrayScale?)",
       ""},
      {{"lsit"}, "no method lsit is registered (did you mean list?)", ""},
      {{"help", "Contrst"}, "no method Contrst is registered (did you mean Contrast?)", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    // Getting past Parse means that the line was accepted, which is recorded as a failure without
    // stopping the other rows. An exception of another type is not caught here and fails the whole
    // test.
    try {
      cli::Parse(c.args, Nine());
      ADD_FAILURE() << "no usage error";
    } catch (const cli::UsageError &e) {
      const std::string what = e.what();
      EXPECT_NE(what.find(c.reason), std::string::npos) << what;
      EXPECT_EQ(e.method(), c.method);
      // Nothing of the parser's own wording gets through.
      for (const char *words :
           {"required", "TEXT", "At Most", "convert", "not expected", "received"})
        EXPECT_EQ(what.find(words), std::string::npos) << what;
    }
  }
}

// Options that are valid but change nothing for the given line must not fail it: Parse returns
// normally and names them in `warnings`. Rows with an empty list make sure that useful options
// stay quiet.
TEST(Parse, OptionsWithoutEffectAreNamed) {
  // --bits counts as useless once each loaded picture has its depth from elsewhere. With --bits 8,
  // --src-bits 24 and no mask, the only picture loads at 24, so nothing is left for the 8.
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> warnings;
  } cases[] = {
      {{"Brightness", "in.png", "--value", "1", "-o", "o.png"}, {}},
      {{"Brightness", "in.png", "--value", "1", "--bits", "24", "--mask", "m.png", "--mask-bits",
        "32", "-o", "o.png", "-j", "2", "--quality", "5", "--progress-log", "l"},
       {}},
      {{"Brightness", "in.png", "--value", "1", "--mask-bits", "8", "-o", "o.png"},
       {"--mask-bits has no effect without --mask"}},
      {{"Brightness", "in.png", "--value", "1", "--bits", "8", "--src-bits", "24", "-o", "o.png"},
       {"--bits has no effect: no picture of the call is loaded at it"}},
      // InvertPicture's mask loads at one bit whatever --bits says.
      {{"InvertPicture", "--p", "in.png", "--p-bits", "24", "--mask", "m.png", "--bits", "8", "-o",
        "o.png"},
       {"--bits has no effect: no picture of the call is loaded at it"}},
      {{"EnsurePictureBits", "in.png", "--depth", "8", "--progress-log", "l", "-o", "o.png"},
       {"EnsurePictureBits reports no progress"}},
      {{"list", "-o", "x", "--quality", "5", "--plugin", "p.so", "--quiet"},
       {"-o has no effect on list", "--quality has no effect on list"}},
      {{"help", "Sepia", "-j", "2"}, {"-j has no effect on help"}},
      {{"demo", "d", "-o", "x", "--format", "png", "--bits", "8", "-j", "2", "--png-compression",
        "9"},
       {"-o has no effect on demo", "--format has no effect on demo",
        "--bits has no effect on demo"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const cli::CommandLine cl = cli::Parse(c.args, Nine());
    // The count comes first, since the loop below indexes both lists by it; it also catches a
    // warning that the row does not expect.
    ASSERT_EQ(cl.warnings.size(), c.warnings.size()) << testing::PrintToString(cl.warnings);
    for (size_t i = 0; i < c.warnings.size(); ++i)
      EXPECT_NE(cl.warnings[i].find(c.warnings[i]), std::string::npos) << cl.warnings[i];
  }
}

// Lines that run a command instead of a method call, and the subject that Parse puts in `topic`.
// Help wins over the rest: with -h, blend needs neither its opacity nor an output, and --version
// gives way too.
TEST(Parse, CommandsAndHelp) {
  struct Case {
    std::vector<std::string> args;
    cli::CommandLine::Kind kind;
    // For help, the method in its declared spelling, so colorfilter comes back as ColorFilter; for
    // demo, its argument, or tinct-demo when none is given. Empty where there is nothing to name.
    const char *topic;
  } cases[] = {
      {{"list"}, cli::CommandLine::List, ""},
      {{"help"}, cli::CommandLine::Help, ""},
      {{"--help"}, cli::CommandLine::Help, ""},
      {{"help", "colorfilter"}, cli::CommandLine::Help, "ColorFilter"},
      {{"blend", "in.png", "-h"}, cli::CommandLine::Help, "Blend"},
      {{"demo"}, cli::CommandLine::Demo, "tinct-demo"},
      {{"demo", "pictures", "-j", "3"}, cli::CommandLine::Demo, "pictures"},
      {{"--version"}, cli::CommandLine::Version, ""},
      {{"--host-version", "5.0", "--version", "--plugin=p.so"}, cli::CommandLine::Version, ""},
      {{"--version", "-h"}, cli::CommandLine::Help, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const cli::CommandLine cl = cli::Parse(c.args, Nine());
    EXPECT_EQ(cl.kind, c.kind);
    EXPECT_EQ(cl.topic, c.topic);
  }
}

TEST(Help, EveryParameterOfEveryDeclaration) {
  std::vector<host::Method> methods = Nine();
  // Swirl is none of the nine methods: it shows that help is made from whatever the declaration
  // says, also for a Double and a Point beside the pictures.
  const auto swirl = Declared(
      {"Swirl(src as Picture,angle as Double,centre as Point,mask as Picture) as Picture"});
  methods.insert(methods.end(), swirl.begin(), swirl.end());
  for (const host::Method &m : methods) {
    SCOPED_TRACE(m.name);
    const std::string help = cli::MethodHelp(m);
    // rfind from position 0 can match only at the very start, so the help must open with the
    // declaration on a line of its own.
    EXPECT_EQ(help.rfind(m.declaration + "\n", 0), 0u);
    for (const host::Param &p : m.params) EXPECT_NE(help.find(p.name), std::string::npos) << p.name;
    EXPECT_EQ(help.find('{'), std::string::npos) << "a rule left unfilled: " << help;
  }
  const std::string swirlHelp = cli::MethodHelp(methods.back());
  EXPECT_NE(swirlHelp.find("--angle X"), std::string::npos) << swirlHelp;
  EXPECT_NE(swirlHelp.find("--centre X,Y"), std::string::npos) << swirlHelp;
  // The ranges, depths and choices come from the rules the reasons read.
  EXPECT_NE(cli::MethodHelp(Nine()[2]).find("-255 to 255"), std::string::npos);
  // The methods are picked by their position in the declarations, so reordering those breaks these
  // checks while the help is still right. Each looks for the range or the depths of one method.
  EXPECT_NE(cli::MethodHelp(Nine()[6]).find("10 to 55"), std::string::npos);
  EXPECT_NE(cli::MethodHelp(Nine()[0]).find("32-bit, 24-bit or one-bit"), std::string::npos);
  EXPECT_NE(cli::MethodHelp(Nine()[7]).find("1, 8, 16, 24 or 32"), std::string::npos);
  // A picture the method cannot do without is not shown as optional.
  EXPECT_NE(cli::MethodHelp(Nine()[5]).find(" --fillpicture FILE --opacity X [--fillmask FILE]"),
            std::string::npos);
  const std::string general = cli::GeneralHelp(&methods);
  // The indent and the line end pin the whole name, so one that merely begins a longer name does
  // not pass.
  for (const host::Method &m : methods)
    EXPECT_NE(general.find("  " + m.name + "\n"), std::string::npos);
}

}  // namespace
}  // namespace tinct::test
