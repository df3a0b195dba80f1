/*
 * Puts a call's arguments into the form that the command's own rules take, then leaves the choice
 * of reason to cli::NoPictureReason. Nothing is decided or worded here.
 */
#include "reasons.h"

#include "cli/reasons.h"

namespace tinct::python {

std::string NoPictureReason(const cli::Signature &signature, const std::vector<std::string> &names,
                            const std::vector<CallArg> &args,
                            const std::vector<host::Picture> &pictures) {
  // The command's own rules, told what this call passed and how Python names it.
  std::vector<cli::ArgumentDescription> described(args.size());
  // `names` needs an entry for each argument, since it is indexed unchecked; a nil argument passes
  // on its name alone and keeps the default kind.
  for (size_t i = 0; i < args.size(); ++i) {
    cli::ArgumentDescription &d = described[i];
    d.name = names[i];
    if (args[i].nil) continue;
    switch (args[i].kind) {
      case cli::ParamKind::Picture:
        d.kind = cli::ArgumentDescription::Picture;
        // `pictures` may be shorter than `args` or hold an empty entry; the depth recorded in the
        // argument then stands in.
        d.depth = i < pictures.size() && pictures[i] ? pictures[i].depth() : args[i].depth;
        break;
      case cli::ParamKind::Point: d.kind = cli::ArgumentDescription::Point; break;
      case cli::ParamKind::Integer:
        d.kind = cli::ArgumentDescription::Integer;
        d.integer = args[i].integer;
        break;
      case cli::ParamKind::Double:
        d.kind = cli::ArgumentDescription::Double;
        d.real = args[i].real;
        break;
      default: d.kind = cli::ArgumentDescription::Object; break;
    }
  }
  return cli::NoPictureReason(*signature.method, described);
}

}  // namespace tinct::python
