// Text helpers of the command line. ASCII only, as the host matches names:
// no locale decides what a method or option is called.
#pragma once

#include <cctype>
#include <string>
#include <string_view>

namespace tinct::cli {

inline std::string Lower(std::string_view text) {
  std::string out(text);
  for (char &c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// `text` without the white space at either end.
inline std::string_view Trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
    text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
    text.remove_suffix(1);
  return text;
}

}  // namespace tinct::cli
