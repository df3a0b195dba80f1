// The plug-in's whole method table as the host receives it at start-up: every
// declaration verbatim, in order, after the progress interface where the
// host's version wants it, and every method callable.
#include <string>
#include <vector>

#include "harness.h"
#include "tests/support/plugin_declarations.h"

namespace tinct::test {
namespace {

class MethodTableTest : public PluginTest, public testing::WithParamInterface<double> {
 protected:
  host::Options HostOptions() override {
    host::Options o;
    o.version = GetParam();
    return o;
  }
};

TEST_P(MethodTableTest, RegistersTheNineMethodsVerbatimInTableOrder) {
  using host::Registration;
  std::vector<std::pair<Registration::Kind, std::string>> expected = {
      {Registration::PluginVersion, "6"}};
  if (GetParam() < 5.5) expected.emplace_back(Registration::Interface, "IProgressHandler");
  for (const std::string &d : kNineDeclarations) expected.emplace_back(Registration::Method, d);

  std::vector<std::pair<Registration::Kind, std::string>> registered;
  for (const Registration &r : host->registrations()) registered.emplace_back(r.kind, r.text);
  EXPECT_EQ(registered, expected);

  // The host keeps each as the method of its name, in the same order.
  ASSERT_EQ(host->methods().size(), kNineDeclarations.size());
  for (size_t i = 0; i < kNineDeclarations.size(); ++i) {
    const std::string &declaration = kNineDeclarations[i];
    const std::string name = declaration.substr(0, declaration.find('('));
    EXPECT_EQ(host->methods()[i].name, name);
    const host::Method *m = host->findMethod(name);
    ASSERT_NE(m, nullptr) << name;
    EXPECT_EQ(m->declaration, declaration);
  }
}

TEST_P(MethodTableTest, EveryMethodTakesItsDeclaredArgumentsAndGivesNilForANilSource) {
  ASSERT_EQ(host->methods().size(), kNineDeclarations.size());
  for (const host::Method &m : host->methods()) {
    SCOPED_TRACE(m.declaration);
    std::vector<Value> args;
    for (const host::Param &p : m.params) {
      if (p.type == host::Type::Integer)
        args.emplace_back(int32_t{0});
      else if (p.type == host::Type::Double)
        args.emplace_back(0.0);
      else
        args.emplace_back(nullptr);
    }
    EXPECT_FALSE(host->callPicture(m.name, args));
  }
  ExpectBalanced(0);
}

INSTANTIATE_TEST_SUITE_P(HostVersions, MethodTableTest, testing::Values(5.2, 6.0));

}  // namespace
}  // namespace tinct::test
