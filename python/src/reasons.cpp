/*
 * Describes the arguments of a call that returned nil in the command's own terms and hands them to
 * its rules, which word the likely reasons.
 */
#include "reasons.h"

#include "calls/reasons.h"

namespace tinct::python {

std::string NoPictureReason(const calls::Signature &signature,
                            const std::vector<std::string> &names, const std::vector<CallArg> &args,
                            const std::vector<host::Picture> &pictures) {
  // The command's own rules, told what this call passed and how Python names it.
  std::vector<calls::ArgumentDescription> described(args.size());
  for (size_t i = 0; i < args.size(); ++i) {
    calls::ArgumentDescription &d = described[i];
    d.name = names[i];
    // A nil keeps only its name; its kind stays as constructed.
    if (args[i].nil) continue;
    switch (args[i].kind) {
      case calls::ParamKind::Picture:
        d.kind = calls::ArgumentDescription::Picture;
        // The picture the host made tells its real depth; the argument's own depth stands in where
        // `pictures` is too short or holds null at this place.
        d.depth = i < pictures.size() && pictures[i] ? pictures[i].depth() : args[i].depth;
        break;
      case calls::ParamKind::Point: d.kind = calls::ArgumentDescription::Point; break;
      case calls::ParamKind::Integer:
        d.kind = calls::ArgumentDescription::Integer;
        d.integer = args[i].integer;
        break;
      case calls::ParamKind::Double:
        d.kind = calls::ArgumentDescription::Double;
        d.real = args[i].real;
        break;
      default: d.kind = calls::ArgumentDescription::Object; break;
    }
  }
  return calls::NoPictureReason(*signature.method, described);
}

}  // namespace tinct::python
