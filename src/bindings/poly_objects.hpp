#pragma once
// The Python objects of the polynomial classes. Each holds one core value on
// the heap (owned, deleted with the object) and, for the classes whose text can
// name variables, an optional strong reference to the ExprPool object the
// variable ids belong to. Objects never change after creation.
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "bindings/call_pool.hpp"
#include "bindings/py.hpp"
#include "poly/multipoly.hpp"
#include "poly/rational_function.hpp"
#include "poly/real_roots.hpp"
#include "poly/unipoly.hpp"

namespace quorvane::py {

template <class T>
struct ValueObject {
  PyObject_HEAD
  T* value;        // owned
  PyObject* pool;  // strong reference or NULL
};

template <class T>
T& value_of(PyObject* o) {
  return *reinterpret_cast<ValueObject<T>*>(o)->value;
}
template <class T>
PyObject* pool_of(PyObject* o) {
  return reinterpret_cast<ValueObject<T>*>(o)->pool;
}

// tp_dealloc of every value class.
template <class T>
void value_dealloc(PyObject* self) {
  auto* o = reinterpret_cast<ValueObject<T>*>(self);
  delete o->value;
  Py_XDECREF(o->pool);
  PyTypeObject* type = Py_TYPE(self);
  reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free))(self);
  Py_DECREF(type);
}

// A new object of `type` (borrowed; NULL means its creation failed) owning `value`.
template <class T>
Ref new_value_object(PyObject* type, T value, PyObject* pool_object = nullptr) {
  if (!type) throw_error_set();
  auto owned = std::make_unique<T>(std::move(value));
  Ref obj = Ref::check(PyType_GenericAlloc(reinterpret_cast<PyTypeObject*>(type), 0));
  auto* o = reinterpret_cast<ValueObject<T>*>(obj.get());
  o->value = owned.release();
  o->pool = Py_XNewRef(pool_object);
  if (pool_object) note_pooled_value_type(type);
  return obj;
}

bool has_type(PyObject* o, PyObject* type);

// OverflowError "{op}: result beyond the size limit", for an operation the
// size checks of the polynomial layer refuse.
[[noreturn]] void raise_size_limit(std::string_view op);

// Factorisation results keep the factorised polynomial for verification.
struct UniFactorValue {
  UniPolyFactorization factorization;
  UniPoly factorised;
};
struct MultiFactorValue {
  MultiPolyFactorization factorization;
  MultiPoly factorised;
};

// Type objects, created on first use (borrowed; NULL with a Python error set on failure).
PyObject* unipoly_type();
PyObject* multipoly_type();
PyObject* rational_function_type();
PyObject* unipoly_factorization_type();
PyObject* multipoly_factorization_type();
PyObject* unipoly_factor_mod_p_type();
PyObject* root_interval_type();

Ref new_unipoly(UniPoly p);
Ref new_multipoly(MultiPoly p, PyObject* pool_object);
Ref new_rational_function(RationalFunction f, PyObject* pool_object);
Ref new_root_interval(RootInterval iv);

bool is_unipoly(PyObject* o);
bool is_multipoly(PyObject* o);
bool is_rational_function(PyObject* o);

// The argument as the named class, or the binding layer's argument error naming `name`.
const UniPoly& unipoly_arg(PyObject* o, std::string_view name);
const MultiPoly& multipoly_arg(PyObject* o, std::string_view name);
const RootInterval& root_interval_arg(PyObject* o, std::string_view name);

// Text of a polynomial with the names of its pool's symbols, or the generic x0, x1, ... without a pool.
std::string multipoly_text(const MultiPoly& p, PyObject* pool_object);

}  // namespace quorvane::py
