/*
 * Creates, recognises and unwraps the Python objects that hold polynomial values. Creation pairs a
 * core value with its type object and, for some classes, a pool; unwrapping checks the type before
 * reading the value behind the object. A polynomial's text uses the pool only if it knows each of
 * the variables.
 */
#include "bindings/poly_objects.hpp"

#include "bindings/args.hpp"
#include "bindings/expr_objects.hpp"

namespace quorvane::py {

namespace {
// The reference points into the value owned by o, so it is valid only while o is alive.
template <class T>
const T& checked_arg(PyObject* o, PyObject* type, std::string_view name, std::string_view class_name) {
  if (!has_type(o, type))
    argument_error(name, "'" + type_name(o) + "' object cannot be converted to '" + std::string(class_name) + "'");
  return value_of<T>(o);
}
}  // namespace

void raise_size_limit(std::string_view op) {
  raise(PyExc_OverflowError, std::string(op) + ": result beyond the size limit");
}

bool has_type(PyObject* o, PyObject* type) {
  // A NULL type means its creation failed with a Python error already set, and that error is
  // passed on instead of answering false.
  if (!type) throw_error_set();
  return PyObject_TypeCheck(o, reinterpret_cast<PyTypeObject*>(type));
}

Ref new_unipoly(UniPoly p) { return new_value_object(unipoly_type(), std::move(p)); }
// The pool reference is borrowed from the caller and may be NULL.
Ref new_multipoly(MultiPoly p, PyObject* pool_object) {
  return new_value_object(multipoly_type(), std::move(p), pool_object);
}
Ref new_rational_function(RationalFunction f, PyObject* pool_object) {
  return new_value_object(rational_function_type(), std::move(f), pool_object);
}
Ref new_root_interval(RootInterval iv) { return new_value_object(root_interval_type(), std::move(iv)); }

bool is_unipoly(PyObject* o) { return has_type(o, unipoly_type()); }
bool is_multipoly(PyObject* o) { return has_type(o, multipoly_type()); }
bool is_rational_function(PyObject* o) { return has_type(o, rational_function_type()); }

const UniPoly& unipoly_arg(PyObject* o, std::string_view name) {
  return checked_arg<UniPoly>(o, unipoly_type(), name, "UniPoly");
}
const MultiPoly& multipoly_arg(PyObject* o, std::string_view name) {
  return checked_arg<MultiPoly>(o, multipoly_type(), name, "MultiPoly");
}
const RootInterval& root_interval_arg(PyObject* o, std::string_view name) {
  return checked_arg<RootInterval>(o, root_interval_type(), name, "RootInterval");
}

std::string multipoly_text(const MultiPoly& p, PyObject* pool_object) {
  if (!pool_object) return p.fmt();
  // Ids that travelled without their pool (a factor re-combined with a pooled
  // polynomial) may name nothing in this one; such text keeps the generic names.
  const ExprPool& pool = kernel_pool(pool_object);
  // One unknown id switches the whole text to generic names, so the two styles are never mixed.
  for (ExprId v : p.vars)
    if (!pool.contains(v)) return p.fmt();
  return p.fmt_named(pool);
}

}  // namespace quorvane::py
