/*
 * Parses a method declaration in one pass from left to right, with ParseDeclaration asking Tokens
 * for each piece in the order of the grammar. The token methods skip blanks first, and a failed
 * match consumes no token, so another can be tried at the same place. The first piece that does
 * not fit ends the parse through Fail, which gives the column.
 */
#include "platform/host/declaration.h"

#include <cctype>

namespace tinct::host {
namespace {

// Keeps only a view, so the text must outlive this object.
class Tokens {
 public:
  explicit Tokens(std::string_view text) : text_(text) {}

  void SkipBlanks() {
    while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
  }
  bool AtEnd() {
    SkipBlanks();
    return pos_ == text_.size();
  }
  bool Punct(char c) {
    SkipBlanks();
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  std::optional<std::string> Identifier() {
    SkipBlanks();
    size_t start = pos_;
    if (pos_ < text_.size() &&
        (std::isalpha(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '_')) {
      while (pos_ < text_.size() &&
             (std::isalnum(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '_'))
        ++pos_;
      return std::string(text_.substr(start, pos_ - start));
    }
    return std::nullopt;
  }
  bool Keyword(std::string_view word) {
    // Reads a whole identifier before comparing, so "assign" is not taken for "as". On a mismatch
    // the position goes back, blanks included.
    size_t saved = pos_;
    auto id = Identifier();
    if (id && EqualsIgnoreCase(*id, word)) return true;
    pos_ = saved;
    return false;
  }
  size_t Position() const { return pos_; }

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

std::optional<Declaration> Fail(std::string *error, std::string message, size_t at) {
  // Positions count from 0 and columns from 1. A null error pointer just drops the message.
  if (error) *error = message + " at column " + std::to_string(at + 1);
  return std::nullopt;
}

}  // namespace

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

std::optional<Declaration> ParseDeclaration(std::string_view text, std::string *error) {
  Tokens t(text);
  Declaration d;
  auto name = t.Identifier();
  if (!name) return Fail(error, "expected the method's name", t.Position());
  d.name = *name;
  if (!t.Punct('(')) return Fail(error, "expected '(' after the method's name", t.Position());
  // "F()" skips the loop. Otherwise a parameter must follow each comma, so "F(a as B,)" is
  // refused.
  if (!t.Punct(')')) {
    do {
      auto param = t.Identifier();
      if (!param) return Fail(error, "expected a parameter name", t.Position());
      if (!t.Keyword("as"))
        return Fail(error, "expected 'as' after parameter " + *param, t.Position());
      auto type = t.Identifier();
      if (!type) return Fail(error, "expected the type of parameter " + *param, t.Position());
      d.params.emplace_back(*param, *type);
    } while (t.Punct(','));
    if (!t.Punct(')')) return Fail(error, "expected ',' or ')'", t.Position());
  }
  // The result type is optional; without "as" the result stays empty.
  if (t.Keyword("as")) {
    auto type = t.Identifier();
    if (!type) return Fail(error, "expected the result type", t.Position());
    d.result = *type;
  }
  if (!t.AtEnd()) return Fail(error, "unexpected text after the declaration", t.Position());
  return d;
}

}  // namespace tinct::host
