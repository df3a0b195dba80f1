/*
 * Compares the options given with the formats about to be written and collects a sentence for each
 * option found to have no effect. The tests run one after another, so warnings come out in a fixed
 * order, and the encoder options share one lambda for wording the reason. Nothing is printed here;
 * the caller gets the list.
 */
#include "unused_options.h"

#include <algorithm>

namespace tinct::cli {
namespace {

// A format as people write it: "jpg" is JPEG, "webp" WebP.
std::string Shown(image::Format format) {
  switch (format) {
    case image::Format::Png: return "PNG";
    case image::Format::Jpeg: return "JPEG";
    case image::Format::Tiff: return "TIFF";
    case image::Format::Webp: return "WebP";
    case image::Format::Gif: return "GIF";
  }
  return image::FormatName(format);
}

}  // namespace

std::vector<std::string> UnusedForOutputs(const Globals &g, const std::vector<std::string> &outputs,
                                          const std::vector<image::Format> &formats, bool batch) {
  std::vector<std::string> out;
  const auto writes = [&](image::Format f) {
    return std::find(formats.begin(), formats.end(), f) != formats.end();
  };
  // Empty unless there is exactly one output, which tells the lambda below that no single file can
  // be named.
  const std::string one = outputs.size() != 1      ? ""
                          : outputs.front() == "-" ? "standard output"
                                                   : outputs.front();
  if (Given(g, "--format") && !batch && image::FormatOf(g.output))
    out.push_back("--format has no effect: " + g.output + " names its own format");
  // Reads formats.front() for a single output outside a batch, so formats must then hold an entry.
  // With --quality, a.png gives "a.png is PNG", while a batch gives "no output is JPEG or WebP".
  const auto none = [&](const char *kinds) {
    return batch || one.empty() ? std::string("no output is ") + kinds
                                : one + " is " + Shown(formats.front());
  };
  if (Given(g, "--quality") && !writes(image::Format::Jpeg) && !writes(image::Format::Webp))
    out.push_back("--quality has no effect: " + none("JPEG or WebP"));
  if (Given(g, "--png-compression") && !writes(image::Format::Png) && !writes(image::Format::Tiff))
    out.push_back("--png-compression has no effect: " + none("PNG or TIFF"));
  if (Given(g, "--lossless") && !writes(image::Format::Webp))
    out.push_back("--lossless has no effect: " + none("WebP"));
  if (Given(g, "--subsampling") && !writes(image::Format::Jpeg) && !writes(image::Format::Webp))
    out.push_back("--subsampling has no effect: " + none("JPEG or WebP"));
  // Goes by the number of outputs, not by batch, so a directory receiving one file gets this
  // warning but not the next.
  if (Given(g, "-j") && outputs.size() <= 1) out.push_back("-j has no effect on a single file");
  if (Given(g, "--overwrite") && !batch)
    out.push_back("--overwrite has no effect on a single file");
  return out;
}

}  // namespace tinct::cli
