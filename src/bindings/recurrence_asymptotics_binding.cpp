// asymptotics_from_recurrence and RecurrenceAsymptotics: the growth law of a
// P-recursive sequence, derived parts kept apart from the fitted constant.
#include <cmath>

#include "bindings/areas.hpp"
#include "bindings/asymptotic_report.hpp"
#include "bindings/convert.hpp"
#include "bindings/exceptions.hpp"
#include "bindings/expr_objects.hpp"
#include "bindings/expr_text.hpp"
#include "bindings/integer_lists.hpp"
#include "bindings/methods.hpp"
#include "bindings/poly_numbers.hpp"
#include "bindings/poly_objects.hpp"
#include "bindings/py_numbers.hpp"
#include "errors/analysis_codes.hpp"
#include "holonomic/recurrence_asymptotics.hpp"

namespace quorvane::py {

namespace {

using holonomic::RecurrenceAsymptotics;

// Declared early because asymptotics_py needs the type object, while its definition depends on the
// slot tables, which in turn refer to the functions in between.
PyObject* asymptotics_type();

// The reference points into the Python object's own storage, so it must not be kept beyond the
// life of self.
const RecurrenceAsymptotics& rec(PyObject* self) { return value_of<RecurrenceAsymptotics>(self); }
PyObject* rec_pool(PyObject* self) { return pool_of<RecurrenceAsymptotics>(self); }

// An empty optional becomes None, so Python can tell a missing value from 0.0.
Ref opt_float(const std::optional<double>& v) { return v ? Ref::check(PyFloat_FromDouble(*v)) : Ref::borrow(Py_None); }

// Builds the exact value as an expression in the given pool and not as a float, so 1/3 stays 1/3.
// An empty optional gives None.
Ref opt_rational_expr(PyObject* pool_object, const std::optional<mpq_class>& v) {
  if (!v) return Ref::borrow(Py_None);
  return new_expr(pool_object, kernel_pool(pool_object).from_rational(*v));
}

// A coefficient: an Expr of the pool, or a sequence of integers (lowest degree first) made into one.
ExprId coefficient_arg(PyObject* pool_object, PyObject* item, ExprId n, size_t i) {
  // The index goes into the name so that an error points at the offending entry, for example
  // coeffs[2] for the third one.
  const std::string name = "coeffs[" + std::to_string(i) + "]";
  if (expr_like(item)) return expr_arg_in(pool_object, item, name);
  if (PyLong_Check(item)) return kernel_pool(pool_object).integer(BigInt(mpz_from_pylong(item)));
  // Both str and bytes count as sequences in Python, so they are refused by type. Without this,
  // b"12" would go on as the integers 49 and 50, its byte values.
  if (PyUnicode_Check(item) || PyBytes_Check(item) || !PySequence_Check(item))
    raise(PyExc_TypeError, name +
                               " must be a quorvane Expr or a sequence of integers (ascending coefficients of a "
                               "polynomial in n), got " +
                               str_of(reinterpret_cast<PyObject*>(Py_TYPE(item))));
  ExprPool& pool = kernel_pool(pool_object);
  const std::vector<mpz_class> entries = integer_list_arg(
      item, name,
      {"must be an int (an ascending coefficient of a polynomial in n)",
       "is a float; a recurrence coefficient must be an exact integer \u2014 the characteristic polynomial is computed "
       "in exact arithmetic and a rounded coefficient describes a different recurrence"});
  std::vector<ExprId> parts;
  // The position is the exponent: [3, 0, 2] becomes 3 + 0*n + 2*n^2. Entry 0 is added as a bare
  // constant with no power of n, and zero entries are passed on like the others.
  for (size_t j = 0; j < entries.size(); ++j) {
    const ExprId v = pool.integer(BigInt(entries[j]));
    parts.push_back(j == 0 ? v : pool.mul({v, pool.pow(n, pool.integer_i64(int64_t(j)))}));
  }
  // An empty sequence means the zero polynomial. A single entry is returned as it is, so [5] gives
  // the constant 5 and not a sum with one term.
  if (parts.empty()) return pool.integer_i32(0);
  return parts.size() == 1 ? parts[0] : pool.add(std::move(parts));
}

// Accepts only exact numbers, so a float is rejected even when it is integral, such as 2.0. A bool
// passes PyLong_Check because it is a subclass of int, so True counts as 1.
mpq_class term_arg(PyObject* item, size_t i) {
  const std::string name = "terms[" + std::to_string(i) + "]";
  if (PyLong_Check(item)) return mpq_class(mpz_from_pylong(item));
  if (is_fraction(item)) return mpq_from_fraction(item);
  argument_error(name, "expected an int or a fractions.Fraction (exact terms only), got " + type_name(item));
}

// Converts everything to exact values in the pool of n, runs the analysis and wraps its record.
// The variable is read first because its pool decides where integer coefficients are built and
// which pool Expr coefficients are checked against.
PyObject* asymptotics_py(const CallArgs& a) {
  PyObject* n_obj = expr_arg(a[1], "n");
  PyObject* pool_object = as_expr(n_obj)->pool;
  const ExprId n = expr_id_of(n_obj);
  const Py_ssize_t count = sequence_arg_length(a[0], "coeffs");
  std::vector<ExprId> coeffs;
  for (Py_ssize_t i = 0; i < count; ++i) {
    Ref item = Ref::check(PySequence_GetItem(a[0], i));
    coeffs.push_back(coefficient_arg(pool_object, item.get(), n, size_t(i)));
    // The check runs on each coefficient as it is added, before the analysis receives the list. It
    // covers caller-supplied expressions as well as those assembled here.
    require_depth(kernel_pool(pool_object), coeffs.back());
  }
  std::vector<mpq_class> terms;
  // When the argument is left out, the terms vector stays empty and the analysis has only the
  // coefficients to work from.
  if (PyObject* t = a.optional(2)) {
    const Py_ssize_t tn = sequence_arg_length(t, "terms");
    for (Py_ssize_t i = 0; i < tn; ++i) {
      Ref item = Ref::check(PySequence_GetItem(t, i));
      terms.push_back(term_arg(item.get(), size_t(i)));
    }
  }
  // The index of terms[0], which is 0 when omitted. With start = 1, the first term given is u(1).
  const int64_t start = a[3] ? to_i64(a, 3) : 0;
  auto r = holonomic::asymptotics_from_recurrence(kernel_pool(pool_object), coeffs, n, std::move(terms), start);
  if (!r) {
    // The rows after those of the expansions; an unsupported shape is their "scale" row.
    using E = holonomic::AsymptoticError;
    // The number is an index into kAsymptoticErrors: 5 for too few coefficients, 6 for a zero last
    // coefficient and 4 for any other error. Reordering that table without changing this line
    // would raise the wrong error.
    const size_t row = r.error() == E::TooFewCoefficients ? 5 : r.error() == E::ZeroLastCoefficient ? 6 : 4;
    raise_coded(errors::coded(errors::kAsymptoticErrors, row));
  }
  // The pool is stored with the record. The exact getters, the leading term and the report use it
  // later, so their expressions land in the same pool as n.
  return new_value_object(asymptotics_type(), std::move(*r), pool_object).release();
}

// Wraps a body in a getter that runs inside slot and must return a new reference. The preprocessor
// splits arguments at commas outside parentheses, so a body may use them in a call but not in a
// declaration of two variables.
#define GETTER(fn, body) \
  PyObject* fn(PyObject* self, void*) { return slot([&] { body }); }

// Without a fit, the constant, its drift and its index read as None, but the converged flag reads
// False. False can therefore mean either no fit or one that did not converge.
// follows_dominant_root keeps three states, with None for an unset value.
GETTER(get_order, return from_u64(rec(self).order).release();)
GETTER(get_degree, return from_u64(rec(self).coefficient_degree).release();)
GETTER(get_verdict, return str(rec(self).verdict.name()).release();)
GETTER(get_verdict_reason, return str(rec(self).verdict.reason()).release();)
GETTER(get_growth_rate, return opt_float(rec(self).growth_rate).release();)
GETTER(get_exponent, return opt_float(rec(self).polynomial_exponent).release();)
GETTER(get_growth_exact, return opt_rational_expr(rec_pool(self), rec(self).growth_rate_exact).release();)
GETTER(get_exponent_exact, return opt_rational_expr(rec_pool(self), rec(self).polynomial_exponent_exact).release();)
GETTER(get_constant, const auto& f = rec(self).connection_fit;
       return opt_float(f ? std::optional<double>(f->constant) : std::nullopt).release();)
GETTER(get_converged, const auto& f = rec(self).connection_fit; return boolean(f && f->converged).release();)
GETTER(get_drift, const auto& f = rec(self).connection_fit;
       return opt_float(f ? std::optional<double>(f->relative_drift) : std::nullopt).release();)
GETTER(get_fitted_at, const auto& f = rec(self).connection_fit;
       return (f ? from_i64(f->fitted_at) : Ref::borrow(Py_None)).release();)
GETTER(get_follows, const auto& f = rec(self).follows_dominant_root;
       return (f ? boolean(*f) : Ref::borrow(Py_None)).release();)
GETTER(get_leading_term, const auto& t = rec(self).leading_term;
       return (t ? new_expr(rec_pool(self), *t) : Ref::borrow(Py_None)).release();)
GETTER(get_complete, return boolean(rec(self).singular_indices_complete).release();)

std::optional<double> max_relative_error(const RecurrenceAsymptotics& r) {
  // Stays empty until a usable row is found, so a record with no rows, or only NaN errors, yields
  // None in Python and not 0.
  std::optional<double> m;
  // Errors of 0.02, NaN and 0.005 give 0.02. The NaN has to be skipped: comparisons with it are
  // false, so std::max would hold on to one taken as the first value.
  for (const auto& row : r.gate_rows)
    if (!std::isnan(row[3])) m = m ? std::max(*m, row[3]) : row[3];
  return m;
}
GETTER(get_max_error, return opt_float(max_relative_error(rec(self))).release();)

Ref roots_list(const RecurrenceAsymptotics& r) {
  // Builds a fresh list in the order of the record, so a caller may change it without touching the
  // stored roots.
  Ref list = Ref::check(PyList_New(Py_ssize_t(r.roots.size())));
  for (size_t i = 0; i < r.roots.size(); ++i) {
    const auto& x = r.roots[i];
    // The K format reads an unsigned long long from the variable arguments, where no conversion
    // takes place, so the cast must match it. PyList_SetItem takes over the tuple's reference.
    PyList_SetItem(list.get(), Py_ssize_t(i),
                   Ref::check(Py_BuildValue("(dddK)", x.re, x.im, x.modulus, (unsigned long long)x.multiplicity)).release());
  }
  return list;
}

Ref index_list(const std::vector<int64_t>& v) {
  Ref list = Ref::check(PyList_New(Py_ssize_t(v.size())));
  for (size_t i = 0; i < v.size(); ++i) PyList_SetItem(list.get(), Py_ssize_t(i), from_i64(v[i]).release());
  return list;
}

PyObject* roots_method(PyObject* self) { return roots_list(rec(self)).release(); }
PyObject* singular_method(PyObject* self) { return index_list(rec(self).singular_indices).release(); }

// Separates what follows from the recurrence ("derived") from what was estimated from the terms
// ("fitted"), with the two comparison results beside them. The keys are the same for every record;
// values that are missing appear as None.
PyObject* evidence_method(PyObject* self) {
  const RecurrenceAsymptotics& r = rec(self);
  // The dict takes its own reference, so the one held by v is dropped on return and a temporary
  // can be passed straight in.
  auto put = [](Ref& d, const char* key, Ref v) {
    if (PyDict_SetItemString(d.get(), key, v.get()) < 0) throw_error_set();
  };
  Ref derived = Ref::check(PyDict_New());
  put(derived, "order", from_u64(r.order));
  put(derived, "verdict", str(r.verdict.name()));
  put(derived, "growth_rate", opt_float(r.growth_rate));
  put(derived, "polynomial_exponent", opt_float(r.polynomial_exponent));
  put(derived, "roots", roots_list(r));
  put(derived, "singular_indices", index_list(r.singular_indices));
  Ref fitted = Ref::check(PyDict_New());
  const auto& f = r.connection_fit;
  put(fitted, "connection_constant", opt_float(f ? std::optional<double>(f->constant) : std::nullopt));
  put(fitted, "converged", boolean(f && f->converged));
  put(fitted, "relative_drift", opt_float(f ? std::optional<double>(f->relative_drift) : std::nullopt));
  put(fitted, "fitted_at", f ? from_i64(f->fitted_at) : Ref::borrow(Py_None));
  // The getters do not expose refit_at, so this dict is where Python code reads it.
  put(fitted, "refit_at", f ? from_i64(f->refit_at) : Ref::borrow(Py_None));
  Ref out = Ref::check(PyDict_New());
  put(out, "derived", derived);
  put(out, "fitted", fitted);
  put(out, "follows_dominant_root", r.follows_dominant_root ? boolean(*r.follows_dominant_root) : Ref::borrow(Py_None));
  put(out, "max_relative_error", opt_float(max_relative_error(r)));
  return out.release();
}

// The stored pair is (statement, assumed flag), and the tuple turns it round. A pair ("x", true)
// becomes ("assumed", "x"), and a false flag gives "checked".
PyObject* hypotheses_method(PyObject* self) {
  const auto& h = rec(self).hypotheses;
  Ref list = Ref::check(PyList_New(Py_ssize_t(h.size())));
  for (size_t i = 0; i < h.size(); ++i)
    PyList_SetItem(list.get(), Py_ssize_t(i),
                   Ref::check(Py_BuildValue("(ss)", h[i].second ? "assumed" : "checked", h[i].first.c_str())).release());
  return list.release();
}

PyObject* derivation_method(PyObject* self) {
  const auto& d = rec(self).derivation;
  Ref list = Ref::check(PyList_New(Py_ssize_t(d.size())));
  for (size_t i = 0; i < d.size(); ++i) PyList_SetItem(list.get(), Py_ssize_t(i), str(d[i]).release());
  return list.release();
}

// The record as an AsymptoticReport: the leading term (if any), the
// hypotheses, the numeric gate's rows and the derivation. Connection
// constants are fitted, so the rigor is numerical consistency.
PyObject* report_method(PyObject* self) {
  const RecurrenceAsymptotics& r = rec(self);
  AsymptoticReport out;
  out.method = "poincare-perron";
  // Without a leading term the report is still made, with an empty list of terms.
  if (r.leading_term) out.terms.push_back(*r.leading_term);
  // Here the pair keeps its stored order and its boolean, unlike the tuples of hypotheses_method.
  for (const auto& [statement, assumed] : r.hypotheses) out.hypotheses.push_back({statement, assumed});
  // The four numbers are copied in order, the last being the relative error read by
  // max_relative_error. Rows with a NaN error are kept here, although that maximum skips them.
  for (const auto& row : r.gate_rows) out.verification.push_back({row[0], row[1], row[2], row[3]});
  out.derivation = r.derivation;
  out.rigor = 1;
  // The report receives copies of the record's data, so moving it away leaves the record intact
  // and report() can be called again.
  return new_report(rec_pool(self), std::move(out)).release();
}

// Values that are not known are left out of the text and not shown as None, so the shortest form
// has just the order and the verdict.
PyObject* asymptotics_repr(PyObject* self) {
  return slot([&] {
    const RecurrenceAsymptotics& r = rec(self);
    std::string text = "RecurrenceAsymptotics(order=" + std::to_string(r.order) + ", verdict=" + r.verdict.name();
    if (r.growth_rate) text += ", growth_rate=" + holonomic::plain_decimal(*r.growth_rate);
    if (r.polynomial_exponent) text += ", polynomial_exponent=" + holonomic::plain_decimal(*r.polynomial_exponent);
    return str(text + ")").release();
  });
}

// An entry passes no separate name, only this text and the function. CPython takes the part before
// the "--" line as the signature and shows the rest as the docstring. The null row ends the table.
PyMethodDef kMethods[] = {
    noargs_method<"roots($self)\n--\n\nThe roots of χ as (re, im, modulus, multiplicity), modulus-descending.", roots_method>(),
    noargs_method<"singular_indices($self)\n--\n\nIntegers n >= start where the leading coefficient vanishes.", singular_method>(),
    noargs_method<"evidence($self)\n--\n\nWhat was derived from the recurrence and what was fitted from the terms.", evidence_method>(),
    noargs_method<"hypotheses($self)\n--\n\nThe hypotheses as (\"assumed\" | \"checked\", statement).", hypotheses_method>(),
    noargs_method<"derivation($self)\n--\n\nThe derivation log, one line per step.", derivation_method>(),
    noargs_method<"report($self)\n--\n\nThe analysis as an AsymptoticReport.", report_method>(),
    {nullptr, nullptr, 0, nullptr},
};

// The null after each getter is the missing setter, which makes the attribute read-only: assigning
// to it raises AttributeError. The last, all-null row marks the end for CPython.
PyGetSetDef kGetters[] = {
    {"order", get_order, nullptr, nullptr, nullptr},
    {"coefficient_degree", get_degree, nullptr, nullptr, nullptr},
    {"verdict", get_verdict, nullptr, nullptr, nullptr},
    {"verdict_reason", get_verdict_reason, nullptr, nullptr, nullptr},
    {"growth_rate", get_growth_rate, nullptr, nullptr, nullptr},
    {"polynomial_exponent", get_exponent, nullptr, nullptr, nullptr},
    {"growth_rate_exact", get_growth_exact, nullptr, nullptr, nullptr},
    {"polynomial_exponent_exact", get_exponent_exact, nullptr, nullptr, nullptr},
    {"connection_constant", get_constant, nullptr, nullptr, nullptr},
    {"connection_constant_converged", get_converged, nullptr, nullptr, nullptr},
    {"connection_constant_drift", get_drift, nullptr, nullptr, nullptr},
    {"connection_constant_fitted_at", get_fitted_at, nullptr, nullptr, nullptr},
    {"follows_dominant_root", get_follows, nullptr, nullptr, nullptr},
    {"leading_term", get_leading_term, nullptr, nullptr, nullptr},
    {"max_relative_error", get_max_error, nullptr, nullptr, nullptr},
    {"singular_indices_complete", get_complete, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Construction from Python goes to refuse_construction, so instances come from asymptotics_py. The
// deallocator is instantiated for the same value type that rec reads, and the two must stay in
// step.
PyType_Slot kSlots[] = {
    {Py_tp_doc, const_cast<char*>("Growth asymptotics of a P-recursive sequence by Poincaré–Perron: the derived "
                                  "growth rate and exponent, the fitted connection constant, and their hypotheses.")},
    {Py_tp_new, reinterpret_cast<void*>(refuse_construction)},
    {Py_tp_dealloc, reinterpret_cast<void*>(value_dealloc<RecurrenceAsymptotics>)},
    {Py_tp_repr, reinterpret_cast<void*>(asymptotics_repr)},
    {Py_tp_methods, kMethods},
    {Py_tp_getset, kGetters},
    {0, nullptr},
};
// The size must be that of the object holding this value type, since instances store the record
// inline. Without the BASETYPE flag Python code cannot subclass the type, and the immutable flag
// stops it from setting attributes on it.
PyType_Spec kSpec = {"quorvane.RecurrenceAsymptotics", sizeof(ValueObject<RecurrenceAsymptotics>), 0,
                     Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, kSlots};

// The static pointer is handed to create_type_once by reference and keeps the type between calls.
// Callers get a borrowed pointer and must not release it.
PyObject* asymptotics_type() {
  static PyObject* type = nullptr;
  return create_type_once(type, kSpec);
}

// Central binomials satisfy (n+1)*u(n+1) - (4n+2)*u(n) = 0, so coeffs is [[-2, -4], [1, 1]], with
// the coefficient of u(n) first. Their growth is rho = 4 and alpha = -1/2, with C = 1/sqrt(pi).
constexpr FunctionBinding kFunctions[] = {
    bind<"asymptotics_from_recurrence", asymptotics_py>(
        "Growth of a sequence with sum_i coeffs[i](n)*u(n+i) = 0 by Poincaré–Perron: the growth rate and\n"
        "polynomial exponent derived from the coefficients, and, from exact ``terms`` (terms[0] = u(start)),\n"
        "a fitted and numerically gated connection constant C in u(n) ~ C*rho**n*n**alpha."),
};

// Holds the function and not the type itself, so the table can be constexpr and the type is
// created only when the function is called.
constexpr ClassBinding kClasses[] = {
    {"RecurrenceAsymptotics", asymptotics_type},
};

}  // namespace

AreaBindings recurrence_asymptotics_area() { return {kFunctions, kClasses}; }

}  // namespace quorvane::py
