// The Python `PrimitiveRegistry` class: a probed registry of the built-in
// primitives with its capability bits and coverage report, and the module
// function `_build_features()`.
#include <array>
#include <memory>
#include <string>
#include <utility>

#include "bindings/areas.hpp"
#include "bindings/convert.hpp"
#include "bindings/methods.hpp"
#include "primitive/registry.hpp"

namespace quorvane::py {

namespace {

// Instance layout of the Python class: the standard object header followed by one heap pointer.
// new_registry_object fills the pointer right after allocation and registry_dealloc deletes it, so
// the pair must stay in step. PyType_GenericAlloc zeroes the memory, so the pointer is null
// between those two steps.
struct RegistryObject {
  PyObject_HEAD
  PrimitiveRegistry* registry;  // owned; deleted with the object
};

// The position of a key is its bit number, because capability_dict tests bit i for key i.
// Reordering or inserting a name therefore changes the meaning of every later bit.
constexpr std::array<std::string_view, 8> kCapabilityKeys = {
    "simplify", "diff_forward", "diff_reverse", "numeric_f64", "numeric_ball", "lower_llvm", "lean_theorem",
    "taylor_model"};

const PrimitiveRegistry& registry_of(PyObject* self) { return *reinterpret_cast<RegistryObject*>(self)->registry; }

// The key is copied into a std::string because a string_view need not end in a NUL, which the C
// call requires. PyDict_SetItemString takes its own reference to the value, so callers can pass
// the pointer of a temporary Ref.
void set_item(PyObject* dict, std::string_view key, PyObject* value) {
  if (PyDict_SetItemString(dict, std::string(key).c_str(), value) < 0) throw_error_set();
}

// Every key is present in the result, set to False when its bit is clear, and bits from 8 up are
// ignored. With bits = 5 (binary 101), "simplify" and "diff_reverse" are True and the other six
// are False.
Ref capability_dict(uint32_t bits) {
  Ref d = Ref::check(PyDict_New());
  for (size_t i = 0; i < kCapabilityKeys.size(); ++i) set_item(d.get(), kCapabilityKeys[i], boolean((bits >> i) & 1).get());
  return d;
}

PyObject* registry_type();

// The registry is built first and held by a unique_ptr, so a failed allocation frees it and an
// exception from building it leaves no half-made Python object. Ownership passes to the object by
// release() once the allocation has succeeded.
Ref new_registry_object() {
  auto registry = std::make_unique<PrimitiveRegistry>(default_registry());
  PyObject* obj = PyType_GenericAlloc(reinterpret_cast<PyTypeObject*>(registry_type()), 0);
  if (!obj) throw_error_set();
  reinterpret_cast<RegistryObject*>(obj)->registry = registry.release();
  return Ref::steal(obj);
}

// The type argument can be ignored because kSpec does not set the flag that permits subclassing.
// Both argument containers may be null, hence the tests before their sizes are read.
PyObject* registry_new(PyTypeObject*, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    if ((args && PyTuple_Size(args) > 0) || (kwargs && PyDict_Size(kwargs) > 0))
      raise(PyExc_TypeError, "PrimitiveRegistry() takes no arguments");
    return new_registry_object().release();
  });
}

// Instances of a heap type hold a reference to their type. The type is read first, since self is
// gone after the free call, and released last, since the free function is looked up through it.
void registry_dealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  delete reinterpret_cast<RegistryObject*>(self)->registry;
  reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free))(self);
  Py_DECREF(type);
}

// The interpreter calls this slot directly, so the body runs under slot: a C++ exception must not
// unwind into the interpreter's C code.
PyObject* registry_repr(PyObject* self) {
  return slot([&] { return str("PrimitiveRegistry(" + std::to_string(registry_of(self).size()) + " primitives)").release(); });
}

// Registered with METH_STATIC, so there is no instance to read. It gives the same result as
// calling the class: a new object with a registry of its own.
PyObject* default_registry_method(PyObject*, const CallArgs&) { return new_registry_object().release(); }

PyObject* capabilities(PyObject* self, const CallArgs& a) {
  const std::string name = to_string(a, 0);
  return capability_dict(registry_of(self).capabilities(name)).release();
}

PyObject* is_registered(PyObject* self, const CallArgs& a) {
  const std::string name = to_string(a, 0);
  return boolean(registry_of(self).is_registered(name)).release();
}

// Builds one dict per row, with the eight capability keys plus "name". A failure midway drops the
// partly filled list, whose empty slots Python tolerates on deallocation.
PyObject* coverage_report(PyObject* self) {
  const std::vector<CoverageRow> rows = registry_of(self).sorted_names();
  Ref list = Ref::check(PyList_New(Py_ssize_t(rows.size())));
  for (size_t i = 0; i < rows.size(); ++i) {
    Ref d = capability_dict(rows[i].bits);
    set_item(d.get(), "name", str(rows[i].name).get());
    // PyList_SetItem steals the reference, so the dict is released into it; passing get() would
    // drop the reference twice.
    PyList_SetItem(list.get(), Py_ssize_t(i), d.release());
  }
  return list.release();
}

PyObject* coverage_report_markdown_method(PyObject* self) {
  return str(coverage_report_markdown(registry_of(self).sorted_names())).release();
}

PyMethodDef kMethods[] = {
    method<"default_registry()\n--\n\nReturn a registry pre-populated with Quorvane's built-in primitives.",
           default_registry_method>(METH_STATIC),
    method<"capabilities($self, name)\n--\n\nReturn the capability bitfield for a named primitive as a dict.",
           capabilities>(),
    method<"is_registered($self, name)\n--\n\nReturn True if a primitive with this name is registered.",
           is_registered>(),
    noargs_method<"coverage_report($self)\n--\n\nReturn the coverage report as a list of dicts.", coverage_report>(),
    noargs_method<"coverage_report_markdown($self)\n--\n\nReturn the coverage report as a Markdown string.",
                  coverage_report_markdown_method>(),
    {nullptr, nullptr, 0, nullptr},
};

// The table is read when the type is created and must end with the zero entry.
PyType_Slot kSlots[] = {
    {Py_tp_doc, const_cast<char*>("Python-visible wrapper around [`PrimitiveRegistry`].")},
    {Py_tp_new, reinterpret_cast<void*>(registry_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(registry_dealloc)},
    {Py_tp_repr, reinterpret_cast<void*>(registry_repr)},
    {Py_tp_methods, kMethods},
    {0, nullptr},
};
// The basic size must be that of RegistryObject, or the registry pointer would lie outside the
// allocated memory.
PyType_Spec kSpec = {"quorvane.PrimitiveRegistry", sizeof(RegistryObject), 0,
                     Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, kSlots};

// The static pointer keeps the type between calls, so instances and the module's class entry share
// one type object. The function is declared earlier because new_registry_object needs it before
// kSpec exists.
PyObject* registry_type() {
  static PyObject* type = nullptr;
  return create_type_once(type, kSpec);
}

// What this build can do: a feature is True only when its Python entry points
// work. The parallel rewriters and the e-graph simplifier are; Gröbner bases
// and the native code generator are not reachable from the module yet.
PyObject* py_build_features() {
  // These are fixed constants and nothing is probed at run time, so a flag has to be edited by
  // hand when its entry points change.
  constexpr std::pair<std::string_view, bool> kFeatures[] = {
      {"egraph", true},  {"groebner", false},   {"jit", false},      {"native_codegen", false},
      {"llvm_jit", false}, {"orc_jit", false}, {"parallel", true}, {"cuda", false},
  };
  Ref d = Ref::check(PyDict_New());
  for (const auto& [key, on] : kFeatures) set_item(d.get(), key, boolean(on).get());
  return d.release();
}

// The entry holds the function and not the type, since the type does not exist until registry_type
// runs.
constexpr ClassBinding kClasses[] = {{"PrimitiveRegistry", registry_type}};
constexpr FunctionBinding kFunctions[] = {bind_noargs<"_build_features", py_build_features>()};

}  // namespace

AreaBindings primitive_registry_area() { return {kFunctions, kClasses}; }

}  // namespace quorvane::py
