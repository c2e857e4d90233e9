/*
 * Turns an object's type into text for error messages. Each function clears a failed lookup's
 * Python error and returns a generic name, so the caller can still raise its own error.
 */
#include "bindings/py.hpp"

namespace quorvane::py {

std::string type_name(PyObject* o) {
  Ref name = Ref::steal(PyType_GetName(Py_TYPE(o)));
  if (!name) {
    PyErr_Clear();
    return "object";
  }
  const char* s = PyUnicode_AsUTF8AndSize(name.get(), nullptr);
  if (!s) {
    PyErr_Clear();
    return "object";
  }
  return s;
}

std::string type_repr(PyObject* o) {
  Ref r = Ref::steal(PyObject_Str(reinterpret_cast<PyObject*>(Py_TYPE(o))));
  const char* s = r ? PyUnicode_AsUTF8AndSize(r.get(), nullptr) : nullptr;
  if (!s) {
    PyErr_Clear();
    return "<class 'object'>";
  }
  return s;
}

}  // namespace quorvane::py
