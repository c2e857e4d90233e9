// The Python `MultiPoly` class: a sparse integer polynomial over an ordered
// variable list, carrying the pool its variables come from when it has one,
// so that its text can use their names.
#include <algorithm>

#include "bindings/expr_objects.hpp"
#include "bindings/expr_text.hpp"
#include "bindings/methods.hpp"
#include "bindings/poly_objects.hpp"
#include "poly/size_checks.hpp"

namespace quorvane::py {

namespace {

const MultiPoly& self_poly(PyObject* self) { return value_of<MultiPoly>(self); }

// Expressions that cannot be converted become a coded error, and the new object takes its own
// reference to the pool of expr, so the variable ids stay nameable after the caller drops the
// expression.
PyObject* from_symbolic(PyObject*, const CallArgs& a) {
  PyObject* expr = expr_arg(a[0], "expr");
  PyObject* pool_object = as_expr(expr)->pool;
  const ExprPool& pool = kernel_pool(pool_object);
  std::vector<ExprId> vars;
  if (PyObject* given = a.optional(1)) vars = expr_list_arg_in(pool_object, given, "vars");
  // The depth check comes before the symbol collection and the conversion, so neither is handed an
  // expression beyond the limit.
  require_depth(pool, expr_id_of(expr));
  // The argument is tested again instead of vars.empty(), so an empty list that was passed in is
  // not replaced by the free symbols.
  if (!a.optional(1)) vars = sorted_free_symbols(pool, expr_id_of(expr));
  auto p = MultiPoly::from_symbolic(pool, expr_id_of(expr), std::move(vars));
  if (!p) raise_coded(p.error().coded());
  return new_multipoly(std::move(*p), pool_object).release();
}

// The pool a result of two operands carries: the left one's, else the right one's.
PyObject* result_pool(PyObject* a, PyObject* b) {
  // The pointer is borrowed from the operand; new_multipoly takes its own reference. If neither
  // operand has a pool the result is NULL and the text falls back to generic names.
  PyObject* pool = pool_of<MultiPoly>(a);
  return pool ? pool : pool_of<MultiPoly>(b);
}

// An operand of another class is an argument error here, whereas the arithmetic operators return
// NotImplemented. The variable lists are not compared first, so the core's failure covers both a
// mismatch and a zero polynomial.
PyObject* gcd(PyObject* self, const CallArgs& a) {
  const MultiPoly& other = multipoly_arg(a[0], "other");
  auto g = MultiPoly::gcd(self_poly(self), other);
  if (!g) raise(PyExc_ValueError, "gcd: incompatible variable lists or zero polynomial");
  return new_multipoly(std::move(*g), result_pool(self, a[0])).release();
}

// The polynomial is copied into the result, which therefore does not depend on self staying alive.
// No pool is handed over.
PyObject* factor_z(PyObject* self) {
  const MultiPoly& p = self_poly(self);
  auto f = p.factor_z();
  if (!f) raise_coded(coded(f.error()));
  return new_value_object(multipoly_factorization_type(), MultiFactorValue{std::move(*f), p}).release();
}

PyObject* primitive_part(PyObject* self) {
  return new_multipoly(self_poly(self).primitive_part(), pool_of<MultiPoly>(self)).release();
}

// The content crosses as decimal text: a content of 6 reaches Python as the str "6", not as the
// int 6.
PyObject* integer_content(PyObject* self) { return str(self_poly(self).integer_content().get_str(10)).release(); }

// Python calls getters and operator slots directly, so their bodies run inside slot; the functions
// in kMethods get their wrapping from method and noargs_method.
PyObject* get_is_zero(PyObject* self, void*) {
  return slot([&] { return boolean(self_poly(self).is_zero()).release(); });
}

// The largest exponent sum over the terms. Exponent vectors [2, 1] and [0, 2] sum to 3 and 2, so
// the degree is 3. A constant's empty vector sums to 0, and a polynomial without terms also
// reports 0.
PyObject* get_total_degree(PyObject* self, void*) {
  return slot([&] {
    uint64_t degree = 0;
    for (const auto& [v, c] : self_poly(self).terms()) {
      // The sum is 64 bits wide because adding 32-bit exponents in their own type could wrap.
      uint64_t sum = 0;
      for (uint32_t e : v) sum += e;
      degree = std::max(degree, sum);
    }
    return Ref::check(PyLong_FromUnsignedLongLong(degree)).release();
  });
}

PyObject* multipoly_str(PyObject* self) {
  return slot([&] { return str(multipoly_text(self_poly(self), pool_of<MultiPoly>(self))).release(); });
}
// The pool is ignored on purpose of the call to fmt: repr shows generic names even where str shows
// the symbols' own.
PyObject* multipoly_repr(PyObject* self) {
  return slot([&] { return str("MultiPoly(" + self_poly(self).fmt() + ")").release(); });
}

// Both operands MultiPoly over the same variable list (same ids, same order).
template <class F>
PyObject* binary(PyObject* a, PyObject* b, F&& op) {
  return slot([&]() -> PyObject* {
    // NotImplemented lets Python try the other operand's type and raise TypeError if that declines
    // too, so a plain int operand is not converted here.
    if (!is_multipoly(a) || !is_multipoly(b)) return Py_NewRef(Py_NotImplemented);
    const MultiPoly& x = value_of<MultiPoly>(a);
    const MultiPoly& y = value_of<MultiPoly>(b);
    // Exponents are matched to variables by position, so lists [x, y] and [y, x] must be refused:
    // slot 0 would mean x in one operand and y in the other.
    if (x.vars != y.vars) raise(PyExc_ValueError, "MultiPoly arithmetic requires matching variable lists");
    return new_multipoly(op(x, y), result_pool(a, b)).release();
  });
}

PyObject* nb_add(PyObject* a, PyObject* b) {
  return binary(a, b, [](const MultiPoly& x, const MultiPoly& y) { return MultiPoly::add(x, y); });
}
PyObject* nb_subtract(PyObject* a, PyObject* b) {
  return binary(a, b, [](const MultiPoly& x, const MultiPoly& y) { return MultiPoly::sub(x, y); });
}
PyObject* nb_multiply(PyObject* a, PyObject* b) {
  return binary(a, b, [](const MultiPoly& x, const MultiPoly& y) {
    // The check must precede the multiplication: an oversized product is refused as OverflowError
    // before work or memory is spent on it.
    if (!multipoly_product_fits(x, y)) raise_size_limit("*");
    return MultiPoly::mul(x, y);
  });
}

PyMethodDef kMethods[] = {
    method<"from_symbolic(expr, vars=None)\n--\n\nBuild a multivariate polynomial from a symbolic expression.",
           from_symbolic>(METH_STATIC),
    method<"gcd($self, other)\n--\n\nGCD over ℤ (multivariate FLINT).", gcd>(),
    noargs_method<"factor_z($self)\n--\n\nFactor over ℤ (multivariate FLINT).", factor_z>(),
    noargs_method<"primitive_part($self)\n--\n\n", primitive_part>(),
    noargs_method<"integer_content($self)\n--\n\n", integer_content>(),
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef kGetters[] = {
    {"is_zero", get_is_zero, nullptr, nullptr, nullptr},
    {"total_degree", get_total_degree, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot kSlots[] = {
    {Py_tp_new, reinterpret_cast<void*>(refuse_construction)},
    {Py_tp_dealloc, reinterpret_cast<void*>(value_dealloc<MultiPoly>)},
    {Py_tp_str, reinterpret_cast<void*>(multipoly_str)},
    {Py_tp_repr, reinterpret_cast<void*>(multipoly_repr)},
    {Py_tp_methods, kMethods},
    {Py_tp_getset, kGetters},
    {Py_nb_add, reinterpret_cast<void*>(nb_add)},
    {Py_nb_subtract, reinterpret_cast<void*>(nb_subtract)},
    {Py_nb_multiply, reinterpret_cast<void*>(nb_multiply)},
    {0, nullptr},
};
// The instance size must be that of the same ValueObject instantiation that value_of and
// value_dealloc cast to.
PyType_Spec kSpec = {"quorvane.MultiPoly", sizeof(ValueObject<MultiPoly>), 0,
                     Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, kSlots};

}  // namespace

// The static keeps the type between calls, so later calls return the same object, which the type
// checks depend on.
PyObject* multipoly_type() {
  static PyObject* type = nullptr;
  return create_type_once(type, kSpec);
}

}  // namespace quorvane::py
