// The command's own options as a user meets them: --version, warnings for
// options that do nothing for the outputs written, and suggestions.
#include "cli/suggest.h"
#include "cli_fixture.h"

namespace tinct::test {
namespace {

using OptionsTest = CliTest;

TEST_F(OptionsTest, VersionNamesTinctThePlugInAndTheHost) {
  const Ran ran = Tinct({"--version", "--host-version", "5.2"});
  EXPECT_EQ(ran.code, 0) << ran.err;
  EXPECT_EQ(ran.err, "");
  EXPECT_EQ(ran.out, std::string("tinct ") + TINCT_VERSION + "\nplug-in " + TINCT_PLUGIN_PATH +
                         ": version " + std::to_string(host->declaredPluginVersion()) +
                         ", 9 methods\nhost: version 5.2\n");
  // Nothing else: another argument is refused.
  const Ran extra = Tinct({"--version", "extra"});
  EXPECT_EQ(extra.code, 2);
  EXPECT_EQ(extra.out, "");
  EXPECT_EQ(extra.err.rfind("tinct: unknown argument extra: --version takes only --plugin and "
                            "--host-version\n",
                            0),
            0u)
      << extra.err;
  // Printed only once it is out.
  const Ran full = Tinct({"--version"}, {.output = "/dev/full"});
  EXPECT_EQ(full.code, 3);
  EXPECT_EQ(full.err, "tinct: standard output: cannot write: No space left on device\n");
  // Without a plug-in it says what it knows, and why the rest is missing.
  const Ran missing = Tinct({"--version", "--plugin", Path("none.so")});
  EXPECT_EQ(missing.code, 3);
  EXPECT_EQ(missing.out, std::string("tinct ") + TINCT_VERSION + "\nhost: version 6.0\n");
  EXPECT_EQ(missing.err.rfind("tinct: cannot load plug-in " + Path("none.so"), 0), 0u)
      << missing.err;
}

TEST_F(OptionsTest, ThePlugInOfItsOwnInstallationOnly) {
  namespace fs = std::filesystem;
  // A copy of tinct with no plug-in near it loads none: no build tree to fall back on.
  fs::create_directories(dir / "bin");
  fs::copy_file(TINCT_EXE, dir / "bin/tinct");
  const std::string installed = Path("lib/tinct/tinct_plugin.so");
  const Ran none = Tinct({"list"}, {.program = Path("bin/tinct")});
  EXPECT_EQ(none.code, 3);
  EXPECT_EQ(none.err, "tinct: no plug-in: neither " + Path("bin/tinct_plugin.so") + " nor " +
                          installed + " exists (--plugin PATH loads one)\n");
  // The installation's plug-in folder, found from the real path of the program.
  fs::create_directories(dir / "lib/tinct");
  fs::copy_file(TINCT_PLUGIN_PATH, installed);
  fs::create_directories(dir / "elsewhere");
  fs::create_symlink(dir / "bin/tinct", dir / "elsewhere/tinct");
  for (const std::string &program : {Path("bin/tinct"), Path("elsewhere/tinct")}) {
    const Ran ran = Tinct({"--version"}, {.program = program});
    EXPECT_EQ(ran.code, 0) << ran.err;
    EXPECT_NE(ran.out.find("plug-in " + installed + ": version"), std::string::npos)
        << program << ": " << ran.out;
  }
  // One beside the program comes first.
  fs::copy_file(TINCT_PLUGIN_PATH, dir / "bin/tinct_plugin.so");
  EXPECT_NE(Tinct({"--version"}, {.program = Path("elsewhere/tinct")})
                .out.find("plug-in " + Path("bin/tinct_plugin.so")),
            std::string::npos);
}

TEST_F(OptionsTest, OptionsWithoutEffectOnTheOutputsAreWarnedAbout) {
  const std::string in = Save("in.png", Patterned(6, 4)),
                    other = Save("other.png", Patterned(5, 3));
  struct Case {
    std::vector<std::string> args;  // after "Sepia IN --value 20"
    std::vector<std::string> warnings;
  } cases[] = {
      {{"-o", Path("a.png")}, {}},
      {{"-o", Path("a.jpg"), "--quality", "50"}, {}},
      {{"-o", Path("a.png"), "--png-compression", "9"}, {}},
      {{"-o", Path("a.png"), "--quality", "50"},
       {"--quality has no effect: " + Path("a.png") + " is PNG"}},
      {{"-o", Path("a.jpeg"), "--png-compression", "9"},
       {"--png-compression has no effect: " + Path("a.jpeg") + " is JPEG"}},
      {{"-o", Path("a.jpg"), "--format", "png"},
       {"--format has no effect: " + Path("a.jpg") + " names its own format"}},
      {{"-o", Path("a.png"), "-j", "4"}, {"-j has no effect on a single file"}},
      {{"-o", Path("a.png"), "--overwrite"}, {"--overwrite has no effect on a single file"}},
      {{"-o", "-", "--format", "png", "--quality", "80"},
       {"--quality has no effect: standard output is PNG"}},
      {{"-o", "-", "--format", "jpg", "--quality", "80"}, {}},
      {{"-o", Path("a.png"), "--quality", "5", "-j", "2", "--format", "jpg"},
       {"--format has no effect: " + Path("a.png") + " names its own format",
        "--quality has no effect: " + Path("a.png") + " is PNG",
        "-j has no effect on a single file"}},
      // A batch: the formats of all its outputs count.
      {{other, "-o", Path("d/"), "--quality", "50", "-j", "2"},
       {"--quality has no effect: no output is JPEG or WebP"}},
      {{other, "-o", Path("d/"), "--quality", "50", "--format", "jpg", "--png-compression", "3"},
       {"--png-compression has no effect: no output is PNG or TIFF"}},
  };
  for (Case &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    std::vector<std::string> args = {"Sepia", in, "--value", "20"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Ran ran = Tinct(args);
    EXPECT_EQ(ran.code, 0) << ran.err;
    std::string expected;
    for (const std::string &w : c.warnings) expected += "tinct: warning: " + w + "\n";
    EXPECT_EQ(ran.err, expected);
    args.push_back("--quiet");
    EXPECT_EQ(Tinct(args).err, "");
  }
}

TEST(Suggestions, CloseNamesOnly) {
  const std::vector<std::string> names = {"--value", "--mask", "--mask-bits", "--quality",
                                          "--quiet", "-o",     "--src"};
  struct Case {
    const char *typed;
    std::vector<std::string> closest;
  } cases[] = {
      {"--vlaue", {"--value"}},   // two letters swapped
      {"--VALU", {"--value"}},    // one dropped, any case
      {"-value", {"--value"}},    // one dash
      {"--valuee", {"--value"}},  // one added
      {"--qiute", {"--quiet"}},
      {"--quailty", {"--quality"}},
      {"--mas", {"--mask", "--mask-bits"}},  // the start of longer names, shortest first
      {"--sr", {"--src"}},
      {"--colour", {}},
      {"--x", {}},
      {"--value", {}},  // itself is no suggestion
      {"", {}},
  };
  for (const Case &c : cases) EXPECT_EQ(cli::Closest(c.typed, names), c.closest) << c.typed;
  EXPECT_EQ(cli::DidYouMean("--qu", names), " (did you mean --quiet or --quality?)");
  EXPECT_EQ(cli::DidYouMean("--zzz", names), "");
}

}  // namespace
}  // namespace tinct::test
