// The host language's method declarations: "Name(param as Type, ...) as Type".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tinct::host {

struct Declaration {
  std::string name;
  std::vector<std::pair<std::string, std::string>> params;  // name, type name
  std::string result;                                       // empty for none
};

// Parses one declaration; on failure returns nothing and says why in *error.
std::optional<Declaration> ParseDeclaration(std::string_view text, std::string *error);

bool EqualsIgnoreCase(std::string_view a, std::string_view b);

}  // namespace tinct::host
