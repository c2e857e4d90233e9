#pragma once
// What each area of the binding layer contributes to the module: functions,
// classes and constants by name. The module initialiser walks the fixed
// registration list and adds whatever an area provides for each row, so the
// module's order never depends on which areas exist yet.
#include <algorithm>
#include <span>
#include <string_view>

#include "bindings/args.hpp"
#include "bindings/exceptions.hpp"
#include "bindings/thread_records.hpp"

namespace quorvane::py {

using FastCallFn = PyObject* (*)(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);
using NoArgsFn = PyObject* (*)(PyObject*, PyObject*);

struct FunctionBinding {
  std::string_view name;
  FastCallFn fastcall = nullptr;  // exactly one of the two is set
  NoArgsFn noargs = nullptr;
  std::string_view doc_body = {};
};

struct ClassBinding {
  std::string_view name;
  PyObject* (*type)();  // the type object, created on first call; borrowed
};

struct ConstantBinding {
  std::string_view name;
  PyObject* (*make)();  // new reference
};

struct AreaBindings {
  std::span<const FunctionBinding> functions;
  std::span<const ClassBinding> classes = {};
  std::span<const ConstantBinding> constants = {};
};

// Every area of the binding layer, in no particular order (registry.cpp).
std::span<const AreaBindings> binding_areas();

// The parsed text signature of a registered function (from the registration list).
const Signature& registered_signature(std::string_view function);

template <size_t N>
struct FixedName {
  char text[N]{};
  constexpr FixedName(const char (&s)[N]) { std::copy_n(s, N, text); }
  constexpr std::string_view view() const { return {text, N - 1}; }
};

// A binding taking positional and keyword arguments, parsed by its registered signature.
template <FixedName Name, PyObject* (*Impl)(const CallArgs&)>
PyObject* fastcall_trampoline(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&] {
    clear_thread_records();
    static const Signature& sig = registered_signature(Name.view());
    CallArgs call(sig, args, nargs, kwnames);
    return Impl(call);
  });
}

template <PyObject* (*Impl)()>
PyObject* noargs_trampoline(PyObject*, PyObject*) {
  return guarded([] {
    clear_thread_records();
    return Impl();
  });
}

template <FixedName Name, PyObject* (*Impl)(const CallArgs&)>
constexpr FunctionBinding bind(std::string_view doc_body = {}) {
  return {Name.view(), &fastcall_trampoline<Name, Impl>, nullptr, doc_body};
}

template <FixedName Name, PyObject* (*Impl)()>
constexpr FunctionBinding bind_noargs(std::string_view doc_body = {}) {
  return {Name.view(), nullptr, &noargs_trampoline<Impl>, doc_body};
}

}  // namespace quorvane::py
