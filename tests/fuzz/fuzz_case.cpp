/*
 * Turns a string of bytes into one plug-in call and compares what comes of it with a model.
 * Runner::run takes the first three bytes for the host's settings and hands the rest to CallOnce,
 * which picks a method, builds the arguments both as host objects and as plain model values, and
 * asks model::Expect for the answer before it calls. One Reader passes through the helpers in
 * turn, so the order of the reads is the input format: moving one changes what stored inputs mean.
 * The host is kept between runs until its settings change or a case fails.
 */
#include "fuzz_case.h"

#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <sstream>
#include <vector>

#include "platform/host/host.h"
#include "reference.h"
#include "tests/support/row_bytes.h"

namespace tinct::fuzz {
namespace {

using host::Host;
using host::Object;
using host::Picture;
using host::Value;

// Reads the input front to back; past its end every read is 0.
class Reader {
 public:
  Reader(const uint8_t *data, size_t size) : data_(data), size_(size) {}
  // Because of the zeros an input of any length makes a full case: an empty one takes the first
  // version, word rows and the default placement, then calls InvertPicture with a nil source, a
  // nil mask and no progress object.
  uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  uint32_t u32() {
    uint32_t v = 0;
    // The first byte read is the highest: 00 00 01 2C gives 300.
    for (int i = 0; i < 4; ++i) v = v << 8 | byte();
    return v;
  }
  uint64_t u64() { return uint64_t{u32()} << 32 | u32(); }

 private:
  const uint8_t *data_;
  size_t size_, pos_ = 0;
};

constexpr double kVersions[] = {6.0, 5.5, 5.2, 5.0, 4.0};
// Indexed by run for the host and by ReadPicture, less one, for a single picture; the remainders
// taken there (3 and 4) rest on three entries.
constexpr TinctPlacement kPlacements[] = {kTinctPlaceDefault, kTinctPlaceGuardAfter,
                                          kTinctPlaceGuardBefore};
constexpr const char *kMethods[] = {
    "InvertPicture", "GrayScale",         "Brightness",
    "Contrast",      "ColorFilter",       "Blend",
    "Sepia",         "EnsurePictureBits", "EnsurePictureCompatible"};
// The order matters to ReadPicture: kinds 1 and 9 become pictures that are not pixel maps, and
// their remainders by 7 (1 and 2) must land on 24 and 32.
constexpr int32_t kDepths[] = {32, 24, 32, 24, 1, 8, 16};
// One index picks from this table and from kRowBases, so both must keep the same order; otherwise
// the model would lay out rows unlike the host's.
constexpr host::RowLength kRowLengths[] = {host::RowLength::Words, host::RowLength::Minimal,
                                           host::RowLength::Tight};
constexpr model::NewRows::Base kRowBases[] = {model::NewRows::Words, model::NewRows::Minimal,
                                              model::NewRows::Tight};

constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
// The values cluster around the limits Expect checks: 9 to 11 and 54 to 56 for Sepia, 99 to 101
// for Contrast, 254 to 256 for Brightness and ColorFilter.
constexpr int32_t kIntegers[] = {
    0,    1,    -1,       2,        3,     4,     9,      10,  11,  20,  54,  55,
    56,   99,   100,      101,      -99,   -100,  -101,   127, 128, 254, 255, 256,
    -254, -255, -256,     1000,     -1000, 8,     16,     24,  32,  33,  300, -300,
    kMax, kMin, kMax - 1, kMin + 1, 65535, 65536, -65536, -20, -10, 80,  30,  -40};

int32_t ReadInteger(Reader &in) {
  const uint8_t b = in.byte();
  // The top bit asks for four more bytes as any 32-bit value; without it one byte picks from the
  // table, so 7, 55 and 103 all give 10.
  if (b & 0x80) return static_cast<int32_t>(in.u32());
  return kIntegers[b % std::size(kIntegers)];
}

double ReadOpacity(Reader &in) {
  const uint8_t b = in.byte();
  if (b & 0x80) {
    // Raw bits reach every kind of double, NaNs and infinities included, which is why they are
    // copied and not converted from a number.
    const uint64_t bits = in.u64();
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
  }
  constexpr double inf = std::numeric_limits<double>::infinity();
  const double table[] = {std::nan(""), inf,   -inf,          0.0,       -0.0,
                          1.0,          0.5,   0.3,           0.25,      0.75,
                          1.5,          -0.5,  1e308,         -1e308,    5e-324,
                          0.999999,     0.001, -std::nan(""), 1.0 / 256, 255.0 / 256};
  return table[b % std::size(table)];
}

// Mostly small sides, now and then up to 300.
int32_t ReadSide(Reader &in) {
  const uint8_t b = in.byte();
  if (b < 0xF0) return b % 40;
  // The remainder runs from 0 to 260, so the side is 40 to 300.
  return 40 + static_cast<int32_t>(in.u32() % 261);
}

// An argument in two forms: the host's object for the call, and a copy of its state taken before
// the call, which serves both as the model's input and as proof that the plug-in left the picture
// alone.
struct Made {
  Picture picture;
  model::Pic model;
};

// Every byte of a buffer from a seed: 0 all zeros, 1 all ones, else noise.
void FillBytes(Picture &p, uint8_t seed) {
  uint32_t state = seed * 2654435761u + 1;
  for (int32_t y = 0; y < p.height(); ++y) {
    uint8_t *row = p.row(y);
    // Runs over the whole row, padding included, so that a plug-in which copies or changes padding
    // bytes shows up in the comparisons.
    for (int32_t i = 0; i < p.rowBytes(); ++i) {
      state ^= state << 13, state ^= state >> 17, state ^= state << 5;
      row[i] = seed == 0 ? 0 : seed == 1 ? 0xFF : static_cast<uint8_t>(state >> 7);
    }
  }
}

// A null picture gives a Pic that is not present. One that is no pixel map keeps its size and
// depth, which the model still checks for masks, but has no row length and no bytes.
model::Pic Snapshot(const Picture &p) {
  model::Pic m;
  if (!p) return m;
  m.present = true;
  m.width = p.width(), m.height = p.height(), m.depth = p.depth();
  m.pixMap = p.pictureType() == kPixMapPictureType;
  if (!m.pixMap) return m;
  m.rowBytes = p.rowBytes();
  for (int32_t y = 0; y < p.height(); ++y)
    m.bytes.insert(m.bytes.end(), p.row(y), p.row(y) + m.rowBytes);
  return m;
}

// A picture's row length: the host's own (0), tight (a quarter of the
// values: 24-bit rows of 3 x width bytes, any other depth's minimal rows), or
// the minimal rows padded by 0 to 63 bytes.
int32_t RowBytesOf(uint8_t rows, int32_t width, int32_t depth) {
  if (rows == 0) return 0;
  if (rows >= 0xC0) return test::TightRowBytes(width, depth);
  // 1, 65 and 129 all give no padding, 64 gives 63 bytes.
  return test::MinimalRowBytes(width, depth) + (rows - 1) % 64;
}

Made ReadPicture(Reader &in, Host &host) {
  const uint8_t kind = in.byte() % 16;
  const int32_t w = ReadSide(in), h = ReadSide(in);
  // All the fields are read before the nil case returns, so a nil picture takes the same bytes
  // from the input as any other and the arguments after it do not shift.
  const uint8_t rows = in.byte(), place = in.byte() % 4, seed = in.byte();
  Made made;
  if (kind == 0) return made;
  const int32_t depth = kDepths[kind % std::size(kDepths)];
  if (kind % 8 == 1) {  // 24- or 32-bit in its description
    // Such a picture uses only the sides, the depth and the seed; the row length and placement
    // read above have no effect on it.
    made.picture = host.newForeignPicture(w, h, depth, 2, [seed](int32_t x, int32_t y) {
      return host::Rgb{static_cast<uint8_t>(x * seed), static_cast<uint8_t>(y + seed),
                       static_cast<uint8_t>(x ^ y)};
    });
  } else {
    host::PictureOptions options;
    options.rowBytes = RowBytesOf(rows, w, depth);
    if (place) options.placement = kPlacements[place - 1];
    made.picture = host.newPicture(w, h, depth, options);
    // A picture the host did not make stays null, and Snapshot then tells the model it is nil. The
    // fill must come before the snapshot, or the model would work from other bytes than the
    // plug-in.
    if (made.picture) FillBytes(made.picture, seed);
  }
  made.model = Snapshot(made.picture);
  return made;
}

model::Point ReadPoint(Reader &in, Host &host, Object &object) {
  model::Point p;
  // Nil leaves `object` empty as well. The last case reads two signed bytes, -128 to 127, which
  // often fall on or just outside the small pictures, where clipping happens.
  switch (in.byte() % 3) {
    case 0: return p;
    case 1: p.x = ReadInteger(in), p.y = ReadInteger(in); break;
    default: p.x = static_cast<int8_t>(in.byte()), p.y = static_cast<int8_t>(in.byte()); break;
  }
  p.present = true;
  object = host.newPoint(p.x, p.y);
  return p;
}

std::vector<uint8_t> Bytes(const Picture &p) {
  std::vector<uint8_t> bytes;
  for (int32_t y = 0; y < p.height(); ++y)
    bytes.insert(bytes.end(), p.row(y), p.row(y) + p.rowBytes());
  return bytes;
}

// Where two buffers of rows first differ, or empty.
std::string FirstDifference(const std::vector<uint8_t> &want, const std::vector<uint8_t> &got,
                            int32_t rowBytes) {
  if (want.size() != got.size()) return "sizes differ";
  for (size_t i = 0; i < want.size(); ++i)
    if (want[i] != got[i]) {
      // With rows of 16 bytes index 37 is row 2 byte 5. The division cannot meet a zero row
      // length, as buffers of such rows are empty and the loop does not run.
      std::ostringstream s;
      s << "row " << i / static_cast<size_t>(rowBytes) << " byte "
        << i % static_cast<size_t>(rowBytes) << ": expected " << int{want[i]} << ", got "
        << int{got[i]};
      return s.str();
    }
  return {};
}

std::string Describe(const char *method, const model::Args &a) {
  std::ostringstream s;
  auto pic = [&](const char *name, const model::Pic &p) {
    s << " " << name << "=";
    if (!p.present)
      s << "nil";
    else
      s << p.width << "x" << p.height << "x" << p.depth << (p.pixMap ? "" : " (not a pixel map)")
        << " row " << p.rowBytes;
  };
  s << method;
  pic("src", a.src);
  pic("mask", a.mask);
  pic("fill", a.fill);
  s << " ints=" << a.ints[0] << "," << a.ints[1] << "," << a.ints[2] << " opacity=" << a.opacity;
  if (a.location.present) s << " location=" << a.location.x << "," << a.location.y;
  if (a.size.present) s << " size=" << a.size.x << "," << a.size.y;
  s << (a.progress ? " progress" : "");
  return s.str();
}

// Reads and makes one call's arguments, calls, and checks; every object
// the call involved is gone on return.
std::string CallOnce(Host &host, Reader &in, model::NewRows rows, bool &tried) {
  const char *method = kMethods[in.byte() % std::size(kMethods)];
  // Returns before `tried` is set and before anything else is read, so the caller can tell a
  // method that is not registered from one that passed.
  if (!host.findMethod(method)) return {};
  tried = true;

  model::Args a;
  Made src = ReadPicture(in, host), mask, fill;
  Object location, size, progress;
  model::Calls log;
  std::vector<Value> args{src.picture};
  const std::string_view m = method;
  auto readProgress = [&] {
    // Nil, a handler that logs each report, or an object without a handler. For the last
    // a.progress stays false, so the model expects no reports, as for nil.
    switch (in.byte() % 3) {
      case 0: break;
      case 1:
        progress =
            host.newProgressHandler([&log](int32_t v, int32_t t) { log.emplace_back(v, t); });
        a.progress = true;
        break;
      default: progress = host.newPlainObject(); break;
    }
    args.emplace_back(progress);
  };
  if (m == "Blend") {
    fill = ReadPicture(in, host);
    a.opacity = ReadOpacity(in);
    mask = ReadPicture(in, host);
    a.location = ReadPoint(in, host, location);
    a.size = ReadPoint(in, host, size);
    // The values must follow the method's parameter order, which here is also the order in which
    // they were read.
    args.insert(args.end(), {fill.picture, a.opacity, mask.picture, location, size});
    readProgress();
  } else if (m == "EnsurePictureBits") {
    a.ints[0] = ReadInteger(in);
    args.emplace_back(a.ints[0]);
  } else if (m != "EnsurePictureCompatible") {
    // Three values for ColorFilter, none for InvertPicture, one for Brightness, Contrast,
    // GrayScale and Sepia. Each goes to the call and the model alike.
    const int count = m == "ColorFilter" ? 3 : m == "InvertPicture" ? 0 : 1;
    for (int i = 0; i < count; ++i) args.emplace_back(a.ints[i] = ReadInteger(in));
    mask = ReadPicture(in, host);
    args.emplace_back(mask.picture);
    readProgress();
  }
  a.src = src.model, a.mask = mask.model, a.fill = fill.model;
  // Counted when all arguments exist and before the call, so that any difference at the end comes
  // from the call.
  const size_t inputs = host.liveObjects();

  const model::Result want = model::Expect(m, a, rows);
  std::string wrong;
  auto fail = [&](const std::string &what) {
    // Only the first fault is kept, since later ones often just follow from it.
    if (wrong.empty()) wrong = what;
  };
  {
    // The result lives only in this block; it has to be released before the objects and references
    // are counted below.
    Picture out = host.callPicture(method, args);
    switch (want.kind) {
      case model::Result::Nil:
        if (out) fail("a picture where nil was due");
        break;
      case model::Result::SameSource:
        // The two references due are the one `src` holds and the one that came back with `out`.
        if (out.get() != src.picture.get())
          fail("not the source itself");
        else if (host.references(src.picture) != 2)
          fail("the source without one reference added");
        break;
      case model::Result::Conversion: {
        // The model has no pixels for a conversion, so the host draws the same source itself. If
        // it cannot, nil is the right answer.
        Picture drawn = host.convert(src.picture, want.depth);
        if (!drawn) {
          if (out) fail("a conversion the host cannot make gave a picture");
        } else if (!out || out.get() == src.picture.get()) {
          fail("no new picture for a conversion");
        } else if (out.width() != drawn.width() || out.height() != drawn.height() ||
                   out.depth() != drawn.depth() || out.rowBytes() != drawn.rowBytes()) {
          fail("the conversion's size or depth");
        } else if (auto d = FirstDifference(Bytes(drawn), Bytes(out), out.rowBytes()); !d.empty()) {
          fail("the conversion's pixels: " + d);
        } else if (host.selectedTarget() != out.picture()) {
          fail("the new picture's graphics are not selected");
        }
        break;
      }
      case model::Result::Pixels: {
        if (!out) {
          fail("nil where a picture was due");
          break;
        }
        for (const Made *input : {&src, &mask, &fill})
          if (out.get() == input->picture.get()) fail("an input came back");
        // Stops here when an input came back, as comparing its size and bytes would say nothing
        // more.
        if (!wrong.empty()) break;
        if (out.width() != want.width || out.height() != want.height || out.depth() != want.depth ||
            out.rowBytes() != model::HostRowBytes(want.width, want.depth, rows)) {
          fail("the result's size or depth");
          break;
        }
        const std::vector<uint8_t> got = Bytes(out);
        const std::string d = FirstDifference(want.bytes, got, out.rowBytes());
        // With an opacity that is NaN the whole buffer may match either version; a mix of the two
        // fails. The message measures against the first.
        if (!d.empty() && (want.alternative.empty() || got != want.alternative))
          fail("the result's bytes: " + d);
        break;
      }
    }
    // Order and values must agree, not only the count. Results other than new pixels have an empty
    // list, so a single report with them is a fault.
    if (log != want.progress) {
      std::ostringstream s;
      s << "progress: " << log.size() << " reports, expected " << want.progress.size();
      fail(s.str());
    }
  }
  // Compares padding too. Pictures that are not pixel maps have no bytes to compare and are passed
  // over.
  for (const Made *input : {&src, &mask, &fill})
    if (input->picture && input->model.pixMap &&
        Snapshot(input->picture).bytes != input->model.bytes)
      fail("an input picture was changed");
  if (!host.heldLocks().empty()) fail("locks held: " + host.heldLocks());
  if (!host.misuse().empty()) fail("misuse: " + host.misuse());
  if (host.liveObjects() != inputs) fail("objects left behind");
  // More than 1 means the plug-in kept a reference, less that it released one it did not own.
  for (const Object *o : std::initializer_list<const Object *>{
           &src.picture, &mask.picture, &fill.picture, &location, &size, &progress})
    if (*o && host.references(*o) != 1) fail("a reference added or dropped");
  if (!wrong.empty()) return wrong + "\n  in " + Describe(method, a);
  return {};
}

}  // namespace

// Defined here, where Host is a complete type; the header only declares it, and unique_ptr needs
// the full type to destroy it.
Runner::Runner() = default;
Runner::~Runner() = default;

std::string Runner::run(const uint8_t *data, size_t size) {
  Reader in(data, size);
  tried_ = false;
  // The second byte: the extra row bytes of new pictures in its low three
  // bits, and above them how their rows start (rounded to words, minimal or
  // tight).
  const uint8_t version = in.byte() % 5, rows = in.byte(), place = in.byte() % 3;
  // A byte of 43 gives 43 / 8 % 3 = 2, tight rows, and 43 % 8 = 3 extra bytes.
  const model::NewRows newRows{kRowBases[rows / 8 % 3], rows % 8};
  // Packs the settings as read, so two bytes that mean the same rows, such as 43 and 67, still
  // make a new host.
  const uint32_t config = uint32_t{version} << 16 | uint32_t{rows} << 8 | place;
  if (!host_ || config != config_) {
    host_.reset();  // one host at a time
    host_ = std::make_unique<Host>(host::Options{.version = kVersions[version],
                                                 .extraRowBytes = newRows.extra,
                                                 .placement = kPlacements[place],
                                                 .rowLength = kRowLengths[rows / 8 % 3]});
    host_->load(TINCT_PLUGIN_PATH);
    config_ = config;
  }
  std::string wrong;
  try {
    // tried_ goes in by reference, so it holds its value even when the call throws.
    wrong = CallOnce(*host_, in, newRows, tried_);
  } catch (const std::exception &e) {  // arguments that do not fit the declaration
    wrong = std::string("the host refused the call: ") + e.what();
  }
  // CallOnce has released its own objects by now, so the host should have none left at all.
  if (wrong.empty() && host_->liveObjects() != 0) wrong = "objects outlive the call";
  // A host that saw a fault is not trusted with the next case.
  if (!wrong.empty()) host_.reset();
  return wrong;
}

}  // namespace tinct::fuzz
