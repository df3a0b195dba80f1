/*
 * Builds one JSON text by appending to a string, with no tree in between, so calls must run in the
 * order of the output. DescribeMethods walks the host's methods; each becomes a signature with its
 * note, and its parameters and their rules are nested inside. The Writer passed along is the one
 * state they share.
 */
#include "json.h"

#include <cmath>
#include <cstdio>

#include "calls/signature.h"

namespace tinct::wasm {
namespace {

class Writer {
 public:
  std::string text;

  Writer &raw(std::string_view s) {
    text += s;
    return *this;
  }
  Writer &str(std::string_view s) {
    text += '"';
    for (char c : s) {
      if (c == '"' || c == '\\') {
        text += '\\';
        text += c;
      } else if (static_cast<unsigned char>(c) < 0x20) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\u%04x", c);
        text += buf;
      } else {
        text += c;
      }
    }
    text += '"';
    return *this;
  }
  Writer &key(std::string_view k) {
    // The last character tells whether a comma is due: after an opening brace or bracket this is
    // the first member. A string value ending in '{' can't mislead it, since str closes with a
    // quote.
    if (!text.empty() && text.back() != '{' && text.back() != '[') text += ',';
    return str(k).raw(":");
  }
  Writer &item() {
    if (!text.empty() && text.back() != '{' && text.back() != '[') text += ',';
    return *this;
  }
  Writer &num(double v) {
    // JSON has no infinity, but 1e999 overflows to it when JavaScript parses the number.
    if (std::isinf(v)) return raw(v > 0 ? "1e999" : "-1e999");
    char buf[32];
    // Seventeen significant digits bring a double back exactly, and a whole number such as 24
    // prints without a fraction.
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return raw(buf);
  }
  Writer &ints(const std::vector<int> &values) {
    raw("[");
    for (int v : values) item().num(v);
    return raw("]");
  }
};

// A rule that isn't set leaves its key out, except required, which is written either way.
void Rules(Writer &w, const calls::ParamRules &r) {
  w.raw("{");
  if (r.range)
    w.key("range")
        .raw("[")
        .num(double(r.range->least))
        .raw(",")
        .num(double(r.range->most))
        .raw("]");
  if (r.clamp) w.key("clamp").raw("[").num(r.clamp->least).raw(",").num(r.clamp->most).raw("]");
  if (!r.choices.empty()) w.key("choices").ints(r.choices);
  w.key("required").raw(r.required ? "true" : "false");
  if (!r.depths.empty()) w.key("depths").ints(r.depths);
  if (!r.sameDepthAs.empty()) w.key("sameDepthAs").str(r.sameDepthAs);
  w.raw("}");
}

void Param(Writer &w, const calls::Signature &s, size_t i) {
  const calls::Parameter &p = s.params[i];
  w.item().raw("{");
  w.key("name").str(p.name);
  w.key("typeName").str(p.typeName);
  w.key("kind").str(calls::KindName(p.kind));
  w.key("serves").num(p.serves);
  w.key("oneBitOnly").raw(p.oneBitOnly ? "true" : "false");
  w.key("overlaid").num(calls::OverlaidPictureOf(s, i));
  w.key("text").str(calls::ParamText(s.note, p.name));
  const calls::ParamNote *note = calls::FindParamNote(s.note, p.name);
  w.key("rules");
  Rules(w, note ? note->rules : calls::ParamRules{});
  w.raw("}");
}

void Method(Writer &w, const host::Method &m) {
  const calls::Signature s = calls::SignatureOf(m);
  // May be null; the keys below then get empty or default values, so each method's object has the
  // same keys.
  const calls::MethodNote *note = s.note;
  w.item().raw("{");
  w.key("name").str(m.name);
  w.key("declaration").str(m.declaration);
  w.key("result").str(m.result ? m.resultTypeName : "");
  w.key("mainPicture").num(s.mainPicture);
  w.key("summary").str(note ? note->summary : "");
  w.key("maskDepths").ints(note ? note->maskDepths : std::vector<int>{});
  w.key("maskCroppedBy").str(note ? note->maskCroppedBy : "");
  w.key("depthsIgnoringMask").ints(note ? note->depthsIgnoringMask : std::vector<int>{});
  const calls::StripRule strips = note ? note->strips : calls::StripRule{};
  w.key("strips").raw("{");
  w.key("strips").raw(strips.strips ? "true" : "false");
  w.key("shiftedPoint").str(strips.shiftedPoint);
  w.key("longestSide").num(strips.longestSide);
  w.raw("}");
  w.key("params").raw("[");
  for (size_t i = 0; i < s.params.size(); ++i) Param(w, s, i);
  w.raw("]}");
}

}  // namespace

std::string DescribeMethods(const host::Host &host) {
  Writer w;
  w.raw("{");
  w.key("depths").ints({std::begin(calls::kHostDepths), std::end(calls::kHostDepths)});
  w.key("methods").raw("[");
  for (const host::Method &m : host.methods()) Method(w, m);
  w.raw("]}");
  return w.text;
}

}  // namespace tinct::wasm
