// The plug-in's whole method table as the host receives it at start-up: every
// declaration verbatim, in order, after the progress interface where the
// host's version wants it, and every method callable.
#include <string>
#include <vector>

#include "harness.h"

namespace tinct::test {
namespace {

const std::vector<std::string> kDeclarations = {
    "InvertPicture(p as Picture,mask as Picture,progress as IProgressHandler) as Picture",
    "GrayScale(src as Picture,grayscaleTypeValue as Integer,mask as Picture,progress as "
    "IProgressHandler) as Picture",
    "Brightness(src as Picture,Value as Integer,mask as Picture,progress as IProgressHandler) as "
    "Picture",
    "Contrast(src as Picture,Value as Integer,mask as Picture,progress as IProgressHandler) as "
    "Picture",
    "ColorFilter(src as Picture,red as Integer,green as Integer, blue as Integer,mask as "
    "Picture,progress as IProgressHandler) as Picture",
    "Blend(src as Picture,fillPicture as Picture,opacity as Double,fillMask as Picture,location as "
    "Point,size as Point,progress as IProgressHandler) as Picture",
    "Sepia(source as Picture,value as Integer,mask as Picture,progress as IProgressHandler) as "
    "Picture",
    "EnsurePictureBits(src as Picture,depth as Integer) as Picture",
    "EnsurePictureCompatible(src as Picture) as Picture",
};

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
  std::vector<std::pair<Registration::Kind, std::string>> expected = {{Registration::PluginVersion, "6"}};
  if (GetParam() < 5.5) expected.emplace_back(Registration::Interface, "IProgressHandler");
  for (const std::string &d : kDeclarations) expected.emplace_back(Registration::Method, d);

  std::vector<std::pair<Registration::Kind, std::string>> registered;
  for (const Registration &r : host->registrations()) registered.emplace_back(r.kind, r.text);
  EXPECT_EQ(registered, expected);
}

TEST_P(MethodTableTest, EveryMethodTakesItsDeclaredArgumentsAndGivesNilForANilSource) {
  ASSERT_EQ(host->methods().size(), kDeclarations.size());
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
