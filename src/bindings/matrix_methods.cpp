// The linear-algebra methods of `Matrix` and the module function `jacobian`.
// Each method calls one core function and wraps its result; refusals are
// raised in the class of the function's error family.
#include "bindings/areas.hpp"
#include "bindings/calculus_conversions.hpp"
#include "bindings/expr_objects.hpp"
#include "bindings/matrix_objects.hpp"
#include "bindings/methods.hpp"
#include "bindings/expr_text.hpp"
#include "bindings/value_conversions.hpp"
#include "derivative/diff.hpp"
#include "matrix/linear_algebra.hpp"

namespace quorvane::py {

namespace {

// Moves the value out of a core result or raises its error. raise_matrix_family never returns, so
// the dereference below is reached only when r holds a value.
template <class T, class E>
T value_or_raise(std::expected<T, E> r) {
  if (!r) raise_matrix_family(r.error());
  return std::move(*r);
}

// Runs one core function, given as a template argument, on the receiver's matrix and the kernel
// pool behind its pool object. The result comes back by value, already unwrapped, so the wrappers
// below only convert it and need no error branch of their own.
template <auto Core>
auto call_core(PyObject* self) {
  return value_or_raise(Core(matrix_of(self), kernel_pool(matrix_pool(self))));
}

// Builds a Python list with one new Matrix per element, in the order of ms; an empty vector gives
// an empty list. PyList_SetItem takes over the reference, even when it fails, hence release(). If
// an element throws, the Ref drops the partly filled list.
Ref matrix_list(PyObject* pool_object, const std::vector<Matrix>& ms) {
  Ref list = Ref::check(PyList_New(Py_ssize_t(ms.size())));
  for (size_t i = 0; i < ms.size(); ++i)
    if (PyList_SetItem(list.get(), Py_ssize_t(i), new_matrix(pool_object, ms[i]).release()) < 0) throw_error_set();
  return list;
}

// Takes the pair by value so that both matrices can be moved into their Python objects.
// PyTuple_Pack adds references of its own, unlike PyList_SetItem, so a and b stay owned here and
// are dropped on return.
Ref matrix_pair(PyObject* pool_object, std::pair<Matrix, Matrix> p) {
  Ref a = new_matrix(pool_object, std::move(p.first));
  Ref b = new_matrix(pool_object, std::move(p.second));
  return Ref::check(PyTuple_Pack(2, a.get(), b.get()));
}

// The core works in the receiver's kernel pool, so the resulting expression has to be wrapped with
// that same pool object. The matrix results below follow the same rule.
PyObject* det(PyObject* self) { return new_expr(matrix_pool(self), call_core<matrix_det>(self)).release(); }
PyObject* inverse(PyObject* self) { return new_matrix(matrix_pool(self), call_core<matrix_inverse>(self)).release(); }
PyObject* rank(PyObject* self) { return Ref::check(PyLong_FromSize_t(call_core<matrix_rank>(self))).release(); }
PyObject* rref(PyObject* self) { return new_matrix(matrix_pool(self), call_core<matrix_rref>(self)).release(); }
PyObject* cholesky(PyObject* self) {
  return new_matrix(matrix_pool(self), call_core<cholesky_decompose>(self)).release();
}
PyObject* matrix_exp(PyObject* self) {
  return new_matrix(matrix_pool(self), call_core<matrix_exponential>(self)).release();
}
PyObject* nullspace(PyObject* self) { return matrix_list(matrix_pool(self), call_core<matrix_nullspace>(self)).release(); }
// Without the _m suffix, the name given to call_core would also denote this wrapper. The other
// suffixed wrappers avoid the same clash.
PyObject* row_space_m(PyObject* self) { return matrix_list(matrix_pool(self), call_core<row_space>(self)).release(); }
PyObject* column_space_m(PyObject* self) {
  return matrix_list(matrix_pool(self), call_core<column_space>(self)).release();
}
PyObject* qr(PyObject* self) { return matrix_pair(matrix_pool(self), call_core<qr_decompose>(self)).release(); }
PyObject* diagonalize_m(PyObject* self) {
  return matrix_pair(matrix_pool(self), call_core<diagonalize>(self)).release();
}
PyObject* jordan_form_m(PyObject* self) {
  return matrix_pair(matrix_pool(self), call_core<jordan_form>(self)).release();
}
PyObject* rational_canonical_form_m(PyObject* self) {
  return matrix_pair(matrix_pool(self), call_core<rational_canonical_form>(self)).release();
}

// Returns the tuple (L, U, perm). The permutation becomes a list of Python ints holding the core's
// indices unchanged: {1, 0} comes out as [1, 0].
PyObject* lu(PyObject* self) {
  LuFactors f = call_core<lu_decompose>(self);
  PyObject* pool_object = matrix_pool(self);
  Ref l = new_matrix(pool_object, std::move(f.l));
  Ref u = new_matrix(pool_object, std::move(f.u));
  Ref perm = Ref::check(PyList_New(Py_ssize_t(f.perm.size())));
  for (size_t i = 0; i < f.perm.size(); ++i)
    if (PyList_SetItem(perm.get(), Py_ssize_t(i), Ref::check(PyLong_FromSize_t(f.perm[i])).release()) < 0)
      throw_error_set();
  return Ref::check(PyTuple_Pack(3, l.get(), u.get(), perm.get())).release();
}

// Maps each eigenvalue to its multiplicity. A key that compares equal to an earlier one would
// replace its count, not add to it, so the core must list each eigenvalue once. PyDict_SetItem
// adds its own references, so key and count are not released.
PyObject* eigenvals_m(PyObject* self) {
  PyObject* pool_object = matrix_pool(self);
  Ref dict = Ref::check(PyDict_New());
  for (const EigenPair& p : call_core<eigenvals>(self)) {
    Ref key = new_expr(pool_object, p.value);
    Ref count = Ref::check(PyLong_FromUnsignedLongLong(p.multiplicity));
    if (PyDict_SetItem(dict.get(), key.get(), count.get()) < 0) throw_error_set();
  }
  return dict.release();
}

// Builds one tuple per eigenvalue: an eigenvalue 2 of multiplicity 2 with a single eigenvector v
// gives (2, 2, [v]). The vector list may thus be shorter than the multiplicity.
PyObject* eigenvects_m(PyObject* self) {
  PyObject* pool_object = matrix_pool(self);
  const auto triples = call_core<eigenvects>(self);
  Ref list = Ref::check(PyList_New(Py_ssize_t(triples.size())));
  for (size_t i = 0; i < triples.size(); ++i) {
    Ref value = new_expr(pool_object, triples[i].value);
    Ref count = Ref::check(PyLong_FromUnsignedLongLong(triples[i].multiplicity));
    Ref vectors = matrix_list(pool_object, triples[i].vectors);
    if (PyList_SetItem(list.get(), Py_ssize_t(i), Ref::check(PyTuple_Pack(3, value.get(), count.get(), vectors.get())).release()) < 0)
      throw_error_set();
  }
  return list.release();
}

// The core returns a pair; only its first part reaches Python.
PyObject* minimal_polynomial_m(PyObject* self) {
  return new_expr(matrix_pool(self), call_core<minimal_polynomial>(self).first).release();
}

// Both expressions belong to the receiver's pool, so it is passed once for each item of the pair.
PyObject* characteristic_polynomial_m(PyObject* self) {
  const auto [p, lambda] = call_core<characteristic_polynomial>(self);
  return expr_pair_to_pytuple(matrix_pool(self), p, matrix_pool(self), lambda);
}

// The Python name of an entry is the docstring text before "(", which can differ from the C++
// function, as in characteristic_polynomial_lambda_minus_m. The "--" line lets CPython split the
// text signature from the help text. The entries are built at run time, during static
// initialization, because method_name creates a string.
const PyMethodDef kLinalgMethods[] = {
    noargs_method<"det($self)\n--\n\n", det>(),
    noargs_method<"inverse($self)\n--\n\n", inverse>(),
    noargs_method<"rank($self)\n--\n\n", rank>(),
    noargs_method<"rref($self)\n--\n\n", rref>(),
    noargs_method<"lu($self)\n--\n\n", lu>(),
    noargs_method<"qr($self)\n--\n\n", qr>(),
    noargs_method<"cholesky($self)\n--\n\n", cholesky>(),
    noargs_method<"nullspace($self)\n--\n\n", nullspace>(),
    noargs_method<"row_space($self)\n--\n\n", row_space_m>(),
    noargs_method<"column_space($self)\n--\n\n", column_space_m>(),
    noargs_method<"eigenvals($self)\n--\n\nDictionary mapping each eigenvalue expression to its algebraic "
                  "multiplicity.",
                  eigenvals_m>(),
    noargs_method<"eigenvects($self)\n--\n\nList of triples `(eigenvalue, multiplicity, [column eigenvectors …])`.",
                  eigenvects_m>(),
    noargs_method<"diagonalize($self)\n--\n\n`(P, D)` with `M @ P == P @ D` when the matrix is diagonalizable.",
                  diagonalize_m>(),
    noargs_method<"jordan_form($self)\n--\n\n", jordan_form_m>(),
    noargs_method<"rational_canonical_form($self)\n--\n\n", rational_canonical_form_m>(),
    noargs_method<"minimal_polynomial($self)\n--\n\n", minimal_polynomial_m>(),
    noargs_method<"characteristic_polynomial_lambda_minus_m($self)\n--\n\n`det(λI − M)` and the fresh λ symbol "
                  "(`Expr`) used in that polynomial.",
                  characteristic_polynomial_m>(),
    noargs_method<"matrix_exp($self)\n--\n\n", matrix_exp>(),
};

PyObject* jacobian_fn(const CallArgs& a) {
  // A Python str passes PySequence_Check too, so it is refused first; otherwise its characters
  // would be taken as items.
  if (PyUnicode_Check(a[0]) || !PySequence_Check(a[0])) argument_error("f_vec", "expected a sequence of Expr");
  if (PyUnicode_Check(a[1]) || !PySequence_Check(a[1])) argument_error("x_vec", "expected a sequence of Expr");
  const Py_ssize_t nf = PySequence_Size(a[0]);
  if (nf < 0) throw_error_set();
  // With no component there is no pool to take. The items of x_vec still go through expr_arg, so
  // f_vec=[] with a wrongly typed item in x_vec reports that item before the emptiness.
  if (nf == 0) {
    const Py_ssize_t nx = PySequence_Size(a[1]);
    if (nx < 0) throw_error_set();
    for (Py_ssize_t i = 0; i < nx; ++i) expr_arg(Ref::check(PySequence_GetItem(a[1], i)).get(), "x_vec");
    raise(PyExc_ValueError, "f_vec and x_vec must be non-empty");
  }
  // The first component decides the pool for the whole call. pool_object is borrowed from it, so
  // this Ref has to live until the result is built, even if the sequence creates its items on
  // demand.
  Ref first = Ref::check(PySequence_GetItem(a[0], 0));
  PyObject* pool_object = as_expr(expr_arg(first.get(), "f_vec"))->pool;
  const std::vector<ExprId> f = expr_list_arg_in(pool_object, a[0], "f_vec");
  const std::vector<ExprId> x = expr_list_arg_in(pool_object, a[1], "x_vec");
  if (x.empty()) raise(PyExc_ValueError, "f_vec and x_vec must be non-empty");
  ExprPool& pool = kernel_pool(pool_object);
  // All components are checked before the first derivative is taken, so a refusal costs no
  // differentiation.
  for (ExprId e : f)
    require_depth(pool, e);
  // One row per component and one column per variable, stored row by row: with 3 variables, row 1
  // column 2 is entry 1 * 3 + 2 = 5. The zeros are placeholders that the loop overwrites.
  Matrix j = Matrix::filled(f.size(), x.size(), pool.integer_i32(0));
  for (size_t r = 0; r < f.size(); ++r)
    for (size_t c = 0; c < x.size(); ++c) {
      auto d = diff(f[r], x[c], pool);
      // One failed derivative abandons the whole matrix. Only the message is kept, and the class
      // is ValueError whatever the error code.
      if (!d) raise(PyExc_ValueError, d.error().coded().message);
      j.entries[r * x.size() + c] = d->value;
    }
  return new_matrix(pool_object, std::move(j)).release();
}

// Module loading looks this name up from its registration rows, so a function without a row is not
// exported. The text signature comes from the row; the string here is only the help body.
constexpr FunctionBinding kFunctions[] = {
    bind<"jacobian", jacobian_fn>("quorvane.jacobian(f_vec, x_vec) — compute the Jacobian matrix."),
};

constexpr ClassBinding kClasses[] = {
    {"Matrix", matrix_type},
};

}  // namespace

// The span carries the length, since the table has no null entry to stop at.
std::span<const PyMethodDef> matrix_linalg_methods() { return kLinalgMethods; }

AreaBindings matrix_area() { return {kFunctions, kClasses}; }

}  // namespace quorvane::py
