/*
 * Turns the part of a decoded image that is not pixels into Python values and back. One list of
 * named getter and setter pairs drives it: the properties, the state dict, pickling and equality
 * all walk that list, so a field added there appears in each of them. Text goes through one
 * decoding and one encoding helper, and a field must use the same encoding in both, or its bytes
 * would not survive the round trip.
 */
#include "metadata.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace tinct::python {
namespace {

// PNG keywords, languages and tEXt/zTXt text are Latin-1. The rest (iTXt
// text and its translated keyword, a TIFF's description, the readers'
// notes) is UTF-8, with bytes that are not read as surrogates so that every
// byte comes back.
py::str Decoded(const std::string &s, bool latin1) {
  const auto size = static_cast<Py_ssize_t>(s.size());
  PyObject *o = latin1 ? PyUnicode_DecodeLatin1(s.data(), size, nullptr)
                       : PyUnicode_DecodeUTF8(s.data(), size, "surrogateescape");
  if (!o) throw py::error_already_set();
  // The decoder returned a new reference. Stealing hands it to the wrapper; borrowing would add
  // another and leak the string.
  return py::reinterpret_steal<py::str>(o);
}

// The reverse of Decoded. A byte 0xFF that is not valid UTF-8 was read as the surrogate U+DCFF and
// is written back as 0xFF. Latin-1 has no such way out: a character above U+00FF, such as the euro
// sign, raises UnicodeEncodeError.
std::string Encoded(py::handle text, bool latin1) {
  PyObject *o = latin1 ? PyUnicode_AsLatin1String(text.ptr())
                       : PyUnicode_AsEncodedString(text.ptr(), "utf-8", "surrogateescape");
  if (!o) throw py::error_already_set();
  return std::string(py::reinterpret_steal<py::bytes>(o));
}

py::bytes Bytes(const std::vector<uint8_t> &data) {
  return py::bytes(reinterpret_cast<const char *>(data.data()), data.size());
}

// A unit without a row here has no name, and ResolutionOf then gives None in its place.
constexpr std::pair<image::Resolution::Unit, const char *> kUnits[] = {
    {image::Resolution::Inch, "inch"}, {image::Resolution::Centimetre, "cm"}};
constexpr std::pair<image::Subsampling, const char *> kSubsamplings[] = {
    {image::Subsampling::S444, "444"},
    {image::Subsampling::S422, "422"},
    {image::Subsampling::S420, "420"}};

// Finds the value for an exact name, or raises ValueError with `what` in front to say which field
// was wrong. The table is taken by reference to an array so that its length is deduced.
template <class Value, size_t N>
Value Named(const std::pair<Value, const char *> (&table)[N], const std::string &name,
            const char *what) {
  for (const auto &[value, n] : table)
    if (name == n) return value;
  throw py::value_error(std::string(what) + ": " + name + " is not one of the names tinct gives");
}

// The reverse of Named, except that a value without a row gives an empty string instead of an
// exception, which the caller can test for.
template <class Value, size_t N>
const char *NameOf(const std::pair<Value, const char *> (&table)[N], Value value) {
  for (const auto &[v, n] : table)
    if (v == value) return n;
  return "";
}

// One property of Metadata: its Python value, and the field set from one.
struct Field {
  // Both the property's name and its key in the pickled state. After a rename, FromState no longer
  // finds the field in a state saved under the former name and leaves it at its default.
  const char *name;
  std::function<py::object(const image::Image &)> get;
  std::function<void(image::Image &, py::handle)> set;
};

// Takes a pointer to the member, so the byte blocks share one getter and one setter. Both copy:
// the Python bytes object and the vector do not depend on each other afterwards.
Field BytesField(const char *name, std::vector<uint8_t> image::Image::*member) {
  return {name, [member](const image::Image &i) -> py::object { return Bytes(i.*member); },
          [member](image::Image &i, py::handle v) {
            const std::string data = py::reinterpret_borrow<py::bytes>(v);
            i.*member = {data.begin(), data.end()};
          }};
}

// For members whose type pybind11 converts by itself. T is deduced from the member pointer and
// decides what the setter's cast accepts.
template <class T>
Field PlainField(const char *name, T image::Image::*member) {
  return {name, [member](const image::Image &i) -> py::object { return py::cast(i.*member); },
          [member](image::Image &i, py::handle v) { i.*member = v.cast<T>(); }};
}

// Gives (x, y, unit), for example (300.0, 300.0, "inch"), or None when the resolution is not
// known.
py::object ResolutionOf(const image::Image &i) {
  const image::Resolution &r = i.resolution;
  if (!r.known()) return py::none();
  const char *unit = NameOf(kUnits, r.unit);
  return py::make_tuple(r.x, r.y, *unit ? py::object(py::str(unit)) : py::object(py::none()));
}

void SetResolution(image::Image &i, py::handle v) {
  // Cleared first, so None leaves no resolution behind, and a tuple whose unit is None gets the
  // default unit instead of keeping the previous one.
  i.resolution = {};
  if (v.is_none()) return;
  const auto t = py::reinterpret_borrow<py::tuple>(v);
  i.resolution.x = t[0].cast<double>();
  i.resolution.y = t[1].cast<double>();
  if (!t[2].is_none()) i.resolution.unit = Named(kUnits, t[2].cast<std::string>(), "resolution");
}

// The tuple's order is a contract with SetTexts, which reads the items by index. The text's
// encoding follows the chunk's international flag, while the keyword and language are Latin-1 in
// either case.
py::object TextsOf(const image::Image &i) {
  py::list out;
  for (const image::TextChunk &c : i.texts)
    out.append(py::make_tuple(Decoded(c.keyword, true), Decoded(c.text, !c.international),
                              c.compressed, c.international, Decoded(c.language, true),
                              Decoded(c.translatedKeyword, false)));
  return out;
}

void SetTexts(image::Image &i, py::handle v) {
  // Built aside and moved in at the end, so an item that fails to convert raises with the image's
  // old texts still in place.
  std::vector<image::TextChunk> texts;
  for (const py::handle item : v) {
    const auto t = py::reinterpret_borrow<py::tuple>(item);
    image::TextChunk c;
    c.compressed = t[2].cast<bool>();
    // Must be read before the text is encoded: the flag decides between UTF-8 and Latin-1, as it
    // did in TextsOf.
    c.international = t[3].cast<bool>();
    c.keyword = Encoded(t[0], true);
    c.text = Encoded(t[1], !c.international);
    c.language = Encoded(t[4], true);
    c.translatedKeyword = Encoded(t[5], false);
    texts.push_back(std::move(c));
  }
  i.texts = std::move(texts);
}

py::object TimeOf(const image::Image &i) {
  const image::Timestamp &t = i.time;
  if (!t.known()) return py::none();
  return py::make_tuple(t.year, t.month, t.day, t.hour, t.minute, t.second);
}

void SetTime(image::Image &i, py::handle v) {
  i.time = {};
  if (v.is_none()) return;
  const auto t = py::reinterpret_borrow<py::tuple>(v);
  // Filled by position, so this relies on Timestamp declaring its members in the order year,
  // month, day, hour, minute, second, the order TimeOf gives them in.
  i.time = {t[0].cast<int>(), t[1].cast<int>(), t[2].cast<int>(),
            t[3].cast<int>(), t[4].cast<int>(), t[5].cast<int>()};
}

py::object FormatOf(const image::Image &i) {
  return i.source ? py::object(py::str(image::FormatName(*i.source))) : py::object(py::none());
}

void SetFormat(image::Image &i, py::handle v) {
  // Emptied first, so that a source still empty after the loop means no format has this name.
  // Formats that can be read but not written are accepted here, unlike in Write.
  i.source.reset();
  if (v.is_none()) return;
  const std::string name = v.cast<std::string>();
  for (image::Format f : image::kFormats)
    if (name == image::FormatName(f)) i.source = f;
  if (!i.source) throw py::value_error("format: " + name + " is not a format tinct reads");
}

py::object SubsamplingOf(const image::Image &i) {
  return i.subsampling ? py::object(py::str(NameOf(kSubsamplings, *i.subsampling)))
                       : py::object(py::none());
}

void SetSubsampling(image::Image &i, py::handle v) {
  i.subsampling.reset();
  if (!v.is_none()) i.subsampling = Named(kSubsamplings, v.cast<std::string>(), "subsampling");
}

// Every field of image::Image that Metadata keeps, once: the properties and
// the pickled state are both made from this list.
const std::vector<Field> &Fields() {
  // Built on the first call and left unchanged: the property lambdas in BindMetadata keep
  // references to its elements, so these must neither move nor go away. The "grey" entry stands
  // for the channel count: True is 1 and False is 3, so an image with 4 channels would come back
  // from its state with 3.
  static const std::vector<Field> fields = {
      {"grey", [](const image::Image &i) -> py::object { return py::bool_(i.channels == 1); },
       [](image::Image &i, py::handle v) { i.channels = v.cast<bool>() ? 1 : 3; }},
      BytesField("icc", &image::Image::icc),
      BytesField("exif", &image::Image::exif),
      BytesField("xmp", &image::Image::xmp),
      {"resolution", ResolutionOf, SetResolution},
      {"texts", TextsOf, SetTexts},
      {"time", TimeOf, SetTime},
      {"description",
       [](const image::Image &i) -> py::object { return Decoded(i.description, false); },
       [](image::Image &i, py::handle v) { i.description = Encoded(v, false); }},
      PlainField("orientation", &image::Image::orientation),
      PlainField("one_bit", &image::Image::oneBit),
      PlainField("reduced_from_16_bits", &image::Image::reducedFrom16Bits),
      {"format", FormatOf, SetFormat},
      {"subsampling", SubsamplingOf, SetSubsampling},
      {"notes",
       [](const image::Image &i) -> py::object {
         py::list out;
         for (const std::string &n : i.notes) out.append(Decoded(n, false));
         return out;
       },
       [](image::Image &i, py::handle v) {
         // Collected separately, as in SetTexts, so a note that cannot be encoded leaves the old
         // list whole.
         std::vector<std::string> notes;
         for (const py::handle n : v) notes.push_back(Encoded(n, false));
         i.notes = std::move(notes);
       }},
      {"defect", [](const image::Image &i) -> py::object { return Decoded(i.defect, false); },
       [](image::Image &i, py::handle v) { i.defect = Encoded(v, false); }},
      PlainField("defects", &image::Image::defects),
  };
  return fields;
}

py::dict StateOf(const Metadata &m) {
  py::dict state;
  for (const Field &f : Fields()) state[f.name] = f.get(m.image);
  return state;
}

// Accepts a partial dict: {"orientation": 6} sets that field and leaves the others at their
// defaults. Keys that match no field are ignored.
Metadata FromState(const py::dict &state) {
  Metadata m;
  for (const Field &f : Fields())
    if (state.contains(f.name)) f.set(m.image, state[f.name]);
  return m;
}

}  // namespace

// Takes the image over and empties what depends on its pixels, so that a Metadata holds no large
// buffers and claims no size. The channel count stays, because "grey" is read from it. A new
// pixel-sized member of image::Image would have to be emptied here too.
Metadata MetadataOf(image::Image &&image) {
  Metadata m{std::move(image)};
  m.image.pixels = {};
  m.image.alpha = {};
  m.image.outer = {};
  m.image.width = m.image.height = 0;
  return m;
}

image::Subsampling SubsamplingNamed(const std::string &name) {
  return Named(kSubsamplings, name, "subsampling");
}

void BindMetadata(py::module_ &m) {
  py::class_<Metadata> metadata(
      m, "Metadata",
      "Everything a file held besides its pixels, as the codecs carry it to an output.");
  metadata.def(py::init<>());
  metadata.def(py::init(&FromState), py::arg("state"), "From a dict such as state() gives.");
  // Getters build a new Python object on each access, so appending to the list from `texts` or
  // `notes` does not change the Metadata; the whole list has to be assigned. Capturing `f` by
  // reference is sound because Fields() returns a static list.
  for (const Field &f : Fields())
    metadata.def_property(
        f.name, [&f](const Metadata &self) { return f.get(self.image); },
        [&f](Metadata &self, py::handle v) { f.set(self.image, v); });
  metadata.def("state", &StateOf, "Every field by name.");
  metadata.def("copy", [](const Metadata &self) { return self; });
  metadata.def("__copy__", [](const Metadata &self) { return self; });
  // Setters convert to C++ values, so a Metadata holds no Python object for `memo` to track and a
  // deep copy is a plain copy.
  metadata.def(
      "__deepcopy__", [](const Metadata &self, py::handle) { return self; }, py::arg("memo"));
  // Compares the state dicts, so only what is in Fields() counts. For another type, NotImplemented
  // lets Python ask the other operand and then fall back to identity, which makes == give False
  // instead of raising.
  metadata.def("__eq__", [](const Metadata &self, py::handle other) -> py::object {
    if (!py::isinstance<Metadata>(other))
      return py::reinterpret_borrow<py::object>(Py_NotImplemented);
    return py::bool_(StateOf(self).equal(StateOf(other.cast<const Metadata &>())));
  });
  metadata.def(py::pickle(&StateOf, &FromState));
}

}  // namespace tinct::python
