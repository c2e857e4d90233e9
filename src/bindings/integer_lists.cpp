/*
 * Takes a snapshot of an iterable and turns each entry into an mpz_class through __index__, so 2.0
 * is refused rather than converted; the first refusal ends the read with a TypeError.
 */
#include "bindings/integer_lists.hpp"

#include "bindings/convert.hpp"
#include "bindings/py_numbers.hpp"

namespace quorvane::py {

std::vector<mpz_class> integer_list_arg(PyObject* items, const std::string& path, const EntryRefusal& refusal) {
  std::vector<mpz_class> out;
  const std::vector<Ref> entries = iterable_items(items);
  out.reserve(entries.size());
  for (size_t j = 0; j < entries.size(); ++j) {
    PyObject* entry = entries[j].get();
    Ref index = Ref::steal(PyNumber_Index(entry));
    if (!index) {
      PyErr_Clear();
      // A float gets the common text when a_float was left empty.
      const bool own_float_text = PyFloat_Check(entry) && !refusal.a_float.empty();
      raise(PyExc_TypeError, path + "[" + std::to_string(j) + "] " +
                                 std::string(own_float_text ? refusal.a_float : refusal.not_an_int));
    }
    out.push_back(mpz_from_pylong(index.get()));
  }
  return out;
}

}  // namespace quorvane::py
