// The module entry point: one module per process, tied to the first
// interpreter that imports it, filled in the fixed registration order.
#include <atomic>
#include <deque>
#include <string>

#include "bindings/registration_list.hpp"
#include "bindings/registry.hpp"
#include "primitive/registry.hpp"
#include "simplify/rule_lists.hpp"

namespace quorvane::py {

namespace {

PyModuleDef g_module_def = {
    PyModuleDef_HEAD_INIT, "quorvane", "", 0, nullptr, nullptr, nullptr, nullptr, nullptr,
};

std::atomic<int64_t> g_owner_interpreter{-1};
PyObject* g_module = nullptr;

// Method records and docstrings must outlive the function objects.
std::deque<PyMethodDef>& method_defs() {
  static std::deque<PyMethodDef> defs;
  return defs;
}
std::deque<std::string>& docstrings() {
  static std::deque<std::string> docs;
  return docs;
}

// Appends the name to __all__ (creating it) and sets the attribute.
void add_to_module(PyObject* module, const char* name, PyObject* value) {
  Ref all = Ref::steal(PyObject_GetAttrString(module, "__all__"));
  if (!all) {
    PyErr_Clear();
    all = Ref::check(PyList_New(0));
    if (PyObject_SetAttrString(module, "__all__", all.get()) < 0) throw_error_set();
  }
  Ref key = Ref::check(PyUnicode_FromString(name));
  if (PyList_Append(all.get(), key.get()) < 0) throw_error_set();
  if (PyObject_SetAttrString(module, name, value) < 0) throw_error_set();
}

template <class T>
const T* find_binding(std::string_view name, std::span<const T> AreaBindings::*member) {
  for (const AreaBindings& area : binding_areas())
    for (const T& b : area.*member)
      if (b.name == name) return &b;
  return nullptr;
}

void add_function(PyObject* module, PyObject* module_name, const RegistrationRow& row, const FunctionBinding& f) {
  std::string& doc = docstrings().emplace_back(std::string(row.signature) + "\n--\n\n" + std::string(f.doc_body));
  PyMethodDef& def = method_defs().emplace_back();
  def.ml_name = row.name;
  def.ml_doc = doc.c_str();
  if (f.noargs) {
    def.ml_meth = f.noargs;
    def.ml_flags = METH_NOARGS;
  } else {
    def.ml_meth = reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(f.fastcall));
    def.ml_flags = METH_FASTCALL | METH_KEYWORDS;
  }
  Ref fn = Ref::check(PyCFunction_NewEx(&def, module, module_name));
  add_to_module(module, row.name, fn.get());
}

void init_module(PyObject* module) {
  Ref module_name = Ref::check(PyUnicode_FromString("quorvane"));
  for (const RegistrationRow& row : kRegistrationRows) {
    switch (row.kind) {
      case RowKind::Function:
        if (auto* f = find_binding(row.name, &AreaBindings::functions)) add_function(module, module_name.get(), row, *f);
        break;
      case RowKind::Class:
        if (auto* c = find_binding(row.name, &AreaBindings::classes)) {
          PyObject* type = c->type();
          if (!type) throw_error_set();
          add_to_module(module, row.name, type);
        }
        break;
      case RowKind::Exception:
        for (const auto& info : errors::kExceptionClasses)
          if (info.name == row.name) {
            PyObject* cls = exception_class(info.cls);
            if (!cls) throw_error_set();
            add_to_module(module, row.name, cls);
          }
        break;
      case RowKind::Constant:
        if (auto* c = find_binding(row.name, &AreaBindings::constants)) {
          Ref value = Ref::check(c->make());
          add_to_module(module, row.name, value.get());
        }
        break;
    }
  }
}

PyObject* module_entry() {
  PyInterpreterState* interp = PyInterpreterState_Get();
  const int64_t id = PyInterpreterState_GetID(interp);
  if (id < 0) return nullptr;
  int64_t expected = -1;
  if (!g_owner_interpreter.compare_exchange_strong(expected, id) && expected != id) {
    PyErr_SetString(PyExc_ImportError,
                    "quorvane does not support sub-interpreters: it is already loaded in another interpreter "
                    "of this process");
    return nullptr;
  }
  if (g_module) return Py_NewRef(g_module);
  Ref module = Ref::steal(PyModule_Create2(&g_module_def, PYTHON_ABI_VERSION));
  if (!module) {
    if (!PyErr_Occurred()) PyErr_SetString(PyExc_SystemError, "attempted to fetch exception but none was set");
    return nullptr;
  }
  init_module(module.get());
  // The process-wide tables that diff, grad, simplify and integrate all read
  // (the function registry, the default rules grouped by node kind) are built
  // while the module loads: otherwise the first call of the session pays for
  // them on top of its own work.
  (void)builtin_registry();
  (void)default_dispatch(false);
  if (!g_module) g_module = Py_NewRef(module.get());
  return Py_NewRef(g_module);
}

}  // namespace

}  // namespace quorvane::py

PyMODINIT_FUNC PyInit_quorvane() {
  return quorvane::py::guarded([] { return quorvane::py::module_entry(); });
}
