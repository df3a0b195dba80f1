/*
 * Finds the masks of a call that would not be applied and words each case as a message. ShapesOf
 * reduces host pictures to sizes and depths, MaskProblems compares each mask with the picture it
 * serves under the method's note, and MaskWarning puts a problem into the front end's own names.
 * CheckMasks runs the last two and files every message as an error or a warning, by the caller's
 * choice. Nothing is kept between calls. Arguments and shapes are looked up by parameter index, so
 * both lists need one entry per parameter.
 */
#include "mask_checks.h"

#include <algorithm>
#include <utility>

namespace tinct::calls {
namespace {

std::string Size(int32_t width, int32_t height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

bool Has(const std::vector<int> &values, int v) {
  return std::find(values.begin(), values.end(), v) != values.end();
}

// Orientations 5 to 8 show a picture with its sides swapped.
bool Swapped(const Shape &shape) { return shape.orientation >= 5 && shape.orientation <= 8; }

// The parameter whose stored orientation explains a mask too small: turned
// as shown, one of the two and not the other, the mask would cover what it
// must. -1 when none does.
int TurnedOne(const MaskProblem &m) {
  const bool mask = Swapped(m.maskShape), served = Swapped(m.servedShape);
  // With both sides swapped or neither, turning explains nothing, so only a difference between the
  // two goes on.
  if (mask == served) return -1;
  int32_t width = m.maskShape.width, height = m.maskShape.height;
  int32_t needWidth = m.needWidth, needHeight = m.needHeight;
  // Turning the mask swaps its own sides; turning the served picture swaps the size to be covered.
  // A 30x20 mask at orientation 6 for an upright 20x30 picture fails on height as stored, but
  // becomes 20x30 here and covers it, so the mask is returned.
  if (mask)
    std::swap(width, height);
  else
    std::swap(needWidth, needHeight);
  if (width < needWidth || height < needHeight) return -1;
  return static_cast<int>(mask ? m.mask : m.served);
}

}  // namespace

// A null picture still gets an entry, with depth 0, so that indexes keep matching the parameters.
// Orientation stays 1 here; a caller that knows a picture is stored turned has to set it
// afterwards.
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
    // A negative `serves` marks a parameter that is no mask. A nil mask, or a nil picture to
    // serve, leaves nothing to compare.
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
        // Each side is cropped on its own, and a value below 0 or beyond the picture leaves that
        // side whole: a Point of 40,-1 on a 100x80 picture needs a mask of 40x80.
        if (a.x >= 0 && a.x <= m.needWidth) m.needWidth = a.x;
        if (a.y >= 0 && a.y <= m.needHeight) m.needHeight = a.y;
        m.crop = crop;
      }
    }
    // A mask gets at most one problem, the first that holds: size, then its own depth, then the
    // served picture's depth. Without a note only the size can be judged.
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
      std::string text = mask + " (" + Size(m.maskShape.width, m.maskShape.height) +
                         ") is smaller than " + needed + ": " + will;
      // The hint about turning is given only where the front end has a setting to name for it.
      const int turned = names.autoOrient.empty() ? -1 : TurnedOne(m);
      if (turned >= 0) {
        const Shape &shape = static_cast<size_t>(turned) == m.mask ? m.maskShape : m.servedShape;
        text += "; " + names.parameter(static_cast<size_t>(turned)) +
                " is stored turned (EXIF orientation " + std::to_string(shape.orientation) +
                "), and " + names.autoOrient + " turns every picture upright first";
      }
      return text;
    }
    // MaskProblems reports this kind only when the method has a note with mask depths, which is
    // why s.note is read without a test.
    case MaskProblem::Depth:
      return mask + " is loaded at " + Bits(m.maskShape.depth) + " and " + s.name() +
             " applies only " + Depths(s.note->maskDepths) + " masks (see " +
             names.depthSetting(m.mask) + "): " + will;
    case MaskProblem::IgnoredThere:
      return s.name() + " ignores " + mask + " on a " + Depths({m.servedShape.depth}) + " picture";
  }
  return {};
}

// The match is exact, so "Error" or an empty word gives no value and the caller has to deal with
// it.
std::optional<MaskMismatch> MaskMismatchNamed(std::string_view word) {
  if (word == "error") return MaskMismatch::Error;
  if (word == "keep") return MaskMismatch::Keep;
  return std::nullopt;
}

MaskVerdict CheckMasks(const Signature &s, const std::vector<Argument> &args,
                       const std::vector<Shape> &pictures, const Names &names,
                       MaskMismatch choice) {
  MaskVerdict verdict;
  for (const MaskProblem &m : MaskProblems(s, args, pictures)) {
    const std::string why = MaskWarning(s, m, names);
    // Keep passes the message on as it is; otherwise the way to ask for the result anyway is added
    // in brackets.
    if (choice == MaskMismatch::Keep)
      verdict.warnings.push_back(why);
    else
      verdict.errors.push_back(why + " (" + names.keep + ")");
  }
  return verdict;
}

}  // namespace tinct::calls
