#include "mask_checks.h"

#include <algorithm>

namespace tinct::calls {
namespace {

std::string Size(int32_t width, int32_t height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

bool Has(const std::vector<int> &values, int v) {
  return std::find(values.begin(), values.end(), v) != values.end();
}

}  // namespace

std::vector<Shape> ShapesOf(const std::vector<host::Picture> &pictures) {
  std::vector<Shape> shapes;
  for (const host::Picture &p : pictures)
    shapes.push_back(p ? Shape{p.width(), p.height(), p.depth()} : Shape{});
  return shapes;
}

std::vector<MaskProblem> MaskProblems(const Signature &s, const std::vector<Argument> &args,
                                      const std::vector<Shape> &pictures) {
  std::vector<MaskProblem> problems;
  const MethodNote *note = s.note;
  for (size_t i = 0; i < s.params.size(); ++i) {
    const Parameter &p = s.params[i];
    if (p.serves < 0 || !pictures[i].depth || !pictures[static_cast<size_t>(p.serves)].depth)
      continue;
    MaskProblem m{MaskProblem::Smaller, i, static_cast<size_t>(p.serves), pictures[i],
                  pictures[static_cast<size_t>(p.serves)]};
    m.needWidth = m.servedShape.width;
    m.needHeight = m.servedShape.height;
    // A crop of the served picture leaves less for the mask to cover.
    if (note && !note->maskCroppedBy.empty()) {
      const int crop = s.find(note->maskCroppedBy);
      if (crop >= 0 && args[static_cast<size_t>(crop)].kind == Argument::Point) {
        const Argument &a = args[static_cast<size_t>(crop)];
        if (a.x >= 0 && a.x <= m.needWidth) m.needWidth = a.x;
        if (a.y >= 0 && a.y <= m.needHeight) m.needHeight = a.y;
        m.crop = crop;
      }
    }
    if (m.maskShape.width < m.needWidth || m.maskShape.height < m.needHeight) {
      problems.push_back(m);
    } else if (note && !note->maskDepths.empty() && !Has(note->maskDepths, m.maskShape.depth)) {
      m.kind = MaskProblem::Depth;
      problems.push_back(m);
    } else if (note && Has(note->depthsIgnoringMask, m.servedShape.depth)) {
      m.kind = MaskProblem::IgnoredThere;
      problems.push_back(m);
    }
  }
  return problems;
}

std::string MaskWarning(const Signature &s, const MaskProblem &m, const Names &names) {
  const std::string mask = names.parameter(m.mask);
  const std::string served = names.parameter(m.served);
  const std::string will = s.name() + " will not apply it";
  switch (m.kind) {
    case MaskProblem::Smaller: {
      const std::string needed =
          m.crop < 0 ? served + " (" + Size(m.servedShape.width, m.servedShape.height) + ")"
                     : "the " + Size(m.needWidth, m.needHeight) + " part of " + served + " that " +
                           names.parameter(static_cast<size_t>(m.crop)) + " keeps";
      return mask + " (" + Size(m.maskShape.width, m.maskShape.height) + ") is smaller than " +
             needed + ": " + will;
    }
    case MaskProblem::Depth:
      return mask + " is loaded at " + Bits(m.maskShape.depth) + " and " + s.name() +
             " applies only " + Depths(s.note->maskDepths) + " masks (see " +
             names.depthSetting(m.mask) + "): " + will;
    case MaskProblem::IgnoredThere:
      return s.name() + " ignores " + mask + " on a " + Depths({m.servedShape.depth}) + " picture";
  }
  return {};
}

std::vector<std::string> MaskWarnings(const Signature &s, const std::vector<Argument> &args,
                                      const std::vector<Shape> &pictures, const Names &names) {
  std::vector<std::string> out;
  for (const MaskProblem &m : MaskProblems(s, args, pictures))
    out.push_back(MaskWarning(s, m, names));
  return out;
}

}  // namespace tinct::calls
