// The method rules of calls/ against the plug-in itself. For every numeric
// rule of every method, the values at and just beyond each end: an integer
// range or set of choices gives nil exactly outside it (and a reason for
// the nil exactly then); a clamped number gives, beyond its ends, NaN and
// infinities, the result of the end it is taken as; a picture's depths give
// nil exactly at the others. And the command's help shows each rule as the
// record has it, the record the Python docstrings are made from.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "calls/arguments.h"
#include "calls/method_notes.h"
#include "calls/reasons.h"
#include "cli/help.h"
#include "platform/host/declaration.h"
#include "platform/host/host.h"

namespace tinct::calls {
namespace {

// Different colours in the two pictures a method may mix, so that a clamp
// to the wrong end shows.
host::Rgb Source(int32_t x, int32_t y) {
  return {static_cast<uint8_t>(40 * x + 7), static_cast<uint8_t>(50 * y + 3), 200};
}
host::Rgb Other(int32_t x, int32_t y) {
  return {static_cast<uint8_t>(250 - 30 * y), 20, static_cast<uint8_t>(11 * x)};
}

// Help text in one line, as wrapping leaves it.
std::string OneLine(const std::string &text) {
  std::string out;
  for (char c : text) {
    if (c == '\n' || c == ' ') {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

class Bounds : public testing::Test {
 protected:
  void SetUp() override { host_.load(TINCT_PLUGIN_PATH); }

  host::Picture Made(int depth, bool other) {
    host::Picture p = host_.newPicture(5, 4, 32);
    p.fill(other ? Other : Source);
    return depth == 32 ? p : host_.convert(p, depth);
  }

  // A call the rules allow: each required picture at its first allowed
  // depth, each integer at its least or first choice, each number at 0.5.
  std::vector<Argument> Allowed(const Signature &s) {
    std::vector<Argument> args(s.params.size());
    for (size_t i = 0; i < s.params.size(); ++i) {
      const ParamNote *note = FindParamNote(s.note, s.params[i].name);
      const ParamRules rules = note ? note->rules : ParamRules{};
      Argument &a = args[i];
      switch (s.params[i].kind) {
        case ParamKind::Picture:
          if (!rules.required) break;
          a.kind = Argument::Picture;
          a.bits = rules.depths.empty() ? 32 : rules.depths.front();
          break;
        case ParamKind::Integer:
          a.kind = Argument::Integer;
          a.integer = rules.range              ? static_cast<int32_t>(rules.range->least)
                      : !rules.choices.empty() ? rules.choices.front()
                                               : 0;
          break;
        case ParamKind::Double:
          a.kind = Argument::Double;
          a.real = 0.5;
          break;
        default: break;
      }
    }
    return args;
  }

  struct Outcome {
    host::Picture result;
    std::string reason;  // why it is nil, by the rules
  };

  Outcome Call(const Signature &s, const std::vector<Argument> &args) {
    std::vector<host::Picture> pictures(args.size());
    std::vector<std::string> names;
    bool first = true;
    for (size_t i = 0; i < args.size(); ++i) {
      names.push_back(s.params[i].name);
      if (args[i].kind != Argument::Picture) continue;
      pictures[i] = Made(args[i].bits, !first);
      first = false;
    }
    std::vector<host::Object> objects;
    Outcome out;
    out.result = host_.callPicture(
        s.name(), ArgumentValues(host_, args, pictures, objects, [](size_t, int32_t, int32_t) {}));
    out.reason = NoPictureReason(*s.method, Described(args, pictures, names));
    return out;
  }

  static std::vector<uint8_t> Bytes(const host::Picture &p) {
    std::vector<uint8_t> out;
    for (int32_t y = 0; y < p.height(); ++y)
      out.insert(out.end(), p.row(y), p.row(y) + p.rowBytes());
    return out;
  }

  host::Host host_;
};

TEST_F(Bounds, EveryNumericRuleHoldsInTheModuleAndTheHelp) {
  int rules = 0;
  for (const host::Method &m : host_.methods()) {
    const Signature s = SignatureOf(m);
    if (!s.note) continue;
    const std::string help = OneLine(cli::MethodHelp(m));
    for (size_t i = 0; i < s.params.size(); ++i) {
      const ParamNote *note = FindParamNote(s.note, s.params[i].name);
      if (!note) continue;
      const ParamRules &r = note->rules;
      SCOPED_TRACE(m.name + " " + s.params[i].name);
      const std::string text = OneLine(ParamText(s.note, s.params[i].name));
      // What the help shows is the record's text, its numbers filled in.
      EXPECT_NE(help.find(text), std::string::npos) << help;

      // An integer taken where the rule takes it and refused elsewhere.
      const auto integers = [&](const std::vector<int64_t> &values, auto takes) {
        ++rules;
        for (int64_t v : values) {
          std::vector<Argument> args = Allowed(s);
          args[i].integer = static_cast<int32_t>(v);
          const Outcome out = Call(s, args);
          EXPECT_EQ(static_cast<bool>(out.result), takes(v)) << v;
          EXPECT_EQ(out.reason.empty(), takes(v)) << v << ": " << out.reason;
        }
      };
      if (r.range) {
        const int64_t least = r.range->least, most = r.range->most;
        EXPECT_NE(text.find(std::to_string(least) + " to " + std::to_string(most)),
                  std::string::npos);
        integers({least - 1, least, most, most + 1},
                 [&](int64_t v) { return v >= least && v <= most; });
      }
      if (!r.choices.empty()) {
        EXPECT_NE(text.find(Choices(r.choices)), std::string::npos);
        // Every value from below the least choice to beyond the most.
        std::vector<int64_t> values;
        for (int64_t v = r.choices.front() - 1; v <= r.choices.back() + 1; ++v) values.push_back(v);
        integers(values, [&](int64_t v) {
          return std::find(r.choices.begin(), r.choices.end(), v) != r.choices.end();
        });
      }
      if (r.clamp) {
        ++rules;
        EXPECT_NE(text.find(Decimal(r.clamp->least)), std::string::npos);
        EXPECT_NE(text.find(Decimal(r.clamp->most)), std::string::npos);
        const auto at = [&](double v) {
          std::vector<Argument> args = Allowed(s);
          args[i].real = v;
          const host::Picture result = Call(s, args).result;
          EXPECT_TRUE(result) << v;
          return result ? Bytes(result) : std::vector<uint8_t>{};
        };
        const double inf = std::numeric_limits<double>::infinity();
        const std::vector<uint8_t> least = at(r.clamp->least), most = at(r.clamp->most);
        EXPECT_NE(least, most);  // else the checks below could not fail
        EXPECT_EQ(at(r.clamp->least - 1), least);
        EXPECT_EQ(at(-inf), least);
        EXPECT_EQ(at(r.clamp->most + 1), most);
        EXPECT_EQ(at(inf), most);
        EXPECT_EQ(at(std::nan("")), at(r.clamp->nanAs));
      }
      if (!r.depths.empty()) {
        ++rules;
        for (int depth : kHostDepths) {
          // The pictures that must share its depth go along.
          std::vector<Argument> args = Allowed(s);
          args[i].bits = depth;
          for (size_t j = 0; j < s.params.size(); ++j) {
            const ParamNote *other = FindParamNote(s.note, s.params[j].name);
            if (other && host::EqualsIgnoreCase(other->rules.sameDepthAs, s.params[i].name))
              args[j].bits = depth;
          }
          if (!r.sameDepthAs.empty()) args[static_cast<size_t>(s.find(r.sameDepthAs))].bits = depth;
          const bool takes = std::find(r.depths.begin(), r.depths.end(), depth) != r.depths.end();
          const Outcome out = Call(s, args);
          EXPECT_EQ(static_cast<bool>(out.result), takes) << depth;
          EXPECT_EQ(out.reason.empty(), takes) << depth << ": " << out.reason;
        }
      }
    }
  }
  // Brightness, Contrast, Sepia, ColorFilter's three, EnsurePictureBits'
  // depth, Blend's opacity, and the depths of the seven colour effects'
  // pictures (Blend's two).
  EXPECT_EQ(rules, 16);
}

}  // namespace
}  // namespace tinct::calls
