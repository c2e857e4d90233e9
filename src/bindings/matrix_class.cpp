// The Python `Matrix` class: construction with the pool inferred from the
// entries, the accessors, and the arithmetic. Nothing here simplifies except
// `simplify()`.
#include <fmt/format.h>

#include <vector>

#include "bindings/convert.hpp"
#include "bindings/derived_result.hpp"
#include "bindings/expr_objects.hpp"
#include "bindings/expr_operators.hpp"
#include "bindings/matrix_objects.hpp"
#include "bindings/methods.hpp"
#include "bindings/expr_text.hpp"
#include "bindings/value_conversions.hpp"

namespace quorvane::py {

namespace {

// Exponents above this are refused: the entries of such a power cannot be
// simplified or printed in any budget.
constexpr long long kMaxMatrixPower = 1 << 16;
// Up to this exponent the power is the plain left-to-right product.
constexpr long long kSequentialPower = 16;

// A null result means only that the entry names no pool, as with a bare number; no Python error is
// set.
PyObject* pool_of_entry(PyObject* o) {
  if (is_expr(o)) return as_expr(o)->pool;
  if (auto view = derived_result_view(o)) return view->pool_object;
  return nullptr;
}

// Works in two passes over the same held entries, because a number may stand before the first
// expression. In [[1, x], [2, 3]] the 1 gives no pool, x gives one and ends the search, and then
// all four entries are converted in that pool.
std::pair<PyObject*, Matrix> matrix_from_py_rows(PyObject* rows_obj) {
  std::vector<std::vector<Ref>> rows;
  for (Ref& row : sequence_arg_items(rows_obj, "rows")) rows.push_back(sequence_arg_items(row.get(), "rows"));
  // Only an empty outer sequence ends here. [[]] has a row but no entry, so it falls through to
  // the TypeError about the pool.
  if (rows.empty()) raise(PyExc_ValueError, "Matrix must have at least one row");
  PyObject* pool_object = nullptr;
  for (const auto& row : rows) {
    for (const Ref& e : row)
      if ((pool_object = pool_of_entry(e.get()))) break;
    // The inner break leaves just the current row; this one ends the search, so a later row cannot
    // reset pool_object to null.
    if (pool_object) break;
  }
  if (!pool_object)
    raise(PyExc_TypeError,
          "Matrix.from_rows could not determine an ExprPool: at least one entry must be an Expr or DerivedResult "
          "(bare int/float entries are coerced into that pool, but the pool cannot be inferred from numbers alone)");
  std::vector<std::vector<ExprId>> ids(rows.size());
  for (size_t r = 0; r < rows.size(); ++r)
    for (const Ref& e : rows[r]) {
      const ExprId id = expr_like_in(pool_object, e.get());
      require_depth(kernel_pool(pool_object), id);
      ids[r].push_back(id);
    }
  auto m = Matrix::from_rows(std::move(ids));
  if (!m) raise_matrix_family(m.error());
  return {pool_object, std::move(*m)};
}

// Builds the object with the type Python passes in, so calling a subclass yields an instance of
// that subclass. from_rows and the arithmetic go through new_matrix instead and give a plain
// Matrix.
PyObject* matrix_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return guarded([&] {
    clear_thread_records();
    static const Signature sig = Signature::parse("Matrix(rows)");
    CallArgs call(sig, args, kwargs);
    auto [pool_object, m] = matrix_from_py_rows(call[0]);
    return new_value_object(reinterpret_cast<PyObject*>(type), std::move(m), pool_object).release();
  });
}

PyObject* from_rows(PyObject*, const CallArgs& a) {
  auto [pool_object, m] = matrix_from_py_rows(a[0]);
  return new_matrix(pool_object, std::move(m)).release();
}

// A scalar of the matrix's pool, nothing for objects that are not scalars.
std::optional<ExprId> coerce_matrix_scalar(PyObject* pool_object, PyObject* o) {
  // Only the value of a derived result enters the arithmetic, and it must belong to this matrix's
  // pool.
  if (auto view = derived_result_view(o)) {
    require_same_pool(pool_object, view->pool_object);
    return view->core->value;
  }
  // Text is turned away before the general coercion, so the operator answers NotImplemented and
  // scalar_mul raises its TypeError.
  if (PyUnicode_Check(o) || PyBytes_Check(o)) return std::nullopt;
  return coerce_arith_operand(pool_object, o);
}

// Turns a core result into a Python object, or raises its MatrixError, so callers need no check of
// their own.
Ref with_pool(PyObject* pool_object, std::expected<Matrix, MatrixError> m) {
  if (!m) raise_matrix_family(m.error());
  return new_matrix(pool_object, std::move(*m));
}

// Both arguments must already be known to be matrices. The pools are compared by identity because
// an ExprId has meaning only in the pool that made it.
Ref product(PyObject* a, PyObject* b) {
  PyObject* pool_object = matrix_pool(a);
  if (matrix_pool(b) != pool_object) raise_pool_mixing();
  return with_pool(pool_object, Matrix::multiply(matrix_of(a), matrix_of(b), kernel_pool(pool_object)));
}

Ref scaled(PyObject* m, ExprId s) {
  PyObject* pool_object = matrix_pool(m);
  return new_matrix(pool_object, Matrix::scalar_mul(matrix_of(m), s, kernel_pool(pool_object)));
}

// Python may call this slot with the matrix on either side, so both operands are tested. A foreign
// operand gives NotImplemented, which lets Python try the other type, whereas two matrices of
// different pools raise at once.
template <bool Sum>
PyObject* nb_add_sub(PyObject* a, PyObject* b) {
  return slot([&]() -> PyObject* {
    if (!is_matrix(a) || !is_matrix(b)) return Py_NewRef(Py_NotImplemented);
    PyObject* pool_object = matrix_pool(a);
    if (matrix_pool(b) != pool_object) raise_pool_mixing();
    ExprPool& pool = kernel_pool(pool_object);
    auto r = Sum ? Matrix::add(matrix_of(a), matrix_of(b), pool) : Matrix::sub(matrix_of(a), matrix_of(b), pool);
    return with_pool(pool_object, std::move(r)).release();
  });
}

// Either operand may be the matrix. In 2 * M the first test fails, the second finds M and scales
// it by 2, just as M * 2 does. When neither path yields a scalar, Python gets NotImplemented.
PyObject* nb_multiply(PyObject* a, PyObject* b) {
  return slot([&]() -> PyObject* {
    if (is_matrix(a)) {
      if (is_matrix(b)) return product(a, b).release();
      if (auto s = coerce_matrix_scalar(matrix_pool(a), b)) return scaled(a, *s).release();
    }
    if (is_matrix(b))
      if (auto s = coerce_matrix_scalar(matrix_pool(b), a)) return scaled(b, *s).release();
    return Py_NewRef(Py_NotImplemented);
  });
}

// Unlike `*`, this takes no scalars: M @ 2 gives NotImplemented.
PyObject* nb_matmul(PyObject* a, PyObject* b) {
  return slot([&]() -> PyObject* {
    if (!is_matrix(a) || !is_matrix(b)) return Py_NewRef(Py_NotImplemented);
    return product(a, b).release();
  });
}

MatrixError dimension_error(std::string text) {
  return MatrixError::of(MatrixErrorKind::DimensionMismatch, std::move(text));
}

PyObject* nb_power(PyObject* base, PyObject* exponent, PyObject* modulus) {
  return slot([&]() -> PyObject* {
    // The base is not a matrix in 2 ** M, and a modulus is present in three-argument pow; both are
    // left to Python.
    if (!is_matrix(base) || modulus != Py_None) return Py_NewRef(Py_NotImplemented);
    const long long n = PyLong_AsLongLong(exponent);
    // A true exponent of -1 sets no error, so it passes this test and reaches the message about
    // negative powers. An exponent that does not convert, such as 2.5, has its error cleared and
    // gives NotImplemented.
    if (n == -1 && PyErr_Occurred()) {
      PyErr_Clear();
      return Py_NewRef(Py_NotImplemented);
    }
    if (n < 0)
      raise(PyExc_TypeError,
            "matrix power requires a non-negative integer exponent (matrix inverse for negative powers is not "
            "supported via **; use .inverse())");
    const Matrix& a = matrix_of(base);
    // Tested before the zero exponent is handled, so a non-square matrix is refused even for power
    // 0, where no identity of its shape exists.
    if (!a.is_square())
      raise_matrix_family(dimension_error(fmt::format("cannot raise a non-square {}×{} matrix to a power", a.rows, a.cols)));
    if (n > kMaxMatrixPower)
      raise(PyExc_OverflowError, fmt::format("matrix power exponent {} exceeds the limit of {}", n, kMaxMatrixPower));
    PyObject* pool_object = matrix_pool(base);
    ExprPool& pool = kernel_pool(pool_object);
    // Must return before the loops: result starts as a, and with n = 0 neither loop would change
    // it.
    if (n == 0) return new_matrix(pool_object, Matrix::identity(a.rows, pool)).release();
    // The product is dereferenced without a check, which rests on each operand having the shape of
    // a; a is square, so the inner dimensions agree.
    auto mul = [&](const Matrix& x, const Matrix& y) { return *Matrix::multiply(x, y, pool); };
    Matrix result = a;
    if (n <= kSequentialPower) {
      // Starts at 1 because result already holds the first power; n = 3 makes two products.
      for (long long i = 1; i < n; ++i) result = mul(result, a);
    } else {
      // Binary powering: about 2·log2(n) products.
      Matrix square = a;
      // Marks whether a set bit has been met, so the first one copies square instead of
      // multiplying by an identity.
      bool have = false;
      // For n = 20, e runs 20, 10, 5, 2, 1 while square goes through the powers 1, 2, 4, 8, 16.
      // The bits are set at e = 5 and e = 1, so result becomes the 4th power and then 4 + 16 = 20.
      for (long long e = n; e > 0; e >>= 1) {
        if (e & 1) {
          result = have ? mul(result, square) : square;
          have = true;
        }
        // The last pass skips the squaring, whose product would be the largest and would not be
        // used.
        if (e > 1) square = mul(square, square);
      }
    }
    return new_matrix(pool_object, std::move(result)).release();
  });
}

PyObject* matrix_repr(PyObject* self) {
  return slot([&] { return str(Matrix::repr(matrix_of(self), kernel_pool(matrix_pool(self)))).release(); });
}

PyObject* get_rows(PyObject* self, void*) {
  return slot([&] { return Ref::check(PyLong_FromSize_t(matrix_of(self).rows)).release(); });
}
PyObject* get_cols(PyObject* self, void*) {
  return slot([&] { return Ref::check(PyLong_FromSize_t(matrix_of(self).cols)).release(); });
}

// The "n" format reads a Py_ssize_t from variadic arguments, which are not converted to fit, so
// the casts are required.
PyObject* shape(PyObject* self) {
  const Matrix& m = matrix_of(self);
  return Py_BuildValue("(nn)", Py_ssize_t(m.rows), Py_ssize_t(m.cols));
}

// size_t(-1) stands for both a failed __index__ and a failed conversion, and the pending error
// tells it from a real value. A negative index fails the conversion, so get(-1, 0) is an argument
// error and does not count from the end.
size_t index_arg(PyObject* o, std::string_view name) {
  Ref index = Ref::steal(PyNumber_Index(o));
  const size_t v = index ? PyLong_AsSize_t(index.get()) : size_t(-1);
  if (v == size_t(-1) && PyErr_Occurred()) {
    PyErr_Clear();
    argument_error(name, "expected a non-negative integer");
  }
  return v;
}

PyObject* get(PyObject* self, const CallArgs& a) {
  const size_t r = index_arg(a[0], "r");
  const size_t c = index_arg(a[1], "c");
  const Matrix& m = matrix_of(self);
  // Both indices are unsigned by now, so the upper bounds are the only ones to test before at().
  if (r >= m.rows || c >= m.cols)
    raise(PyExc_IndexError, fmt::format("matrix index ({}, {}) out of range for a {}x{} matrix", r, c, m.rows, m.cols));
  return new_expr(matrix_pool(self), m.at(r, c)).release();
}

PyObject* to_list(PyObject* self) {
  const Matrix& m = matrix_of(self);
  Ref list = Ref::check(PyList_New(Py_ssize_t(m.rows)));
  for (size_t r = 0; r < m.rows; ++r)
    if (PyList_SetItem(list.get(), Py_ssize_t(r), exprs_to_pylist(matrix_pool(self), m.row(r)).release()) < 0)
      throw_error_set();
  return list.release();
}

PyObject* multiply(PyObject* self, const CallArgs& a) {
  // Called for its checks alone: product reads its second argument as a matrix without testing the
  // type.
  matrix_arg_in(matrix_pool(self), a[0], "other");
  return product(self, a[0]).release();
}

PyObject* scalar_mul(PyObject* self, const CallArgs& a) {
  auto s = coerce_matrix_scalar(matrix_pool(self), a[0]);
  // A named method has no reflected operand to fall back on, so a non-scalar raises here where the
  // operator returns NotImplemented.
  if (!s) raise(PyExc_TypeError, "scalar_mul expects a scalar (Expr, DerivedResult, int, or float)");
  return scaled(self, *s).release();
}

PyObject* hadamard(PyObject* self, const CallArgs& a) {
  PyObject* pool_object = matrix_pool(self);
  const Matrix& other = matrix_arg_in(pool_object, a[0], "other");
  return with_pool(pool_object, Matrix::hadamard(matrix_of(self), other, kernel_pool(pool_object))).release();
}

PyObject* transpose(PyObject* self) {
  return new_matrix(matrix_pool(self), Matrix::transpose(matrix_of(self))).release();
}

// Gives the unsimplified sum: for [[a, b], [c, d]] it is pool.add over a and d.
PyObject* trace(PyObject* self) {
  const Matrix& m = matrix_of(self);
  if (!m.is_square()) raise(PyExc_ValueError, "trace() requires a square matrix");
  std::vector<ExprId> diagonal;
  for (size_t i = 0; i < m.rows; ++i) diagonal.push_back(m.at(i, i));
  ExprPool& pool = kernel_pool(matrix_pool(self));
  return new_expr(matrix_pool(self), pool.add(std::move(diagonal))).release();
}

PyObject* simplify_method(PyObject* self) {
  return new_matrix(matrix_pool(self), Matrix::simplify(matrix_of(self), kernel_pool(matrix_pool(self)))).release();
}

// Has no closing null entry, because all_methods appends the linear algebra methods and then the
// terminator. Used directly as a method table, it would be read past its end.
const PyMethodDef kOwnMethods[] = {
    method<"from_rows(rows)\n--\n\nBuild a matrix from a 2D list of entries. Each entry may be an `Expr`, a "
           "`DerivedResult`, a Python `int` or a Python `float`; bare numeric literals are coerced into the pool of "
           "the first `Expr`/`DerivedResult` found anywhere in `rows` (as the arithmetic operators coerce scalars). "
           "Raises `TypeError` when `rows` contains no `Expr`/`DerivedResult` at all.",
           from_rows>(METH_STATIC),
    noargs_method<"shape($self)\n--\n\nShape of the matrix as a (rows, cols) tuple.", shape>(),
    method<"get($self, r, c)\n--\n\n", get>(),
    noargs_method<"to_list($self)\n--\n\n", to_list>(),
    method<"multiply($self, other)\n--\n\nThe matrix product `self @ other` under a name: the same result as "
           "`self @ other` and `self * other`. Raises `MatrixError` (E-MAT-001) when the inner dimensions do not "
           "match.",
           multiply>(),
    method<"scalar_mul($self, other)\n--\n\nScale every entry by a scalar (an `Expr`, `DerivedResult`, Python "
           "`int` or `float`); the same as `self * scalar`.",
           scalar_mul>(),
    method<"hadamard($self, other)\n--\n\nMultiply corresponding entries; the shapes must be equal. This is not the "
           "matrix product, and it is exposed only as a named method, never on an operator, so that `*` always "
           "means the matrix product.",
           hadamard>(),
    noargs_method<"transpose($self)\n--\n\n", transpose>(),
    noargs_method<"trace($self)\n--\n\nSum of diagonal entries (trace).", trace>(),
    noargs_method<"simplify($self)\n--\n\n", simplify_method>(),
};

// The null setters make both attributes read-only.
PyGetSetDef kGetters[] = {
    {"rows", get_rows, nullptr, nullptr, nullptr},
    {"cols", get_cols, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Python keeps pointers into the method table for as long as the type exists, so the vector is
// static. It must not grow after this first build, since a reallocation would leave those pointers
// dangling.
PyMethodDef* all_methods() {
  static std::vector<PyMethodDef> methods = [] {
    std::vector<PyMethodDef> v(std::begin(kOwnMethods), std::end(kOwnMethods));
    for (const PyMethodDef& d : matrix_linalg_methods()) v.push_back(d);
    v.push_back({nullptr, nullptr, 0, nullptr});
    return v;
  }();
  return methods.data();
}

// The null in the Py_tp_methods entry is filled in by matrix_type, which finds it by position 3.
// Adding or moving an entry ahead of it means changing that index too.
PyType_Slot kSlots[] = {
    {Py_tp_new, reinterpret_cast<void*>(matrix_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(value_dealloc<Matrix>)},
    {Py_tp_repr, reinterpret_cast<void*>(matrix_repr)},
    {Py_tp_methods, nullptr},
    {Py_tp_getset, kGetters},
    {Py_nb_add, reinterpret_cast<void*>(nb_add_sub<true>)},
    {Py_nb_subtract, reinterpret_cast<void*>(nb_add_sub<false>)},
    {Py_nb_multiply, reinterpret_cast<void*>(nb_multiply)},
    {Py_nb_matrix_multiply, reinterpret_cast<void*>(nb_matmul)},
    {Py_nb_power, reinterpret_cast<void*>(nb_power)},
    {0, nullptr},
};
// Py_TPFLAGS_BASETYPE allows Python subclasses, which is why matrix_new respects the type it is
// given.
PyType_Spec kSpec = {"quorvane.Matrix", sizeof(ValueObject<Matrix>), 0,
                     Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE, kSlots};

}  // namespace

PyObject* matrix_type() {
  static PyObject* type = nullptr;
  // The method table has to be in place before the type is created from kSpec. Later calls store
  // the same pointer again.
  kSlots[3].pfunc = all_methods();
  return create_type_once(type, kSpec);
}

bool is_matrix(PyObject* o) { return has_type(o, matrix_type()); }

// The result has the base type even when the operands are instances of a subclass.
Ref new_matrix(PyObject* pool_object, Matrix m) { return new_value_object(matrix_type(), std::move(m), pool_object); }

// The returned reference points into o, so it may be used only while o is alive. The type is
// tested first because matrix_pool and matrix_of expect a matrix.
const Matrix& matrix_arg_in(PyObject* pool_object, PyObject* o, std::string_view name) {
  if (!is_matrix(o)) argument_error(name, "'" + type_name(o) + "' object cannot be converted to 'Matrix'");
  if (matrix_pool(o) != pool_object) raise_pool_mixing();
  return matrix_of(o);
}

}  // namespace quorvane::py
