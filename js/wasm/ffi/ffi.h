// The part of libffi's interface that the host's registry uses, for the
// WebAssembly build, where no libffi is at hand. A wasm function is called
// through a table index and traps unless the caller's signature is exactly
// the callee's, so each call shape needs a caller compiled for it. A
// declaration's types reduce to two wasm value types (Integer and every
// handle are i32, Double is f64); a caller is compiled for each sequence of
// them up to kMaxArgs long and each result, and ffi_call picks one from the
// prepared shape. A shape that does not reduce so is refused at preparation,
// which the registry reports as a method it cannot register.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

enum ffi_status { FFI_OK = 0, FFI_BAD_TYPEDEF, FFI_BAD_ABI };
enum ffi_abi { FFI_DEFAULT_ABI = 0 };

struct ffi_type {
  size_t size;
  char wasm;  // 'i' (i32), 'd' (f64), 'v' (none)
};

inline ffi_type ffi_type_void{0, 'v'};
inline ffi_type ffi_type_sint32{4, 'i'};
inline ffi_type ffi_type_pointer{sizeof(void *), 'i'};
inline ffi_type ffi_type_double{8, 'd'};

using ffi_arg = uintptr_t;

struct ffi_cif {
  unsigned nargs = 0;
  ffi_type **arg_types = nullptr;
  ffi_type *rtype = nullptr;
  uint32_t doubles = 0;  // bit i: argument i is an f64
};

#define FFI_FN(f) (reinterpret_cast<void (*)()>(f))

namespace tinct::wasm_ffi {

inline constexpr unsigned kMaxArgs = 8;

template <typename T>
T Load(void *slot) {
  T value;
  std::memcpy(&value, slot, sizeof value);
  return value;
}

template <typename R>
void Store(void *result, R value) {
  if constexpr (std::is_same_v<R, int32_t>) {
    const auto wide = static_cast<ffi_arg>(static_cast<uint32_t>(value));
    std::memcpy(result, &wide, sizeof wide);
  } else {
    std::memcpy(result, &value, sizeof value);
  }
}

template <typename R, typename... A, size_t... I>
void Invoke(void (*fn)(), void *result, void **args, std::index_sequence<I...>) {
  auto typed = reinterpret_cast<R (*)(A...)>(fn);
  if constexpr (std::is_void_v<R>)
    typed(Load<A>(args[I])...);
  else
    Store<R>(result, typed(Load<A>(args[I])...));
}

// Walks the shape one argument at a time, each step instantiating both
// wasm types, until the arguments are all typed.
template <typename R, typename... A>
void Dispatch(const ffi_cif &cif, void (*fn)(), void *result, void **args) {
  constexpr unsigned typed = sizeof...(A);
  if (typed == cif.nargs) return Invoke<R, A...>(fn, result, args, std::index_sequence_for<A...>{});
  if constexpr (typed < kMaxArgs) {
    if (cif.doubles >> typed & 1u)
      Dispatch<R, A..., double>(cif, fn, result, args);
    else
      Dispatch<R, A..., int32_t>(cif, fn, result, args);
  }
}

}  // namespace tinct::wasm_ffi

inline ffi_status ffi_prep_cif(ffi_cif *cif, ffi_abi abi, unsigned nargs, ffi_type *rtype,
                               ffi_type **atypes) {
  if (abi != FFI_DEFAULT_ABI) return FFI_BAD_ABI;
  if (!cif || !rtype || nargs > tinct::wasm_ffi::kMaxArgs || (nargs && !atypes))
    return FFI_BAD_TYPEDEF;
  cif->nargs = nargs;
  cif->arg_types = atypes;
  cif->rtype = rtype;
  cif->doubles = 0;
  for (unsigned i = 0; i < nargs; ++i) {
    if (!atypes[i] || atypes[i]->wasm == 'v') return FFI_BAD_TYPEDEF;
    if (atypes[i]->wasm == 'd') cif->doubles |= 1u << i;
  }
  return FFI_OK;
}

inline void ffi_call(ffi_cif *cif, void (*fn)(), void *rvalue, void **avalue) {
  using namespace tinct::wasm_ffi;
  switch (cif->rtype->wasm) {
    case 'v': return Dispatch<void>(*cif, fn, rvalue, avalue);
    case 'd': return Dispatch<double>(*cif, fn, rvalue, avalue);
    default: return Dispatch<int32_t>(*cif, fn, rvalue, avalue);
  }
}
