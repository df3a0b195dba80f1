// What the plug-in registers at start-up for each host version, and what the
// module exports.
#include <algorithm>
#include <cstdio>
#include <set>
#include <string>

#include "harness.h"

namespace tinct::test {
namespace {

using host::Registration;

struct VersionCase {
  double version;
  bool registers;
  bool interface;
};

class RegistrationTest : public ::testing::TestWithParam<VersionCase> {};

TEST_P(RegistrationTest, RegistersByVersion) {
  const VersionCase c = GetParam();
  Host host(TestOptions({.version = c.version}));
  host.load(TINCT_PLUGIN_PATH);
  const auto &regs = host.registrations();

  ASSERT_FALSE(regs.empty());
  EXPECT_EQ(regs[0].kind, Registration::PluginVersion);
  EXPECT_EQ(regs[0].text, "6");
  EXPECT_EQ(host.declaredPluginVersion(), 6);

  const auto keys = host.resolvedKeys();
  const bool objectRoutines = std::find(keys.begin(), keys.end(), "REALLockObject") != keys.end() &&
                              std::find(keys.begin(), keys.end(), "REALUnlockObject") != keys.end();
  EXPECT_EQ(objectRoutines, c.registers) << "the object routines are resolved only past the gate";

  if (!c.registers) {
    EXPECT_EQ(regs.size(), 1u);
    return;
  }
  size_t next = 1;
  if (c.interface) {
    ASSERT_GT(regs.size(), next);
    EXPECT_EQ(regs[next].kind, Registration::Interface);
    EXPECT_EQ(regs[next].text, "IProgressHandler");
    ASSERT_EQ(host.interfaces().size(), 1u);
    EXPECT_EQ(host.interfaces()[0].version, 6u);
    EXPECT_EQ(host.interfaces()[0].declarations,
              std::vector<std::string>{"OnProgress(value as Integer,total as Integer)"});
    ++next;
  } else {
    EXPECT_TRUE(host.interfaces().empty());
  }
  // Every registration after the interface is a method, none refused.
  ASSERT_GT(regs.size(), next);
  for (size_t i = next; i < regs.size(); ++i)
    EXPECT_EQ(regs[i].kind, Registration::Method) << regs[i].text;
  EXPECT_EQ(host.methods().size(), regs.size() - next);
  EXPECT_NE(host.findMethod("brightness"), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Versions, RegistrationTest,
    ::testing::Values(VersionCase{0.0, false, false}, VersionCase{3.9, false, false},
                      VersionCase{4.0, true, true}, VersionCase{5.0, true, true},
                      VersionCase{5.2, true, true}, VersionCase{5.5, true, false},
                      VersionCase{6.0, true, false}),
    [](const ::testing::TestParamInfo<VersionCase> &p) {
      // Appended rather than "v" + ...: GCC 12 at -O3 warns falsely
      // (-Wrestrict) on a literal prepended to a temporary string.
      std::string name(1, 'v');
      name += std::to_string(p.param.version);
      std::replace(name.begin(), name.end(), '.', '_');
      return name.substr(0, name.find('_') + 2);
    });

TEST(Registration, HostWithoutVersionRoutineGetsNothing) {
  Host host(TestOptions());
  host.withholdKey("REALGetRBVersion");
  host.load(TINCT_PLUGIN_PATH);
  EXPECT_TRUE(host.methods().empty());
  EXPECT_TRUE(host.interfaces().empty());
}

// Below 5.5 the host learns the progress interface only from the plug-in; a
// host that cannot take the interface refuses the methods that name it.
TEST(Registration, MethodsNamingAnUnknownInterfaceAreRefused) {
  Host host(TestOptions({.version = 5.0}));
  host.withholdKey("PluginRegisterInterface");
  host.load(TINCT_PLUGIN_PATH);
  for (const auto &m : host.methods())
    EXPECT_EQ(m.declaration.find("IProgressHandler"), std::string::npos) << m.declaration;
  bool refused = false;
  for (const auto &r : host.registrations())
    if (r.kind == Registration::Refused) {
      refused = true;
      EXPECT_NE(r.text.find("unknown type IProgressHandler"), std::string::npos) << r.text;
    }
  EXPECT_TRUE(refused);
}

// The declarations themselves are pinned with the method table.
TEST(Registration, BrightnessDeclarationGivesItsParameters) {
  Host host(TestOptions());
  host.load(TINCT_PLUGIN_PATH);
  const host::Method *m = host.findMethod("Brightness");
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(m->params.size(), 4u);
  EXPECT_EQ(m->params[1].name, "Value");
  EXPECT_EQ(m->params[1].type, host::Type::Integer);
  EXPECT_EQ(m->params[3].type, host::Type::Object);
  EXPECT_EQ(m->result, host::Type::Picture);
}

std::set<std::string> Symbols(const std::string &flags) {
  std::set<std::string> names;
  const std::string command = "nm -D " + flags + " '" TINCT_PLUGIN_PATH "'";
  FILE *pipe = popen(command.c_str(), "r");
  if (!pipe) return names;
  char line[512];
  while (std::fgets(line, sizeof line, pipe)) {
    std::string s(line);
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    const size_t space = s.rfind(' ');
    names.insert(space == std::string::npos ? s : s.substr(space + 1));
  }
  pclose(pipe);
  return names;
}

TEST(Module, ExportsOnlyTheEntryAndProcInfo) {
  EXPECT_EQ(Symbols("--defined-only"), (std::set<std::string>{"REALPluginMain", "__procinfo"}));
}

// The pixel-map calls are left to the dynamic linker, so another
// implementation can stand behind them; nothing of the host is linked in.
TEST(Module, ReachesPixelMapsThroughTheDynamicLinker) {
  const auto undefined = Symbols("--undefined-only");
  for (const char *name : {"GetGWorldPixMap", "LockPixels", "UnlockPixels", "GetPixBaseAddr",
                           "QTGetPixMapHandleRowBytes"})
    EXPECT_TRUE(undefined.count(name)) << name;
  for (const auto &name : undefined) EXPECT_EQ(name.find("tinct"), std::string::npos) << name;
}

}  // namespace
}  // namespace tinct::test
