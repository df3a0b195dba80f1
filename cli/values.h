// Values of the command line from their text. Each parser refuses bad text
// with a UsageError that names the option (`what`) and says why.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace tinct::cli {

// A command line that cannot be carried out: exit status 2, one line of
// reason, and a pointer to the help that explains it.
class UsageError : public std::runtime_error {
 public:
  explicit UsageError(const std::string &reason, std::string method = {})
      : std::runtime_error(reason), method_(std::move(method)) {}
  // The method whose help to point at; empty for the general help.
  const std::string &method() const { return method_; }

 private:
  std::string method_;
};

int32_t ParseInteger(const std::string &text, const std::string &what);
double ParseDouble(const std::string &text, const std::string &what);
void ParsePoint(const std::string &text, const std::string &what, int32_t *x, int32_t *y);
// A whole number from `least` to `most`, without a sign.
uint64_t ParseCount(const std::string &text, const std::string &what, uint64_t least,
                    uint64_t most);
// A depth the host makes pictures at.
int ParseBits(const std::string &text, const std::string &what);

// A version number in its shortest form, but with a point: 6.0 reads as a
// version, 6 would not.
std::string VersionText(double version);

// The depths ParseBits takes, as the help and its messages list them.
std::string DepthChoices();

}  // namespace tinct::cli
