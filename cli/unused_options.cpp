#include "unused_options.h"

#include <algorithm>

namespace tinct::cli {

std::vector<std::string> UnusedForOutputs(const Globals &g, const std::vector<std::string> &outputs,
                                          const std::vector<image::Format> &formats, bool batch) {
  std::vector<std::string> out;
  const auto writes = [&](image::Format f) { return std::find(formats.begin(), formats.end(), f) != formats.end(); };
  const std::string one = outputs.size() != 1 ? "" : outputs.front() == "-" ? "standard output" : outputs.front();
  if (Given(g, "--format") && !batch && image::FormatOf(g.output))
    out.push_back("--format has no effect: " + g.output + " names its own format");
  if (Given(g, "--quality") && !writes(image::Format::Jpeg))
    out.push_back("--quality has no effect: " + (batch ? "no output is JPEG" : one + " is PNG"));
  if (Given(g, "--png-compression") && !writes(image::Format::Png))
    out.push_back("--png-compression has no effect: " + (batch ? "no output is PNG" : one + " is JPEG"));
  if (Given(g, "-j") && outputs.size() <= 1) out.push_back("-j has no effect on a single file");
  if (Given(g, "--overwrite") && !batch) out.push_back("--overwrite has no effect on a single file");
  return out;
}

}  // namespace tinct::cli
