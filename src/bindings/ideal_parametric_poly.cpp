// The Python `ParametricGbPoly` class: a polynomial in the ring variables over
// ℚ(parameters), and how such values are written as expressions.
#include "bindings/exceptions.hpp"
#include "bindings/expr_objects.hpp"
#include "bindings/ideal_objects.hpp"
#include "bindings/methods.hpp"

namespace quorvane::py {

namespace {

const ParametricGbPolyValue& self_value(PyObject* self) { return value_of<ParametricGbPolyValue>(self); }

// Factors of a monomial over the ids; absent when a used slot has no id.
std::optional<std::vector<ExprId>> monomial_factors(const ideal::Exponents& e, const std::vector<ExprId>& ids,
                                                    ExprPool& pool) {
  // Slots with exponent zero are skipped, so exponents (2, 0, 1) over [x, y, z] give x**2 and z. A
  // constant monomial gives an empty list, which is a result and not a failure.
  std::vector<ExprId> factors;
  for (size_t i = 0; i < e.size(); ++i) {
    if (e[i] == 0) continue;
    // Checked after the zero test, so a slot without an id matters only when the monomial uses it.
    if (i >= ids.size()) return std::nullopt;
    if (e[i] == 1) {
      factors.push_back(ids[i]);
    } else {
      const ExprId k = pool.integer(BigInt(mpz_class(e[i])));
      factors.push_back(pool.pow(ids[i], k));
    }
  }
  return factors;
}

// Expects at least one factor; the callers ensure this by inserting the coefficient when the
// monomial is constant. A lone factor is returned as it is, without a product around it.
ExprId product_of(std::vector<ExprId> factors, ExprPool& pool) {
  if (factors.size() == 1) return factors[0];
  return pool.mul(std::move(factors));
}

ExprId sum_of(std::vector<ExprId> terms, ExprPool& pool) {
  // The zero polynomial has no terms, so its sum is written as the integer 0.
  if (terms.empty()) return pool.integer_i32(0);
  if (terms.size() == 1) return terms[0];
  return pool.add(std::move(terms));
}

std::optional<ExprId> coeff_to_expr(const ideal::ParamCoeff& c, const std::vector<ExprId>& params, ExprPool& pool) {
  auto n = int_poly_to_expr(c.num, params, pool);
  // One return serves two cases: a numerator that could not be named, which passes the empty
  // result on, and a denominator of one, where the numerator is the whole coefficient.
  if (!n || c.den.is_constant_one()) return n;
  auto d = int_poly_to_expr(c.den, params, pool);
  if (!d) return std::nullopt;
  const ExprId minus_one = pool.integer_i32(-1);
  // Division is written as a power: (a + 1)/b becomes the product of a + 1 and b**-1.
  const ExprId inverse = pool.pow(*d, minus_one);
  return pool.mul({*n, inverse});
}

// The stored pool may be null. Methods that build expressions call this first, because there is no
// pool to build them in without it.
PyObject* require_context(PyObject* self) {
  PyObject* pool = pool_of<ParametricGbPolyValue>(self);
  if (!pool)
    raise(PyExc_ValueError,
          "ParametricGbPoly carries no variable context; rebuild it with ParametricGroebnerBasis.compute()");
  return pool;
}

PyObject* terms(PyObject* self) {
  PyObject* pool_object = require_context(self);
  const ParametricGbPolyValue& v = self_value(self);
  ExprPool& pool = kernel_pool(pool_object);
  Ref list = Ref::check(PyList_New(0));
  for (const auto& [e, c] : v.poly.terms) {
    // The coefficient is written out even when it is one, so that each pair has an expression in
    // second place.
    auto ce = coeff_to_expr(c, v.params, pool);
    if (!ce) raise(PyExc_ValueError, "coefficient mentions more parameters than were named");
    Ref exps = exponents_tuple(e);
    Ref coeff = new_expr(pool_object, *ce);
    // PyTuple_Pack and PyList_Append take references of their own, so the local Refs stay owners
    // and drop theirs at the end of each pass. PyList_SetItem differs: it would take the reference
    // over.
    Ref pair = Ref::check(PyTuple_Pack(2, exps.get(), coeff.get()));
    if (PyList_Append(list.get(), pair.get()) < 0) throw_error_set();
  }
  return list.release();
}

PyObject* to_expr(PyObject* self) {
  PyObject* pool_object = require_context(self);
  const ParametricGbPolyValue& v = self_value(self);
  auto e = param_gbpoly_to_expr(v.poly, v.vars, v.params, kernel_pool(pool_object));
  // Reached when a used slot has no id, be it a ring variable or a parameter inside a coefficient.
  if (!e) raise(PyExc_ValueError, "polynomial is over more variables or parameters than were named");
  return new_expr(pool_object, *e).release();
}

// Without a pool there are no expressions to hand out, so the answer is an empty list where
// terms() and to_expr() raise.
PyObject* id_list(PyObject* self, const std::vector<ExprId>& ids) {
  PyObject* pool = pool_of<ParametricGbPolyValue>(self);
  if (!pool) return PyList_New(0);
  return exprs_to_pylist(pool, ids).release();
}
PyObject* variables(PyObject* self) { return id_list(self, self_value(self).vars); }
PyObject* parameters(PyObject* self) { return id_list(self, self_value(self).params); }

PyObject* specialize(PyObject* self, const CallArgs& a) {
  const ParametricGbPolyValue& v = self_value(self);
  // The number of values is checked against the polynomial's own parameter count before it is
  // evaluated.
  const std::vector<mpq_class> values = param_values_arg(a[0], v.poly.n_params);
  auto g = v.poly.specialize(values);
  // The kernel signals a point it cannot evaluate at by an empty result with no details, so the
  // error is built here.
  if (!g) raise_param_failure(ideal::ParamGroebnerError{ideal::ParamGroebnerError::Kind::DegeneratePoint});
  // The parameters are gone from the result, so only the ring ids go with it. The pool is passed
  // on as stored, even when it is null.
  return wrap_gbpoly(std::move(*g), pool_of<ParametricGbPolyValue>(self), v.vars).release();
}

// The field is a template argument, so each count gets its own C function and the getter table
// needs no closure pointer.
template <size_t ideal::ParametricGbPoly::*Field>
PyObject* get_count(PyObject* self, void*) {
  return slot([&] { return Ref::check(PyLong_FromSize_t(self_value(self).poly.*Field)).release(); });
}
PyObject* get_n_terms(PyObject* self, void*) {
  return slot([&] { return Ref::check(PyLong_FromSize_t(self_value(self).poly.terms.size())).release(); });
}
PyObject* get_is_zero(PyObject* self, void*) {
  return slot([&] { return boolean(self_value(self).poly.is_zero()).release(); });
}

// Uses counts alone, so it works for a polynomial without a variable context.
PyObject* poly_repr(PyObject* self) {
  return slot([&] {
    const auto& p = self_value(self).poly;
    return str("ParametricGbPoly(n_terms=" + std::to_string(p.terms.size()) +
               ", n_params=" + std::to_string(p.n_params) + ")")
        .release();
  });
}

// The null entry ends the table; CPython reads entries until it meets it.
PyMethodDef kMethods[] = {
    noargs_method<"terms($self)\n--\n\nThe terms as (exponents, coefficient expression) pairs.", terms>(),
    noargs_method<"to_expr($self)\n--\n\nThe polynomial as an expression (denominators as factors den**-1).",
                  to_expr>(),
    noargs_method<"variables($self)\n--\n\nThe ring variables.", variables>(),
    noargs_method<"parameters($self)\n--\n\nThe parameters of the coefficient field.", parameters>(),
    method<"specialize($self, values)\n--\n\nThe GbPoly over ℚ at one exact value per parameter.", specialize>(),
    {nullptr, nullptr, 0, nullptr},
};

// The null setters make these attributes read-only from Python.
PyGetSetDef kGetters[] = {
    {"n_vars", get_count<&ideal::ParametricGbPoly::n_vars>, nullptr, nullptr, nullptr},
    {"n_params", get_count<&ideal::ParametricGbPoly::n_params>, nullptr, nullptr, nullptr},
    {"n_terms", get_n_terms, nullptr, nullptr, nullptr},
    {"is_zero", get_is_zero, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Construction from Python is refused, so instances come from the wrapping helper, which supplies
// the polynomial together with its ids and pool.
PyType_Slot kSlots[] = {
    {Py_tp_doc, const_cast<char*>("A polynomial in the ring variables with coefficients in ℚ(parameters).")},
    {Py_tp_new, reinterpret_cast<void*>(refuse_construction)},
    {Py_tp_dealloc, reinterpret_cast<void*>(value_dealloc<ParametricGbPolyValue>)},
    {Py_tp_repr, reinterpret_cast<void*>(poly_repr)},
    {Py_tp_methods, kMethods},
    {Py_tp_getset, kGetters},
    {0, nullptr},
};
// The size covers the C++ value stored inside the object, so it has to name the same type as the
// dealloc slot.
PyType_Spec kSpec = {"quorvane.ParametricGbPoly", sizeof(ValueObject<ParametricGbPolyValue>), 0,
                     Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, kSlots};

}  // namespace

PyObject* parametric_gbpoly_type() {
  static PyObject* type = nullptr;
  return create_type_once(type, kSpec);
}

// An empty result means that a term uses a parameter without an id; the zero polynomial is not
// such a case and gives the integer 0.
std::optional<ExprId> int_poly_to_expr(const ideal::ParamPoly& p, const std::vector<ExprId>& params, ExprPool& pool) {
  std::vector<ExprId> terms;
  for (const auto& [e, c] : p.terms) {
    auto factors = monomial_factors(e, params, pool);
    if (!factors) return std::nullopt;
    // A coefficient of 1 is left out unless the term has no other factor: 3*a**2 keeps its 3, 1*a
    // becomes a, and the constant 1 stays 1. A coefficient of -1 is kept.
    if (factors->empty() || c != 1) factors->insert(factors->begin(), pool.integer(BigInt(c)));
    terms.push_back(product_of(std::move(*factors), pool));
  }
  return sum_of(std::move(terms), pool);
}

// Works one level above int_poly_to_expr: the coefficients are quotients of parameter polynomials
// and the monomials run over the ring variables. One slot without an id makes the whole result
// empty.
std::optional<ExprId> param_gbpoly_to_expr(const ideal::ParametricGbPoly& p, const std::vector<ExprId>& vars,
                                           const std::vector<ExprId>& params, ExprPool& pool) {
  std::vector<ExprId> terms;
  for (const auto& [e, c] : p.terms) {
    auto coefficient = coeff_to_expr(c, params, pool);
    if (!coefficient) return std::nullopt;
    auto factors = monomial_factors(e, vars, pool);
    if (!factors) return std::nullopt;
    // The coefficient goes in front as a single factor, so (a + 1)*x**2 + y has the terms (a +
    // 1)*x**2 and y, the second without its coefficient 1.
    if (factors->empty() || !c.is_one()) factors->insert(factors->begin(), *coefficient);
    terms.push_back(product_of(std::move(*factors), pool));
  }
  return sum_of(std::move(terms), pool);
}

std::vector<mpq_class> param_values_arg(PyObject* values, size_t expected) {
  std::vector<mpq_class> out = rational_list_arg(values, "values");
  // Values are matched to parameters by position, so the count must be exact. For two parameters,
  // the list [1] raises with expected 2 and got 1.
  if (out.size() != expected) {
    ideal::ParamGroebnerError e{ideal::ParamGroebnerError::Kind::WrongValueCount};
    e.expected = expected;
    e.got = out.size();
    raise_param_failure(e);
  }
  return out;
}

// Failures are nested: the parametric error carries its own coded form, and the other alternative
// is a GbFailure, handled by the raiser shared with the ordinary bases.
[[noreturn]] void raise_param_failure(const ideal::ParamGbFailure& f) {
  if (const auto* e = std::get_if<ideal::ParamGroebnerError>(&f)) raise_coded(e->coded());
  raise_gb_failure(std::get<ideal::GbFailure>(f));
}

}  // namespace quorvane::py
