/*
 * Turns the text declarations a plug-in registers into prepared libffi calls, and later makes
 * those calls with checked arguments. Parameter and result types are resolved while a method is
 * being registered, so an interface has to be registered before any method that names it. A method
 * and its call site share one index in methods_ and callSites_, and Call depends on the two
 * growing in step. Refused methods are logged with the reason instead of throwing, whereas bad
 * arguments to a call throw Error.
 */
#include "registry.h"

#include <algorithm>
#include <string>

#include "platform/host/declaration.h"
#include "store.h"

namespace tinct::host {

namespace {
ffi_type *FfiType(Type type) {
  return type == Type::Integer  ? &ffi_type_sint32
         : type == Type::Double ? &ffi_type_double
                                : &ffi_type_pointer;
}
}  // namespace

// IProgressHandler counts as known without being registered once hostVersion_ reaches 5.5; below
// that it needs a registration like other interfaces.
bool Registry::KnowsInterface(std::string_view name) const {
  if (EqualsIgnoreCase(name, "IProgressHandler") && hostVersion_ >= 5.5) return true;
  return std::any_of(interfaces_.begin(), interfaces_.end(),
                     [&](const Interface &i) { return EqualsIgnoreCase(i.name, name); });
}

// The four fixed names are tried before the interfaces, so an interface registered as "Point"
// cannot replace the built-in type. An empty result makes RegisterMethod refuse the declaration.
std::optional<Type> Registry::TypeNamed(std::string_view name) const {
  if (EqualsIgnoreCase(name, "Integer")) return Type::Integer;
  if (EqualsIgnoreCase(name, "Double")) return Type::Double;
  if (EqualsIgnoreCase(name, "Picture")) return Type::Picture;
  if (EqualsIgnoreCase(name, "Point")) return Type::Point;
  if (KnowsInterface(name)) return Type::Object;
  return std::nullopt;
}

void Registry::RegisterMethod(const REALmethodDefinition *def) {
  // This runs for a null definition or a null declaration too, so both are tested before the text
  // is built.
  auto refuse = [&](const std::string &why) {
    registrations_.push_back(
        {Registration::Refused, std::string("refused \"") +
                                    (def && def->declaration ? def->declaration : "") +
                                    "\": " + why});
  };
  if (!def || !def->declaration || !def->function) return refuse("no declaration or no function");
  std::string error;
  auto parsed = ParseDeclaration(def->declaration, &error);
  if (!parsed) return refuse(error);
  Method m;
  m.name = parsed->name;
  m.declaration = def->declaration;
  m.function = def->function;
  CallSite site;
  for (auto &[pname, tname] : parsed->params) {
    auto type = TypeNamed(tname);
    if (!type) return refuse("unknown type " + tname + " of parameter " + pname);
    m.params.push_back({pname, *type, tname});
    site.types.push_back(FfiType(*type));
  }
  ffi_type *resultType = &ffi_type_void;
  if (!parsed->result.empty()) {
    auto type = TypeNamed(parsed->result);
    if (!type) return refuse("unknown result type " + parsed->result);
    m.result = *type;
    m.resultTypeName = parsed->result;
    resultType = FfiType(*type);
  }
  // Names are compared without case and parameters are ignored, so there is no overloading: the
  // first method registered under a name stays.
  for (auto &other : methods_)
    if (EqualsIgnoreCase(other.name, m.name)) return refuse("a method of that name exists");
  // The cif keeps a pointer to the argument type array instead of copying it, so it is prepared
  // against the stored call site and not the local one.
  CallSite &stored = callSites_.emplace_back(std::move(site));
  if (ffi_prep_cif(&stored.cif, FFI_DEFAULT_ABI, static_cast<unsigned>(stored.types.size()),
                   resultType, stored.types.data()) != FFI_OK) {
    // Without this removal callSites_ would be one longer than methods_, and every later method
    // would be called through the wrong call site.
    callSites_.pop_back();
    return refuse("the call cannot be prepared");
  }
  registrations_.push_back({Registration::Method, m.declaration});
  methods_.push_back(std::move(m));
}

void Registry::RegisterInterface(const REALinterfaceDefinition *def) {
  if (!def || !def->name) return;
  Interface i;
  i.name = def->name;
  i.version = def->version;
  // A null declaration becomes an empty string, so each entry keeps the position it had in the
  // definition. A null method table gives an interface without declarations.
  for (uint32_t k = 0; k < def->methodCount && def->methods; ++k)
    i.declarations.push_back(def->methods[k].declaration ? def->methods[k].declaration : "");
  registrations_.push_back({Registration::Interface, i.name});
  interfaces_.push_back(std::move(i));
}

void Registry::RegisterPluginVersion(int32_t version) {
  pluginVersion_ = version;
  registrations_.push_back({Registration::PluginVersion, std::to_string(version)});
}

// The result points into methods_, so registering another method may invalidate it.
const Method *Registry::Find(std::string_view name) const {
  for (const Method &m : methods_)
    if (EqualsIgnoreCase(m.name, name)) return &m;
  return nullptr;
}

Host::Result Registry::Call(const Method &m, const std::vector<Value> &args,
                            const Store &store) const {
  // The index comes from the address of m, which must therefore be an element of methods_, as
  // returned by Find; a copy of a Method would give a meaningless index.
  const CallSite &site = callSites_[static_cast<size_t>(&m - methods_.data())];
  if (args.size() != m.params.size())
    throw Error(m.name + " takes " + std::to_string(m.params.size()) + " arguments, not " +
                std::to_string(args.size()));

  union Slot {
    void *pointer;
    int32_t integer;
    double real;
  };
  // Both vectors get their full size up front because pointers holds addresses of slots, which
  // growth would invalidate.
  std::vector<Slot> slots(args.size());
  std::vector<void *> pointers(args.size());
  for (size_t i = 0; i < args.size(); ++i) {
    const Param &p = m.params[i];
    const Arg &a = args[i].arg;
    auto wrong = [&](const char *what) {
      return Error(m.name + ": argument " + std::to_string(i + 1) + " (" + p.name + " as " +
                   p.typeName + ") cannot be " + what);
    };
    switch (p.type) {
      case Type::Integer:
        if (!std::holds_alternative<int32_t>(a)) throw wrong("anything but an Integer");
        slots[i].integer = std::get<int32_t>(a);
        break;
      case Type::Double:
        // An Integer is accepted for a Double and widened, 7 becoming 7.0, but the Integer case
        // above takes no Double.
        if (std::holds_alternative<double>(a))
          slots[i].real = std::get<double>(a);
        else if (std::holds_alternative<int32_t>(a))
          slots[i].real = std::get<int32_t>(a);
        else
          throw wrong("anything but a number");
        break;
      case Type::Picture:
      case Type::Point:
      case Type::Object: {
        // An argument without a value leaves this null and is passed as nil, whichever object type
        // is declared.
        void *handle = nullptr;
        if (std::holds_alternative<REALpictureStruct *>(a))
          handle = std::get<REALpictureStruct *>(a);
        else if (std::holds_alternative<REALobjectStruct *>(a))
          handle = std::get<REALobjectStruct *>(a);
        else if (!std::holds_alternative<std::monostate>(a))
          throw wrong("a number");
        if (handle) {
          // Lookup finds the address among the live objects, so a stale handle is rejected before
          // its header is read. For Type::Object only liveness is checked, not which interface the
          // object implements.
          const ObjectHeader *o = store.Lookup(handle);
          if (!o) throw wrong("a handle that is not a live object");
          if (p.type == Type::Picture && o->kind != Kind::Picture)
            throw wrong("an object that is not a Picture");
          if (p.type == Type::Point && o->kind != Kind::Point)
            throw wrong("an object that is not a Point");
        }
        slots[i].pointer = handle;
        break;
      }
    }
    pointers[i] = &slots[i];
  }

  // libffi writes integer results narrower than a register as a whole ffi_arg, so a plain int32_t
  // would be too small a buffer; the value is narrowed again below.
  union {
    ffi_arg integer;
    void *pointer;
    double real;
  } ret{};
  ffi_call(const_cast<ffi_cif *>(&site.cif), FFI_FN(m.function), &ret, pointers.data());
  if (!m.result) return std::monostate{};
  switch (*m.result) {
    case Type::Integer: return static_cast<int32_t>(ret.integer);
    case Type::Double: return ret.real;
    case Type::Picture: return Picture::adopt(static_cast<REALpictureStruct *>(ret.pointer));
    default:
      // An object result: keep the reference it carries.
      Object::adopt(static_cast<REALobjectStruct *>(ret.pointer));
      return std::monostate{};
  }
}

}  // namespace tinct::host
