// std::to_chars for double, which the libc++ of Debian's emscripten (from
// LLVM 14) lacks: the shortest text that reads back as the same value, as
// the standard's overload gives it. Forced into the calls/ sources of the
// wasm build only, where the real one is missing.
#pragma once

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#if !defined(__cpp_lib_to_chars)
namespace std {
inline to_chars_result to_chars(char *first, char *last, double value) {
  char text[40];
  for (int precision = 1; precision <= 17; ++precision) {
    std::snprintf(text, sizeof text, "%.*g", precision, value);
    if (std::strtod(text, nullptr) == value) break;
  }
  const size_t length = std::strlen(text);
  if (length > static_cast<size_t>(last - first)) return {last, errc::value_too_large};
  std::memcpy(first, text, length);
  return {first + length, errc()};
}
}  // namespace std
#endif
