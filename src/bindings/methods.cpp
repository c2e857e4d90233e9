/*
 * Supplies the non-template helpers for class bindings: cutting the receiver out of a signature
 * before it is parsed, building a type once per cache pointer, and refusing instantiation from
 * Python.
 */
#include "bindings/methods.hpp"

namespace quorvane::py {

std::string without_receiver(std::string_view line) {
  std::string out(line);
  for (std::string_view receiver : {"$self, ", "$self"}) {
    size_t at = out.find(receiver);
    if (at != std::string::npos) {
      out.erase(at, receiver.size());
      break;
    }
  }
  return out;
}

PyObject* create_type_once(PyObject*& cache, PyType_Spec& spec) {
  if (!cache) cache = PyType_FromSpec(&spec);
  return cache;
}

PyObject* refuse_construction(PyTypeObject*, PyObject*, PyObject*) {
  PyErr_SetString(PyExc_TypeError, "No constructor defined");
  return nullptr;
}

}  // namespace quorvane::py
