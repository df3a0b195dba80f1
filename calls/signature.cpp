/*
 * Turns a host method into the signature the command works with. A first pass over the parameters
 * gives each its kind and finds the first picture; a second links each mask to the picture it
 * serves, which needs the complete list because that picture may be declared after the mask. The
 * links are indices into the parameter list, with -1 for none.
 */
#include "signature.h"

#include "platform/host/declaration.h"

namespace tinct::calls {
namespace {

bool EndsWithIgnoreCase(std::string_view text, std::string_view suffix) {
  // The size is tested first because the subtraction is unsigned and would wrap for a text shorter
  // than the suffix.
  return text.size() >= suffix.size() &&
         host::EqualsIgnoreCase(text.substr(text.size() - suffix.size()), suffix);
}

bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         host::EqualsIgnoreCase(text.substr(0, prefix.size()), prefix);
}

ParamKind KindOf(const host::Param &p) {
  switch (p.type) {
    case host::Type::Picture: return ParamKind::Picture;
    case host::Type::Point: return ParamKind::Point;
    case host::Type::Integer: return ParamKind::Integer;
    case host::Type::Double: return ParamKind::Double;
    case host::Type::Object:
      return host::EqualsIgnoreCase(p.typeName, "IProgressHandler") ? ParamKind::Progress
                                                                    : ParamKind::Nil;
  }
  return ParamKind::Nil;
}

}  // namespace

int Signature::find(std::string_view name) const {
  for (size_t i = 0; i < params.size(); ++i)
    if (host::EqualsIgnoreCase(params[i].name, name)) return static_cast<int>(i);
  return -1;
}

Signature SignatureOf(const host::Method &method) {
  Signature s;
  // Only the address is kept, so the method must outlive the signature.
  s.method = &method;
  s.note = FindNote(method.name);
  int firstPicture = -1;
  for (const host::Param &p : method.params) {
    s.params.push_back({p.name, p.typeName, KindOf(p)});
    if (s.params.back().kind == ParamKind::Picture && firstPicture < 0)
      firstPicture = static_cast<int>(s.params.size() - 1);
  }
  // A first picture further back still serves as the default for masks, but there is then no main
  // picture and the index stays -1.
  if (firstPicture == 0) s.mainPicture = 0;

  // A picture parameter named "...mask" is a mask. "mask" serves the first
  // picture; "fillMask" serves the picture whose name starts with "fill".
  const bool oneBitMasks = s.note && s.note->maskDepths == std::vector<int>{1};
  for (size_t i = 0; i < s.params.size(); ++i) {
    Parameter &p = s.params[i];
    if (p.kind != ParamKind::Picture || static_cast<int>(i) == firstPicture ||
        !EndsWithIgnoreCase(p.name, "mask"))
      continue;
    // Drops the four letters of "mask": "fillMask" leaves "fill", "mask" leaves nothing.
    const std::string_view prefix = std::string_view(p.name).substr(0, p.name.size() - 4);
    // Stays in force when the prefix matches no other picture. It is a valid index here, since
    // this parameter is itself a picture and not the first one.
    p.serves = firstPicture;
    if (!prefix.empty())
      for (size_t j = 0; j < s.params.size(); ++j)
        if (j != i && s.params[j].kind == ParamKind::Picture &&
            StartsWithIgnoreCase(s.params[j].name, prefix)) {
          p.serves = static_cast<int>(j);
          break;
        }
    p.oneBitOnly = oneBitMasks;
  }
  return s;
}

int OverlaidPictureOf(const Signature &s, size_t param) {
  // A parameter that is no mask serves -1, which comes back as -1 whether or not there is a main
  // picture.
  const int served = s.params[param].serves;
  return served == s.mainPicture ? -1 : served;
}

const char *KindName(ParamKind kind) {
  switch (kind) {
    case ParamKind::Picture: return "picture";
    case ParamKind::Point: return "point";
    case ParamKind::Integer: return "integer";
    case ParamKind::Double: return "double";
    case ParamKind::Progress: return "progress";
    case ParamKind::Nil: return "nil";
  }
  return "nil";
}

}  // namespace tinct::calls
