#pragma once
// The Python `Matrix`: one core matrix and a strong reference to the ExprPool
// object of its entries. Objects never change after creation.
#include <span>

#include "bindings/exceptions.hpp"
#include "bindings/poly_objects.hpp"
#include "matrix/matrix.hpp"

namespace quorvane::py {

PyObject* matrix_type();  // borrowed; created on first use
bool is_matrix(PyObject* o);
inline const Matrix& matrix_of(PyObject* o) { return value_of<Matrix>(o); }
inline PyObject* matrix_pool(PyObject* o) { return pool_of<Matrix>(o); }
Ref new_matrix(PyObject* pool_object, Matrix m);

// The argument as a Matrix of the same pool as `pool_object` (PoolError for
// another pool), or the binding layer's argument error naming `name`.
const Matrix& matrix_arg_in(PyObject* pool_object, PyObject* o, std::string_view name);

// Raises a matrix-family error in the class of its converter, naming the
// undecided expression when the core recorded one.
template <class Kind>
[[noreturn]] void raise_matrix_family(const MatrixFamilyError<Kind>& e) {
  raise_coded(e.coded_taking_record());
}

// The linear-algebra methods of the class (no terminating entry).
std::span<const PyMethodDef> matrix_linalg_methods();

}  // namespace quorvane::py
