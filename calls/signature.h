// A registered method as the command sees it: each parameter's kind and, for
// masks, the picture they serve. Derived from the host's parse of the
// declaration, with the method's note for what a declaration cannot say.
#pragma once

#include <string>
#include <vector>

#include "method_notes.h"
#include "platform/host/host.h"

namespace tinct::calls {

enum class ParamKind {
  Picture,  // a file, loaded at a depth
  Point,    // X,Y
  Integer,
  Double,
  Progress,  // an IProgressHandler, filled by the command
  Nil,       // an object the command cannot make: always nil
};
// The kind's name as the bindings describe parameters to their languages:
// "picture", "point", "integer", "double", "progress" or "nil".
const char *KindName(ParamKind kind);

struct Parameter {
  std::string name;      // as declared
  std::string typeName;  // as declared
  ParamKind kind;
  int serves = -1;          // for a mask: the index of the picture it serves
  bool oneBitOnly = false;  // a mask that only a one-bit picture serves
};

struct Signature {
  const host::Method *method = nullptr;
  const MethodNote *note = nullptr;
  std::vector<Parameter> params;
  // The first parameter when it is a picture, which the command takes
  // positionally and whose file's alpha and metadata go to the output.
  int mainPicture = -1;

  const std::string &name() const { return method->name; }
  // Index of the parameter of that name (any case), or -1.
  int find(std::string_view name) const;
};

Signature SignatureOf(const host::Method &method);

// For a mask parameter: the picture it serves when that is laid over the
// main one (Blend's fill picture), whose transparency stands in for the
// mask when none is given; else -1.
int OverlaidPictureOf(const Signature &s, size_t param);

}  // namespace tinct::calls
