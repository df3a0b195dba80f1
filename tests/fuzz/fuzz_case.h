// One fuzzing case: input bytes choose a host (version, the rows of the
// pictures it makes: rounded to words, minimal or tight, then padded; buffer
// placement), a method, its pictures (nil, not a pixel map, or pixel maps of
// any depth, 0 to 300 pixels a side, rows tight (24-bit rows of 3 x width
// bytes) or padded by 0 to 63 bytes, guard pages on either side) and its
// parameters across and beyond their ranges. The call
// goes through the host, and every byte of the result, the progress reports,
// the inputs' bytes and the lock and reference balance are checked against
// the reference model. Shared by the libFuzzer target and the replay of the
// committed corpus in the test suite.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace tinct::host {
class Host;
}

namespace tinct::fuzz {

class Runner {
 public:
  Runner();
  ~Runner();
  // What went wrong, or empty when everything is as the model says. A method
  // the plug-in does not register passes untried.
  std::string run(const uint8_t *data, size_t size);
  // Whether the last run reached a registered method.
  bool tried() const { return tried_; }

 private:
  std::unique_ptr<host::Host> host_;
  uint32_t config_ = ~0u;  // the host settings host_ was made with
  bool tried_ = false;
};

}  // namespace tinct::fuzz
