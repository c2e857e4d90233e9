#pragma once
// Methods of the module's classes, bound the way module-level functions are:
// the docstring's first line is the text signature ("symbol($self, name,
// domain=None)"), and the same Signature/CallArgs machinery parses the call.
#include <string>
#include <string_view>

#include "bindings/registry.hpp"
#include "bindings/thread_records.hpp"

namespace quorvane::py {

// "name($self, a, b=1)" -> "name(a, b=1)": the receiver is not a parameter of the call.
std::string without_receiver(std::string_view signature_line);

// The first line of a docstring (the text signature) and the name before "(".
constexpr std::string_view signature_line(std::string_view doc) { return doc.substr(0, doc.find('\n')); }
constexpr std::string_view function_name(std::string_view doc) { return doc.substr(0, doc.find('(')); }

template <FixedName Doc>
const char* method_name() {
  static const std::string name(function_name(Doc.view()));
  return name.c_str();
}

template <FixedName Doc, PyObject* (*Impl)(PyObject*, const CallArgs&)>
PyObject* method_trampoline(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&] {
    clear_thread_records();
    static const Signature sig = Signature::parse(without_receiver(signature_line(Doc.view())));
    CallArgs call(sig, args, nargs, kwnames, self);
    return Impl(self, call);
  });
}

template <PyObject* (*Impl)(PyObject*)>
PyObject* noargs_method_trampoline(PyObject* self, PyObject*) {
  return guarded([&] {
    clear_thread_records();
    return Impl(self);
  });
}

// A method with positional and keyword arguments. `Doc` is the whole
// docstring: "name($self, params)\n--\n\nbody".
template <FixedName Doc, PyObject* (*Impl)(PyObject*, const CallArgs&)>
PyMethodDef method(int extra_flags = 0) {
  return {method_name<Doc>(),
          reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&method_trampoline<Doc, Impl>)),
          METH_FASTCALL | METH_KEYWORDS | extra_flags, Doc.text};
}

template <FixedName Doc, PyObject* (*Impl)(PyObject*)>
PyMethodDef noargs_method() {
  return {method_name<Doc>(), &noargs_method_trampoline<Impl>, METH_NOARGS, Doc.text};
}

// A slot function body run under guarded(); for slots returning PyObject*.
template <class F>
PyObject* slot(F&& body) noexcept {
  return guarded(std::forward<F>(body));
}

// The type object of a heap class, built from its PyType_Spec on first call; a
// failure leaves the Python error set and returns NULL (retried next time).
PyObject* create_type_once(PyObject*& cache, PyType_Spec& spec);

// tp_new of classes that Python code cannot instantiate.
PyObject* refuse_construction(PyTypeObject*, PyObject*, PyObject*);

}  // namespace quorvane::py
