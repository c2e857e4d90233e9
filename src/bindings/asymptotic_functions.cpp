// The two-variable limit and the asymptotics family from Python:
// multilimit, asymptotic_expand, euler_maclaurin, coefficient_asymptotics and
// the AsymptoticReport they return. These hold the interpreter lock. Each
// refuses an expression deeper than the depth guard before any work.
#include <fmt/format.h>

#include <cmath>

#include "bindings/areas.hpp"
#include "bindings/asymptotic_report.hpp"
#include "bindings/convert.hpp"
#include "bindings/exceptions.hpp"
#include "bindings/expr_objects.hpp"
#include "bindings/expr_text.hpp"
#include "bindings/methods.hpp"
#include "calculus/asymptotic.hpp"
#include "calculus/euler_maclaurin.hpp"
#include "calculus/multilimit.hpp"
#include "calculus/singularity.hpp"
#include "errors/analysis_codes.hpp"
#include "errors/size_limit_error.hpp"

namespace quorvane::py {

namespace {

// Owns the report and a strong reference to the pool, whose ids the report's terms are. Both
// pointers are null until new_report fills them.
struct ReportObject {
  PyObject_HEAD
  AsymptoticReport* report;
  PyObject* pool;
};

PyObject* report_type();

ReportObject* as_report(PyObject* o) { return reinterpret_cast<ReportObject*>(o); }
// For objects of the report type only: neither the type nor the pointer is checked.
const AsymptoticReport& rep(PyObject* o) { return *as_report(o)->report; }

Ref f64(double v) { return Ref::check(PyFloat_FromDouble(v)); }

// Escapes the quote and the backslash and nothing else, so a line break in the text is kept as it
// is.
std::string quoted(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\"";
}

const char* rigor_text(const AsymptoticReport& r) {
  // Zero is the one value that reads as proved; any other falls to the weaker claim.
  return r.rigor == 0 ? "proved_under_hypotheses" : "numerically_consistent";
}

PyObject* get_method(PyObject* self, void*) { return slot([&] { return str(rep(self).method).release(); }); }
PyObject* get_terms(PyObject* self, void*) {
  return slot([&] { return exprs_to_pylist(as_report(self)->pool, rep(self).terms).release(); });
}
PyObject* get_leading(PyObject* self, void*) {
  return slot([&] {
    // An empty expansion has no first term to index, so the attribute is None instead of an error.
    if (rep(self).terms.empty()) return none().release();
    return new_expr(as_report(self)->pool, rep(self).terms[0]).release();
  });
}
PyObject* get_rigor(PyObject* self, void*) { return slot([&] { return str(rigor_text(rep(self))).release(); }); }
PyObject* get_hypotheses(PyObject* self, void*) {
  return slot([&] {
    Ref list = Ref::check(PyList_New(0));
    for (const Hypothesis& h : rep(self).hypotheses) {
      // PyTuple_SetItem takes over the reference given to it, hence the release() calls.
      // PyList_Append adds a reference of its own, so t can drop its one at the end of each turn.
      // If a step throws, the Refs free the partly built list and tuple.
      Ref t = Ref::check(PyTuple_New(2));
      PyTuple_SetItem(t.get(), 0, str(h.assumed ? "assumed" : "checked").release());
      PyTuple_SetItem(t.get(), 1, str(h.statement).release());
      if (PyList_Append(list.get(), t.get()) < 0) throw_error_set();
    }
    return list.release();
  });
}
PyObject* get_all_checked(PyObject* self, void*) {
  return slot([&] {
    // A report without hypotheses gives True, as nothing in it was assumed.
    bool all = true;
    for (const Hypothesis& h : rep(self).hypotheses) all = all && !h.assumed;
    return boolean(all).release();
  });
}
PyObject* get_verification(PyObject* self, void*) {
  return slot([&] {
    Ref list = Ref::check(PyList_New(0));
    for (const VerificationRow& r : rep(self).verification) {
      // The position is the only label a Python caller gets: point, reference value,
      // approximation, relative error. Changing the order would silently change what row[3] means.
      Ref t = Ref::check(PyTuple_New(4));
      PyTuple_SetItem(t.get(), 0, f64(r.at).release());
      PyTuple_SetItem(t.get(), 1, f64(r.reference).release());
      PyTuple_SetItem(t.get(), 2, f64(r.approximation).release());
      PyTuple_SetItem(t.get(), 3, f64(r.relative_error).release());
      if (PyList_Append(list.get(), t.get()) < 0) throw_error_set();
    }
    return list.release();
  });
}
PyObject* get_max_error(PyObject* self, void*) {
  return slot([&] {
    const auto& rows = rep(self).verification;
    if (rows.empty()) return none().release();
    // NaN stands for "no usable error yet", and the isnan(m) test lets the first real number
    // replace it, since any comparison with NaN is false. Errors of NaN, 0.01 and 0.003 give 0.01.
    // If every row is NaN the result is NaN, and without rows it is None.
    double m = std::nan("");
    for (const auto& r : rows)
      if (!std::isnan(r.relative_error) && (std::isnan(m) || r.relative_error > m)) m = r.relative_error;
    return f64(m).release();
  });
}
PyObject* get_derivation(PyObject* self, void*) {
  return slot([&] {
    Ref list = Ref::check(PyList_New(0));
    // The temporary string lives until the end of the full expression, and the list takes its own
    // reference before that.
    for (const std::string& s : rep(self).derivation)
      if (PyList_Append(list.get(), str(s).get()) < 0) throw_error_set();
    return list.release();
  });
}
PyObject* report_repr(PyObject* self) {
  return slot([&] {
    const AsymptoticReport& r = rep(self);
    // Shows the number of terms and not the terms, so a long expansion still prints on one line,
    // as in AsymptoticReport(method="m", terms=3, rigor="numerically_consistent").
    return str("AsymptoticReport(method=" + quoted(r.method) + ", terms=" + std::to_string(r.terms.size()) +
               ", rigor=" + quoted(rigor_text(r)) + ")")
        .release();
  });
}
void report_dealloc(PyObject* self) {
  // The type is needed after the object is freed, so it is read first and released last. Both
  // delete and Py_XDECREF accept null, which covers an object whose filling was cut short in
  // new_report.
  PyTypeObject* type = Py_TYPE(self);
  delete as_report(self)->report;
  Py_XDECREF(as_report(self)->pool);
  reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free))(self);
  Py_DECREF(type);
}

// None of the attributes has a setter, so a report cannot be edited after it is made.
PyGetSetDef kGetSet[] = {
    {"method", get_method, nullptr, nullptr, nullptr},
    {"terms", get_terms, nullptr, nullptr, nullptr},
    {"leading", get_leading, nullptr, nullptr, nullptr},
    {"rigor", get_rigor, nullptr, nullptr, nullptr},
    {"hypotheses", get_hypotheses, nullptr, nullptr, nullptr},
    {"all_hypotheses_checked", get_all_checked, nullptr, nullptr, nullptr},
    {"verification", get_verification, nullptr, nullptr, nullptr},
    {"max_relative_error", get_max_error, nullptr, nullptr, nullptr},
    {"derivation", get_derivation, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Python code cannot build a report by calling the class, because tp_new refuses. Instances come
// from new_report, which allocates directly and so bypasses that slot.
PyType_Slot kSlots[] = {
    {Py_tp_doc, const_cast<char*>(
                    "An asymptotic expansion together with the evidence for it: the claim is\n"
                    "f ~ terms[0] + terms[1] + ..., and the other fields let a caller audit which\n"
                    "hypotheses were mechanically checked and which merely assumed, and how the\n"
                    "truncated expansion compared with an independently computed reference.")},
    {Py_tp_new, reinterpret_cast<void*>(refuse_construction)},
    {Py_tp_dealloc, reinterpret_cast<void*>(report_dealloc)},
    {Py_tp_repr, reinterpret_cast<void*>(report_repr)},
    {Py_tp_getset, kGetSet},
    {0, nullptr},
};
// Without the base-type flag the class cannot be subclassed in Python.
PyType_Spec kSpec = {"quorvane.AsymptoticReport", sizeof(ReportObject), 0, Py_TPFLAGS_DEFAULT, kSlots};

PyObject* report_type() {
  static PyObject* type = nullptr;
  return create_type_once(type, kSpec);
}

[[noreturn]] void raise_asymptotic(const AsymptoticError& e) {
  // A size limit has a coded error of its own and must leave before the table is used. For the
  // other kinds the enum's number selects the entry of kAsymptoticErrors, so the enum and the
  // table have to stay in step. Only Diff passes its message on to be put into the text.
  if (e.kind == AsymptoticError::Kind::TooLarge) raise_coded(errors::SizeLimitError::coded());
  const std::string text = e.message();
  if (e.kind == AsymptoticError::Kind::Diff) raise_coded(errors::coded(errors::kAsymptoticErrors, size_t(e.kind), {text}));
  raise_coded(errors::coded(errors::kAsymptoticErrors, size_t(e.kind)));
}

Ref path_dict(PyObject* pool_object, const PathValue& p) {
  Ref d = Ref::check(PyDict_New());
  // PyDict_SetItemString adds its own reference, so the temporaries may die at the end of the
  // expression. The || chain stops at the first failure, so no further call is made while a Python
  // error is pending.
  if (PyDict_SetItemString(d.get(), "description", str(p.description).get()) < 0 ||
      PyDict_SetItemString(d.get(), "value", new_expr(pool_object, p.value).get()) < 0 ||
      PyDict_SetItemString(d.get(), "value_numeric", f64(p.value_numeric).get()) < 0)
    throw_error_set();
  return d;
}

PyObject* multilimit_py(const CallArgs& a) {
  PyObject* f = expr_arg(a[0], "f");
  // The pool of f sets the standard: the other expressions are checked against it, because their
  // ids are used together in one core call.
  PyObject* pool_object = as_expr(f)->pool;
  const ExprId x = expr_arg_in(pool_object, a[1], "x"), y = expr_arg_in(pool_object, a[2], "y");
  const ExprId pa = expr_arg_in(pool_object, a[3], "a"), pb = expr_arg_in(pool_object, a[4], "b");
  // Refused before any work, as `limit` refuses: every path would walk the whole depth.
  require_depth(kernel_pool(pool_object), expr_id_of(f));
  const MultilimitOutcome r = multilimit_core(expr_id_of(f), x, y, pa, pb, kernel_pool(pool_object));
  Ref d = Ref::check(PyDict_New());
  // Each outcome is a normal return, including "dne" and "undecided", so callers must look at
  // "status" before reading other keys. Only the value case has "value" at the top level; in the
  // "dne" case each path carries its own.
  switch (r.kind) {
    case MultilimitOutcome::Kind::Value:
      if (PyDict_SetItemString(d.get(), "status", str("value").get()) < 0 ||
          PyDict_SetItemString(d.get(), "value", new_expr(pool_object, r.value).get()) < 0)
        throw_error_set();
      break;
    case MultilimitOutcome::Kind::Dne:
      if (PyDict_SetItemString(d.get(), "status", str("dne").get()) < 0 ||
          PyDict_SetItemString(d.get(), "path_a", path_dict(pool_object, r.path_a).get()) < 0 ||
          PyDict_SetItemString(d.get(), "path_b", path_dict(pool_object, r.path_b).get()) < 0)
        throw_error_set();
      break;
    // Adds no further key: there is neither a value nor a pair of paths to show.
    case MultilimitOutcome::Kind::Undecided:
      if (PyDict_SetItemString(d.get(), "status", str("undecided").get()) < 0) throw_error_set();
      break;
  }
  return d.release();
}

PyObject* asymptotic_expand_py(const CallArgs& a) {
  PyObject* f = expr_arg(a[0], "f");
  PyObject* pool_object = as_expr(f)->pool;
  const ExprId var = expr_arg_in(pool_object, a[1], "var");
  const uint64_t n = to_u64(a, 2);
  // Runs after the arguments are converted, so a wrong type or a foreign pool is reported before
  // excessive depth.
  require_depth(kernel_pool(pool_object), expr_id_of(f));
  auto r = asymptotic_expand(expr_id_of(f), var, n, kernel_pool(pool_object));
  if (!r) raise_asymptotic(r.error());
  // Returns a plain list of expressions, not a report, so no hypotheses or verification rows come
  // with it.
  return exprs_to_pylist(pool_object, *r).release();
}

PyObject* euler_maclaurin_py(const CallArgs& a) {
  PyObject* s = expr_arg(a[0], "summand");
  PyObject* pool_object = as_expr(s)->pool;
  const ExprId k = expr_arg_in(pool_object, a[1], "k");
  // The lower bound is a signed machine integer, so a sum may start below zero, while the upper
  // bound n is a symbolic expression.
  const int64_t lo = to_i64(a, 2);
  const ExprId n = expr_arg_in(pool_object, a[3], "n");
  // The default of 2 is applied here, because a slot says only whether a value was given. An
  // explicit None is not an omitted argument and goes to to_u64.
  const uint64_t corrections = a[4] ? to_u64(a, 4) : 2;
  require_depth(kernel_pool(pool_object), expr_id_of(s));
  auto r = euler_maclaurin(expr_id_of(s), k, lo, n, corrections, kernel_pool(pool_object));
  // raise_asymptotic does not return, so the result is known to hold a report when it is moved out
  // below.
  if (!r) raise_asymptotic(r.error());
  return new_report(pool_object, std::move(*r)).release();
}

PyObject* coefficient_asymptotics_py(const CallArgs& a) {
  PyObject* gf = expr_arg(a[0], "gf");
  PyObject* pool_object = as_expr(gf)->pool;
  // Both symbols must come from the generating function's pool.
  const ExprId z = expr_arg_in(pool_object, a[1], "z"), n = expr_arg_in(pool_object, a[2], "n");
  require_depth(kernel_pool(pool_object), expr_id_of(gf));
  auto r = coefficient_asymptotics(expr_id_of(gf), z, n, kernel_pool(pool_object));
  if (!r) raise_asymptotic(r.error());
  return new_report(pool_object, std::move(*r)).release();
}

// The multilimit text promises the exact keys and status words that multilimit_py and path_dict
// write, so a change to either side needs the same change in the other.
constexpr FunctionBinding kFunctions[] = {
    bind<"multilimit", multilimit_py>(
        "Experimental: the limit of f(x, y) as (x, y) -> (a, b),\n"
        "as a dict with key \"status\": \"value\" (with \"value\"), \"dne\" (with \"path_a\"\n"
        "and \"path_b\", each holding \"description\", \"value\" and \"value_numeric\") or\n"
        "\"undecided\". A value is given only where continuity at the point proves it."),
    bind<"asymptotic_expand", asymptotic_expand_py>(
        "Experimental: the leading terms of ``f`` as ``var``\n"
        "-> +infinity, a list of term ``Expr``s, most significant first, kept as far as\n"
        "a numeric o()-gate confirms them."),
    bind<"euler_maclaurin", euler_maclaurin_py>(
        "The asymptotic expansion of sum_{k=a}^{n} summand as n -> infinity as an\n"
        "``AsymptoticReport``. The additive constant is fitted numerically from the\n"
        "exact sum, so rigor is \"numerically_consistent\" and the fitted constant is\n"
        "listed as an assumed hypothesis; the call refuses rather than guesses when the\n"
        "summand has no symbolic antiderivative or no term survives the numeric gate."),
    bind<"coefficient_asymptotics", coefficient_asymptotics_py>(
        "Experimental: the growth of [z^n] gf for a rational\n"
        "generating function as an ``AsymptoticReport``. The dominant singularity must be\n"
        "a unique real pole of smallest modulus and the input must be rational; growth\n"
        "and leading constants are exact when the pole is rational or quadratic."),
};

// Holds the address of report_type and not a type object: no Python type can exist yet when this
// constant is built.
constexpr ClassBinding kClasses[] = {
    {"AsymptoticReport", &report_type},
};

}  // namespace

Ref new_report(PyObject* pool_object, AsymptoticReport r) {
  PyObject* type = report_type();
  if (!type) throw_error_set();
  Ref obj = Ref::check(PyType_GenericAlloc(reinterpret_cast<PyTypeObject*>(type), 0));
  // Allocation may throw here while the object's pointers are still null. The Ref then releases
  // the object, and report_dealloc copes with both nulls.
  as_report(obj.get())->report = new AsymptoticReport(std::move(r));
  // The report's terms are only ids, so the object holds the pool for as long as a caller may ask
  // for them.
  as_report(obj.get())->pool = Py_NewRef(pool_object);
  return obj;
}

AreaBindings asymptotic_area() { return {kFunctions, kClasses}; }

}  // namespace quorvane::py
