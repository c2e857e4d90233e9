// The Python `UniPoly` class: an integer polynomial in one variable. Objects
// come from the two static constructors, the operators and other results;
// Python code cannot call the class.
#include <fmt/format.h>

#include "bindings/expr_objects.hpp"
#include "bindings/expr_text.hpp"
#include "bindings/methods.hpp"
#include "bindings/poly_numbers.hpp"
#include "bindings/poly_objects.hpp"
#include "bindings/py_numbers.hpp"
#include "poly/size_checks.hpp"
#include "poly/size_limits.hpp"

namespace quorvane::py {

namespace {

const UniPoly& self_poly(PyObject* self) { return value_of<UniPoly>(self); }

// Static method, so the first parameter carries no object. The pool comes from expr, and var is
// then looked up against that same pool.
PyObject* from_symbolic(PyObject*, const CallArgs& a) {
  PyObject* expr = expr_arg(a[0], "expr");
  PyObject* pool_object = as_expr(expr)->pool;
  const ExprId var = expr_arg_in(pool_object, a[1], "var");
  const ExprPool& pool = kernel_pool(pool_object);
  // The depth check has to come before the conversion, which works through the whole expression.
  require_depth(pool, expr_id_of(expr));
  auto p = UniPoly::from_symbolic(expr_id_of(expr), var, pool);
  if (!p) raise_coded(p.error().coded());
  return new_unipoly(std::move(*p)).release();
}

// One coefficient, exactly: an int of any size (or anything with __index__),
// or an integer Expr of the variable's pool.
mpz_class coefficient_at(PyObject* item, size_t i, PyObject* pool_object) {
  if (!is_expr(item)) {
    // A float has no __index__, so 2.0 is refused here with TypeError instead of being rounded or
    // truncated.
    if (!PyIndex_Check(item))
      raise(PyExc_TypeError,
            fmt::format("UniPoly.from_coefficients: coefficient at index {} must be int or integer Expr", i));
    Ref integer = Ref::check(PyNumber_Index(item));
    return mpz_from_pylong(integer.get());
  }
  // An ExprId has meaning only inside its own pool, so the pools are compared before the id is
  // used to look up a node.
  require_same_pool(pool_object, as_expr(item)->pool);
  const ExprData& node = kernel_pool(pool_object).node(expr_id_of(item));
  const auto* integer = std::get_if<node::Integer>(&node);
  if (!integer)
    raise(PyExc_TypeError,
          fmt::format("UniPoly.from_coefficients: coefficient at index {} is not an integer expression", i));
  return integer->value.inner;
}

PyObject* from_coefficients(PyObject*, const CallArgs& a) {
  PyObject* seq = a[0];
  // A str passes PySequence_Check, being a sequence of one-character strings, so it has to be
  // turned away before that test.
  if (PyUnicode_Check(seq)) argument_error("coefficients", "Can't extract `str` to `Vec`");
  if (!PySequence_Check(seq))
    argument_error("coefficients", "'" + type_name(seq) + "' object cannot be converted to 'PySequence'");
  PyObject* var_obj = expr_arg(a[1], "var");
  PyObject* pool_object = as_expr(var_obj)->pool;
  const Py_ssize_t n = PySequence_Size(seq);
  // A failing __len__ gives -1 with the Python error already set. This test must precede the cast
  // to uint64_t below, which would turn -1 into a huge length and report the wrong error.
  if (n < 0) throw_error_set();
  if (uint64_t(n) > kMaxDenseLength)
    raise(PyExc_OverflowError, "UniPoly.from_coefficients: result beyond the size limit");
  std::vector<mpz_class> coefficients;
  for (Py_ssize_t i = 0; i < n; ++i) {
    // PySequence_GetItem returns a new reference, and the Ref holds it during conversion, because
    // an item's __index__ can run Python code that drops it from the sequence.
    Ref item = Ref::check(PySequence_GetItem(seq, i));
    coefficients.push_back(coefficient_at(item.get(), size_t(i), pool_object));
  }
  // The position in the list is the exponent: [1, 0, 3] with variable x stands for 1 + 3x^2.
  return new_unipoly(UniPoly(FmpzPoly::from_coefficients(coefficients), expr_id_of(var_obj))).release();
}

PyObject* gcd(PyObject* self, const CallArgs& a) {
  const UniPoly& other = unipoly_arg(a[0], "other");
  auto g = UniPoly::gcd(self_poly(self), other);
  // A failed result is reported as a variable mismatch, so unlike the operators this method needs
  // no require_same_variable call first.
  if (!g) raise(PyExc_ValueError, "gcd: variable mismatch");
  return new_unipoly(std::move(*g)).release();
}

PyObject* factor_z(PyObject* self) {
  const UniPoly& p = self_poly(self);
  // FLINT's factoriser has no size limit of its own and stops the process when memory runs out.
  if (p.degree() > int64_t(kMaxFlintDegree)) raise_coded(coded(FactorErrorKind::FlintFailure));
  auto f = p.factor_z();
  if (!f) raise_coded(coded(f.error()));
  // The factorization object carries a clone of the input beside the factors, since p is only a
  // reference into self.
  return new_value_object(unipoly_factorization_type(), UniFactorValue{std::move(*f), p.clone()}).release();
}

PyObject* coefficients(PyObject* self) {
  const std::vector<mpz_class> cs = self_poly(self).coefficients();
  // The new list starts with null slots, which list deallocation accepts, so an exception during
  // filling can drop it half full. PyList_SetItem takes over the reference it is given even when
  // it fails, hence the release() on each item.
  Ref list = Ref::check(PyList_New(Py_ssize_t(cs.size())));
  for (size_t i = 0; i < cs.size(); ++i)
    if (PyList_SetItem(list.get(), Py_ssize_t(i), integer_to_pyint(cs[i]).release()) < 0) throw_error_set();
  return list.release();
}

PyObject* get_degree(PyObject* self, void*) {
  // CPython calls getters and operator slots directly, and a C++ exception must not unwind through
  // its C frames, so these bodies run inside slot. Functions in kMethods are registered through
  // method<> or noargs_method<> instead.
  return slot([&] { return Ref::check(PyLong_FromLongLong(self_poly(self).degree())).release(); });
}
PyObject* get_is_zero(PyObject* self, void*) {
  return slot([&] { return boolean(self_poly(self).is_zero()).release(); });
}
PyObject* get_leading_coeff(PyObject* self, void*) {
  return slot([&] { return integer_to_pyint(self_poly(self).leading_coeff()).release(); });
}

PyObject* unipoly_str(PyObject* self) { return slot([&] { return str(self_poly(self).to_string()).release(); }); }
PyObject* unipoly_repr(PyObject* self) {
  return slot([&] { return str("UniPoly(" + self_poly(self).to_string() + ")").release(); });
}

// Operators work on two UniPoly of one variable; other operands give NotImplemented.
template <class F>
PyObject* binary(PyObject* a, PyObject* b, F&& body) {
  return slot([&]() -> PyObject* {
    // NotImplemented makes Python try the other operand's reflected method and raise TypeError if
    // that fails too, so p + 1 ends as a TypeError unless the other type handles it.
    if (!is_unipoly(a) || !is_unipoly(b)) return Py_NewRef(Py_NotImplemented);
    return body(value_of<UniPoly>(a), value_of<UniPoly>(b)).release();
  });
}

void require_same_variable(std::string_view op, const UniPoly& a, const UniPoly& b) {
  if (a.var != b.var) raise(PyExc_ValueError, fmt::format("{}: variable mismatch", op));
}

PyObject* nb_add(PyObject* a, PyObject* b) {
  return binary(a, b, [](const UniPoly& x, const UniPoly& y) {
    // UniPoly::add is used as a plain polynomial with no error result to inspect, so the mismatch
    // has to be caught beforehand.
    require_same_variable("+", x, y);
    return new_unipoly(UniPoly::add(x, y));
  });
}
PyObject* nb_subtract(PyObject* a, PyObject* b) {
  return binary(a, b, [](const UniPoly& x, const UniPoly& y) {
    require_same_variable("-", x, y);
    return new_unipoly(UniPoly::sub(x, y));
  });
}
PyObject* nb_multiply(PyObject* a, PyObject* b) {
  return binary(a, b, [](const UniPoly& x, const UniPoly& y) {
    require_same_variable("*", x, y);
    // The size check comes after the variable check, so a mismatch is reported as ValueError even
    // when the product would also be too large.
    if (!unipoly_product_fits(x, y)) raise_size_limit("*");
    return new_unipoly(UniPoly::mul(x, y));
  });
}

// Pseudo-division: l^d·a = q·b + r. A zero divisor is refused like integer division by zero.
template <bool Quotient>
PyObject* pseudo_division(PyObject* a, PyObject* b) {
  // With a = x^2 + 1 and b = 2x + 1, l is 2 and d is 2, so 4a = (2x - 1)b + 5: the quotient
  // operator gives 2x - 1 and the remainder operator gives 5.
  constexpr std::string_view op = Quotient ? "//" : "%";
  return binary(a, b, [&](const UniPoly& x, const UniPoly& y) {
    require_same_variable(op, x, y);
    if (y.is_zero()) raise(PyExc_ZeroDivisionError, fmt::format("{}: division by the zero polynomial", op));
    if (!unipoly_pseudo_division_fits(x, y)) raise_size_limit(op);
    // The result is dereferenced below with no test of its own, so the variable and zero-divisor
    // checks must stay ahead of this call.
    auto qr = UniPoly::pseudo_divrem(x, y);
    return new_unipoly(Quotient ? std::move(qr->first) : std::move(qr->second));
  });
}

PyObject* nb_power(PyObject* base, PyObject* exponent, PyObject*) {
  return slot([&]() -> PyObject* {
    if (!is_unipoly(base) || !PyLong_Check(exponent)) return Py_NewRef(Py_NotImplemented);
    int overflow = 0;
    const long long e = PyLong_AsLongLongAndOverflow(exponent, &overflow);
    // -1 is also an ordinary exponent value, so only a pending Python error marks a failure. An
    // int too large for long long sets overflow without raising and is dealt with on the next
    // line.
    if (e == -1 && PyErr_Occurred()) throw_error_set();
    // The upper bound is the largest uint32_t, which keeps the casts below exact. Negative and
    // larger exponents get NotImplemented, which Python normally turns into TypeError.
    if (overflow || e < 0 || e > 4294967295LL) return Py_NewRef(Py_NotImplemented);
    const UniPoly& p = value_of<UniPoly>(base);
    if (!unipoly_power_fits(p, uint32_t(e))) raise_size_limit("**");
    return new_unipoly(UniPoly::pow(p, uint32_t(e))).release();
  });
}

// The text before the "--" line is the form CPython reads as __text_signature__. The all-null
// entry ends the table.
PyMethodDef kMethods[] = {
    method<"from_symbolic(expr, var)\n--\n\n", from_symbolic>(METH_STATIC),
    method<"from_coefficients(coefficients, var)\n--\n\nConstruct a `UniPoly` from coefficients (constant term first).",
           from_coefficients>(METH_STATIC),
    method<"gcd($self, other)\n--\n\n", gcd>(),
    noargs_method<"factor_z($self)\n--\n\nFactor over ℤ (FLINT).", factor_z>(),
    noargs_method<"coefficients($self)\n--\n\n", coefficients>(),
    {nullptr, nullptr, 0, nullptr},
};

// The setter field is null in each entry, so assigning to one of these attributes raises
// AttributeError.
PyGetSetDef kGetters[] = {
    {"degree", get_degree, nullptr, nullptr, nullptr},
    {"is_zero", get_is_zero, nullptr, nullptr, nullptr},
    {"leading_coeff", get_leading_coeff, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot kSlots[] = {
    {Py_tp_new, reinterpret_cast<void*>(refuse_construction)},
    {Py_tp_dealloc, reinterpret_cast<void*>(value_dealloc<UniPoly>)},
    {Py_tp_str, reinterpret_cast<void*>(unipoly_str)},
    {Py_tp_repr, reinterpret_cast<void*>(unipoly_repr)},
    {Py_tp_methods, kMethods},
    {Py_tp_getset, kGetters},
    {Py_nb_add, reinterpret_cast<void*>(nb_add)},
    {Py_nb_subtract, reinterpret_cast<void*>(nb_subtract)},
    {Py_nb_multiply, reinterpret_cast<void*>(nb_multiply)},
    {Py_nb_floor_divide, reinterpret_cast<void*>(pseudo_division<true>)},
    {Py_nb_remainder, reinterpret_cast<void*>(pseudo_division<false>)},
    {Py_nb_power, reinterpret_cast<void*>(nb_power)},
    {0, nullptr},
};
// Without Py_TPFLAGS_BASETYPE Python code cannot subclass the type, and the immutable flag stops
// it from replacing attributes on the type itself.
PyType_Spec kSpec = {"quorvane.UniPoly", sizeof(ValueObject<UniPoly>), 0,
                     Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, kSlots};

}  // namespace

PyObject* unipoly_type() {
  static PyObject* type = nullptr;
  return create_type_once(type, kSpec);
}

}  // namespace quorvane::py
