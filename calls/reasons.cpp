/*
 * Explains a nil result by holding each argument against the rules noted for its parameter.
 * Arguments, parameters and notes are matched by index, and each check appends a phrase to one
 * list: values first, then omitted pictures, then depths taken singly, then depths compared
 * between pictures. The phrases are joined into one string, which stays empty when no rule was
 * broken.
 */
#include "reasons.h"

#include <algorithm>

#include "method_notes.h"
#include "platform/host/declaration.h"

namespace tinct::calls {
namespace {

std::string DepthOf(int depth) { return Depths({depth}); }

bool Has(const std::vector<int> &values, int64_t v) {
  return std::find(values.begin(), values.end(), v) != values.end();
}

}  // namespace

std::string NoPictureReason(const host::Method &method,
                            const std::vector<ArgumentDescription> &args) {
  const MethodNote *note = FindNote(method.name);
  // The shorter of the two lists bounds every index below; surplus parameters or arguments are not
  // examined.
  const size_t n = std::min(method.params.size(), args.size());
  std::vector<const ParamNote *> notes(n);
  std::vector<std::string> names(n);
  for (size_t i = 0; i < n; ++i) {
    // An entry can be null, and each check below skips those parameters, so a method without notes
    // gives no reasons.
    notes[i] = FindParamNote(note, method.params[i].name);
    names[i] = args[i].name.empty() ? method.params[i].name : args[i].name;
  }
  auto picture = [&](size_t i) { return args[i].kind == ArgumentDescription::Picture; };

  // In the order the methods test them: values first, then the pictures.
  std::vector<std::string> reasons;
  for (size_t i = 0; i < n; ++i) {
    if (!notes[i] || args[i].kind != ArgumentDescription::Integer) continue;
    const ParamRules &r = notes[i]->rules;
    const int64_t v = args[i].integer;
    // Both ends are allowed: with a range of 0 to 100, 100 passes and 101 is reported.
    if (r.range && (v < r.range->least || v > r.range->most))
      reasons.push_back(names[i] + " " + std::to_string(v) + " is outside " +
                        std::to_string(r.range->least) + " to " + std::to_string(r.range->most));
    if (!r.choices.empty() && !Has(r.choices, v))
      reasons.push_back(names[i] + " " + std::to_string(v) + " is not one of " +
                        Choices(r.choices));
  }
  for (size_t i = 0; i < n; ++i)
    if (notes[i] && notes[i]->rules.required && args[i].kind == ArgumentDescription::Nil)
      reasons.push_back(names[i] + " is not given");
  // Marks pictures already reported for their own depth, so that the comparison of pairs below
  // does not blame the same picture twice.
  std::vector<bool> badDepth(n, false);
  for (size_t i = 0; i < n; ++i) {
    if (!notes[i] || !picture(i) || notes[i]->rules.depths.empty()) continue;
    badDepth[i] = !Has(notes[i]->rules.depths, args[i].depth);
    if (badDepth[i])
      reasons.push_back(names[i] + " is " + DepthOf(args[i].depth) + " and " + method.name +
                        " takes only " + Depths(notes[i]->rules.depths) + " pictures");
  }
  for (size_t i = 0; i < n; ++i) {
    if (!notes[i] || !picture(i) || badDepth[i] || notes[i]->rules.sameDepthAs.empty()) continue;
    // The partner is looked up by its declared name, not by the caller's name in `names`, which
    // may be an option such as "--value".
    for (size_t j = 0; j < n; ++j)
      if (j != i && host::EqualsIgnoreCase(method.params[j].name, notes[i]->rules.sameDepthAs) &&
          picture(j) && !badDepth[j] && args[j].depth != args[i].depth)
        reasons.push_back(names[i] + " is " + DepthOf(args[i].depth) + " and " + names[j] + " " +
                          DepthOf(args[j].depth) + ": " + method.name +
                          " takes two pictures of one depth");
  }

  std::string out;
  for (const std::string &r : reasons) out += (out.empty() ? "" : "; ") + r;
  return out;
}

}  // namespace tinct::calls
