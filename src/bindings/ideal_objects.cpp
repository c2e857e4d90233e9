/*
 * Converts Python arguments into values of the ideal layer, and turns its results and failures
 * back into Python objects and exceptions. Exponents are positional, so an ordered id list travels
 * with the values: position i in the list names exponent slot i from conversion until wrapping.
 * Kernel calls report failure through a std::expected error, which the no-return helpers here turn
 * into a raised exception, so code after such a check can rely on having a value. The number,
 * index and length helpers check the Python type first and pass on errors Python has already set.
 */
#include "bindings/ideal_objects.hpp"

#include "bindings/exceptions.hpp"
#include "bindings/expr_objects.hpp"
#include "bindings/expr_text.hpp"
#include "bindings/py_numbers.hpp"
#include "bindings/poly_numbers.hpp"
#include "errors/algebra_codes.hpp"
#include "errors/kernel_codes.hpp"
#include "errors/wrapped_errors.hpp"

namespace quorvane::py {

// The ids must be in the order used to build the polynomial, because its exponents carry slot
// positions and no names.
Ref wrap_gbpoly(ideal::GbPoly p, PyObject* pool_object, std::vector<ExprId> vars) {
  return new_value_object(gbpoly_type(), GbPolyValue{std::move(p), std::move(vars)}, pool_object);
}
Ref wrap_basis(ideal::GroebnerBasis b, PyObject* pool_object, std::vector<ExprId> vars) {
  return new_value_object(groebner_basis_type(), GroebnerBasisValue{std::move(b), std::move(vars)}, pool_object);
}
Ref wrap_param_gbpoly(ideal::ParametricGbPoly p, PyObject* pool_object, std::vector<ExprId> vars,
                      std::vector<ExprId> params) {
  return new_value_object(parametric_gbpoly_type(),
                          ParametricGbPolyValue{std::move(p), std::move(vars), std::move(params)}, pool_object);
}
Ref wrap_param_basis(ideal::ParametricGroebnerBasis b, PyObject* pool_object, std::vector<ExprId> vars,
                     std::vector<ExprId> params) {
  return new_value_object(parametric_basis_type(),
                          ParametricBasisValue{std::move(b), std::move(vars), std::move(params)}, pool_object);
}

// A null pointer counts as None here, so an omitted argument needs no handling by the caller.
ideal::MonomialOrder order_arg(PyObject* name) {
  if (!name || name == Py_None) return ideal::MonomialOrder::Lex;
  if (!PyUnicode_Check(name)) argument_error("order", "'" + type_name(name) + "' object cannot be converted to 'PyString'");
  Py_ssize_t len = 0;
  const char* text = PyUnicode_AsUTF8AndSize(name, &len);
  // Python has already set an exception, for example for a lone surrogate, so that one is passed
  // on.
  if (!text) throw_error_set();
  // The view borrows the buffer cached inside the str object and lives no longer than it. Passing
  // the length keeps a name with an embedded NUL whole.
  const std::string_view view(text, size_t(len));
  auto order = ideal::parse_monomial_order(view);
  if (!order)
    raise(PyExc_ValueError, "unknown monomial order '" + std::string(view) +
                                "': expected \"lex\", \"grlex\", \"grevlex\" or \"degrevlex\"");
  return *order;
}

// An empty `vars` falls back to the stored context just as None does. The returned pool is a plain
// pointer with no reference of its own, so its source must outlive the use.
SlotNames resolve_slot_vars(PyObject* stored_pool, const std::vector<ExprId>& stored, PyObject* vars,
                            std::string_view class_name) {
  if (vars && vars != Py_None) {
    if (PyUnicode_Check(vars)) argument_error("vars", "Can't extract `str` to `Vec`");
    const Py_ssize_t n = PySequence_Check(vars) ? PySequence_Size(vars) : -1;
    if (n < 0) argument_error("vars", "'" + type_name(vars) + "' object cannot be converted to 'PySequence'");
    if (n > 0) {
      Ref first = Ref::check(PySequence_GetItem(vars, 0));
      // The first expression decides the pool for the whole list; the stored pool is not consulted
      // on this path.
      PyObject* pool_object = as_expr(expr_arg(first.get(), "vars"))->pool;
      return {pool_object, expr_list_arg_in(pool_object, vars, "vars")};
    }
  }
  if (stored_pool) return {stored_pool, stored};
  raise(PyExc_ValueError, std::string(class_name) + " carries no variable context; pass vars=[...] naming exponent slots 0, 1, …");
}

[[noreturn]] void raise_gb_failure(const ideal::GbFailure& f) {
  if (const auto* b = std::get_if<BudgetError>(&f.kind)) {
    // The variant index is used directly as a row number, so the table rows must stay in the order
    // of the budget error's alternatives.
    const errors::CodeRow& row = errors::kBudgetRows[b->variant_index()];
    std::optional<std::string> hint;
    if (row.remediation) hint = std::string(*row.remediation);
    raise_coded(errors::CodedError{errors::ExceptionClass::BudgetExceededError, std::string(row.code), b->message(),
                                   std::move(hint)});
  }
  const auto& err = std::get<ideal::IdealError>(f.kind);
  const size_t variant = size_t(err.kind);
  // This one variant brings its own text. A pending refusal note takes precedence over the error's
  // message; the other variants use their table row without arguments.
  if (variant == errors::kIdealOwnTextVariant) {
    if (auto note = ideal::take_ideal_refusal_note())
      raise_coded(errors::ideal_refusal_error(note->message,
                                              note->kind == ideal::IdealRefusalKind::PrimaryDecomposition));
    raise_coded(errors::coded(errors::kIdealErrors, variant, {err.message}));
  }
  raise_coded(errors::coded(errors::kIdealErrors, variant));
}

namespace {
[[noreturn]] void raise_conversion_failure(const ideal::ConversionFailure& f) {
  if (const auto* s = std::get_if<ideal::SolveError>(&f)) raise_coded(s->coded());
  raise_gb_failure(std::get<ideal::GbFailure>(f));
}
}  // namespace

ideal::GbPoly convert_one(PyObject* pool_object, ExprId expr, const std::vector<ExprId>& vars) {
  const ExprPool& pool = kernel_pool(pool_object);
  // The depth check comes first, so an expression it refuses does not reach the conversion.
  require_depth(pool, expr);
  auto p = ideal::expr_to_gbpoly(pool, expr, vars);
  if (!p) raise_conversion_failure(p.error());
  return std::move(*p);
}

std::vector<ideal::GbPoly> convert_all(PyObject* pool_object, const std::vector<ExprId>& exprs,
                                       const std::vector<ExprId>& vars) {
  std::vector<ideal::GbPoly> out;
  out.reserve(exprs.size());
  // The first refused expression raises, so the caller gets either a full list, with out[i] made
  // from exprs[i], or nothing.
  for (ExprId e : exprs) out.push_back(convert_one(pool_object, e, vars));
  return out;
}

mpq_class rational_from_py(PyObject* o) {
  // Python's bool is a subclass of int, so True is taken as 1.
  if (PyLong_Check(o)) return mpq_class(mpz_from_pylong(o));
  // Floats are excluded by type, whatever attributes a subclass adds. If either attribute is not
  // an int, control falls through to the TypeError below.
  if (!PyFloat_Check(o) && PyObject_HasAttrString(o, "numerator") && PyObject_HasAttrString(o, "denominator")) {
    Ref num = Ref::check(PyObject_GetAttrString(o, "numerator"));
    Ref den = Ref::check(PyObject_GetAttrString(o, "denominator"));
    if (PyLong_Check(num.get()) && PyLong_Check(den.get())) {
      mpz_class d = mpz_from_pylong(den.get());
      // This must precede the quotient, because GMP cannot canonicalize a fraction with
      // denominator zero.
      if (d == 0) raise(PyExc_ZeroDivisionError, "Fps coefficient denominator is zero");
      mpq_class q(mpz_from_pylong(num.get()), d);
      // The two-integer constructor does not reduce, and GMP arithmetic expects reduced fractions
      // with a positive denominator: 2/-4 becomes -1/2.
      q.canonicalize();
      return q;
    }
  }
  Ref text = Ref::check(PyObject_Str(o));
  const char* s = PyUnicode_AsUTF8AndSize(text.get(), nullptr);
  if (!s) throw_error_set();
  raise(PyExc_TypeError, "cannot coerce " + std::string(s) + " to a rational");
}

std::vector<mpq_class> rational_list_arg(PyObject* o, std::string_view name) {
  // A str is itself a sequence in Python, so it has to be refused before the sequence check
  // accepts it.
  if (PyUnicode_Check(o)) argument_error(name, "Can't extract `str` to `Vec`");
  if (!PySequence_Check(o)) argument_error(name, "'" + type_name(o) + "' object cannot be converted to 'PySequence'");
  const Py_ssize_t n = PySequence_Size(o);
  if (n < 0) throw_error_set();
  std::vector<mpq_class> out;
  for (Py_ssize_t i = 0; i < n; ++i) {
    // Converting an item can run Python code. If the sequence shrinks meanwhile, this lookup fails
    // and its error is passed on.
    Ref item = Ref::check(PySequence_GetItem(o, i));
    out.push_back(rational_from_py(item.get()));
  }
  return out;
}

Ref exponents_tuple(const ideal::Exponents& e) {
  Ref t = Ref::check(PyTuple_New(Py_ssize_t(e.size())));
  // PyTuple_SetItem takes over the reference, hence the release().
  for (size_t i = 0; i < e.size(); ++i)
    PyTuple_SetItem(t.get(), Py_ssize_t(i), Ref::check(PyLong_FromUnsignedLong(e[i])).release());
  return t;
}

// With length 3, key -1 gives 2 and -3 gives 0, while -4 becomes -1 and raises, as does 3.
size_t index_in(PyObject* key, size_t length, std::string_view out_of_range) {
  if (!PyLong_Check(key)) argument_error("index", "'" + type_name(key) + "' object cannot be interpreted as an integer");
  int overflow = 0;
  long long i = PyLong_AsLongLongAndOverflow(key, &overflow);
  // -1 is both a valid key and the error marker, so only the error state tells them apart.
  if (i == -1 && PyErr_Occurred()) throw_error_set();
  // On overflow the converted value is also -1; without this guard a huge integer would be read as
  // the last position.
  if (!overflow && i < 0) i += (long long)length;
  if (overflow || i < 0 || (unsigned long long)i >= length) raise(PyExc_IndexError, std::string(out_of_range));
  return size_t(i);
}

// Only the length is read, so a caller can turn away an empty list before touching an element.
size_t sequence_length(PyObject* o, std::string_view name) {
  if (PyUnicode_Check(o)) argument_error(name, "Can't extract `str` to `Vec`");
  if (!PySequence_Check(o)) argument_error(name, "'" + type_name(o) + "' object cannot be converted to 'PySequence'");
  const Py_ssize_t n = PySequence_Size(o);
  if (n < 0) throw_error_set();
  return size_t(n);
}

}  // namespace quorvane::py
