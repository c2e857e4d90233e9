// `solve_numerical` and its `CertifiedSolution` class. The interpreter lock is
// held throughout the call, as for `solve`.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "bindings/arb_ball_class.hpp"
#include "bindings/areas.hpp"
#include "bindings/convert.hpp"
#include "bindings/exceptions.hpp"
#include "bindings/expr_objects.hpp"
#include "bindings/expr_text.hpp"
#include "bindings/homotopy_report.hpp"
#include "bindings/ideal_objects.hpp"
#include "bindings/methods.hpp"
#include "bindings/poly_objects.hpp"

namespace quorvane::py {

// Lets Python call the numerical polynomial-system solver and read back what it found. The entry
// point solve_numerical_fn takes the pool of the first equation, requires the variables to belong
// to it, runs the solver and turns its error into a coded exception. Before any result is built,
// warn_failed_paths reports lost or uncertain paths as one Python warning, which may itself become
// an exception. Each solution is then moved into a Python value object with its own copy of the
// variable list. The getters and methods read only that stored value, and to_dict matches
// coordinates to variables by position, so both must keep the same order.
std::string point_text(const std::vector<double>& x) {
  std::string text = "(";
  for (size_t i = 0; i < x.size(); ++i) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.6g", x[i]);
    // The std::string around the buffer makes this a concatenation instead of pointer arithmetic
    // on two C strings. Coordinates 0.5 and -2 give "(0.5, -2)", and an empty vector gives "()".
    text += (i ? ", " : "") + std::string(buffer);
  }
  return text + ")";
}

// Issues one RuntimeWarning at most, however many counters are set, and none when they are all
// zero.
void warn_failed_paths(const solver::NumericalSolutions& r) {
  // A counter that adds text further down has to be tested here too, or a run where it alone is
  // nonzero would stay silent.
  if (r.failed == 0 && r.unpolished == 0 && r.jumped == 0 && r.singular == 0 && r.diverged == 0 && r.unproven == 0 &&
      r.enclosed_multiple == 0)
    return;
  // Failed and jumped paths are summed first and then split. With failed = 1, jumped = 2 and paths
  // = 8 the text opens "3 of 8 paths failed (1 without ..., 2 ending ...)". When only another
  // counter is set it opens with 0.
  std::string text = "homotopy continuation: " + std::to_string(r.failed + r.jumped) + " of " +
                     std::to_string(r.paths) + " paths failed (" + std::to_string(r.failed) +
                     " without a finite endpoint at t = 1, " + std::to_string(r.jumped) +
                     " ending on a regular root another path had reached)";
  if (r.diverged)
    text += ", " + std::to_string(r.diverged) + " diverged (to roots at infinity, or to roots larger than 1e4)";
  // These four counters mean that a real root may be absent from the result. The singular,
  // unproven and enclosed_multiple counts are left out on purpose: alone they still lead to the
  // "every path is accounted for" endings.
  const bool complete = r.failed == 0 && r.jumped == 0 && r.diverged == 0 && r.unpolished == 0;
  if (r.singular) {
    text += ", " + std::to_string(r.singular) +
            " ended near a multiple root (or at nearby roots not told apart), which is only approximated";
    // A proven multiplicity is stated; otherwise the paths of a cluster may
    // have ended at one multiple root or at several roots too close to tell
    // apart, and the text says both.
    for (const auto& c : r.clusters) {
      // An unproven cluster of 3 paths reads "roots of total multiplicity 3" in a complete run and
      // "at least 3" otherwise, since a lost path could have belonged to the same cluster.
      text += "; " + std::to_string(c.paths) + " paths at " + point_text(c.coordinates) + ": ";
      if (c.multiplicity_proven)
        text += "a root of multiplicity " + std::to_string(c.paths);
      else
        text += "roots of total multiplicity " + std::string(complete ? "" : "at least ") + std::to_string(c.paths) +
                " not told apart (one multiple root, or nearby roots)";
    }
  }
  if (r.unpolished) text += ", " + std::to_string(r.unpolished) + " real endpoint(s) could not be polished";
  if (r.unproven)
    text += ", " + std::to_string(r.unproven) +
            " point(s) not proven to be real roots (each a real root, or a complex pair too near the real line to "
            "tell apart)";
  if (r.enclosed_multiple)
    text += ", " + std::to_string(r.enclosed_multiple) +
            " real root(s) of higher multiplicity, each enclosed exactly through the radical, multiplicities not "
            "reported";
  if (!complete)
    text += "; real solutions may be missing";
  else if (r.singular)
    text += "; every path is accounted for, the multiple roots are not certified";
  else
    text += "; every path is accounted for, the points named are not certified";
  // Stack level 1 attributes the warning to the Python line that made the call. A negative return
  // means the warning was turned into an exception, for example by an "error" filter, and that
  // exception has to propagate.
  if (PyErr_WarnEx(PyExc_RuntimeWarning, text.c_str(), 1) < 0) throw_error_set();
}

namespace {

// The value held inside each Python object. vars[i] names coordinates[i], and the ids mean
// something only in the pool that the surrounding object refers to.
struct SolutionValue {
  solver::CertifiedSolution solution;
  std::vector<ExprId> vars;
};

const SolutionValue& self_value(PyObject* self) { return value_of<SolutionValue>(self); }

// The shortest decimal that reads back as the same double, positional for
// 1e-4 ≤ |v| < 1e16 (and 0), scientific otherwise.
std::string shortest_double(double v) {
  // Non-finite values are handled first because Python's formatter would spell the first one
  // "nan", not "NaN".
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  // Format 'r' asks for the shortest round-trip digits and requires precision 0. The flag keeps a
  // whole number recognisable as a float: 2 becomes "2.0". The buffer belongs to the caller and
  // must go back through PyMem_Free.
  char* raw = PyOS_double_to_string(v, 'r', 0, Py_DTSF_ADD_DOT_0, nullptr);
  if (!raw) throw_error_set();
  std::string text(raw);
  PyMem_Free(raw);
  const size_t e = text.find('e');
  if (e == std::string::npos) return text;
  // Python writes at least two exponent digits and a plus sign, and both are trimmed here: "1e-07"
  // becomes "1e-7" and "1e+16" becomes "1e16".
  std::string mantissa = text.substr(0, e), exponent = text.substr(e + 1);
  const bool negative = exponent[0] == '-';
  if (exponent[0] == '-' || exponent[0] == '+') exponent.erase(0, 1);
  // The min keeps the last digit even if the exponent were all zeros, where find_first_not_of
  // returns npos.
  exponent.erase(0, std::min(exponent.find_first_not_of('0'), exponent.size() - 1));
  return mantissa + "e" + (negative ? "-" : "") + exponent;
}

PyObject* get_coordinates(PyObject* self, void*) {
  return slot([&] {
    const auto& c = self_value(self).solution.coordinates;
    Ref list = Ref::check(PyList_New(Py_ssize_t(c.size())));
    // PyList_SetItem takes over the reference to the new float, so it is not wrapped in a Ref.
    for (size_t i = 0; i < c.size(); ++i) PyList_SetItem(list.get(), Py_ssize_t(i), PyFloat_FromDouble(c[i]));
    return list.release();
  });
}

PyObject* get_alpha(PyObject* self, void*) {
  return slot([&] {
    // The test is for presence, not for the number: a stored alpha of 0.0 comes back as 0.0, not
    // as None.
    const auto& a = self_value(self).solution.smale_alpha;
    return a ? PyFloat_FromDouble(*a) : none().release();
  });
}

PyObject* get_residual(PyObject* self, void*) {
  return slot([&] { return PyFloat_FromDouble(self_value(self).solution.max_residual); });
}

PyObject* get_certified(PyObject* self, void*) {
  return slot([&] { return PyBool_FromLong(self_value(self).solution.smale_certified); });
}

PyObject* enclosures(PyObject* self) {
  const auto& e = self_value(self).solution.enclosures;
  Ref list = Ref::check(PyList_New(Py_ssize_t(e.size())));
  for (size_t i = 0; i < e.size(); ++i) PyList_SetItem(list.get(), Py_ssize_t(i), new_arb_ball(ArbBall(e[i])).release());
  return list.release();
}

PyObject* to_dict(PyObject* self) {
  const SolutionValue& v = self_value(self);
  Ref dict = Ref::check(PyDict_New());
  for (size_t i = 0; i < v.vars.size(); ++i) {
    Ref key = new_expr(pool_of<SolutionValue>(self), v.vars[i]);
    Ref value = Ref::check(PyFloat_FromDouble(v.solution.coordinates[i]));
    // Unlike PyList_SetItem, PyDict_SetItem takes references of its own, so key and value stay in
    // their Refs and are released on each turn.
    if (PyDict_SetItem(dict.get(), key.get(), value.get()) < 0) throw_error_set();
  }
  return dict.release();
}

PyObject* solution_repr(PyObject* self) {
  return slot([&] {
    const auto& s = self_value(self).solution;
    return str("CertifiedSolution(residual=" + shortest_double(s.max_residual) +
               ", certified=" + (s.smale_certified ? "true" : "false") + ")")
        .release();
  });
}

PyMethodDef kMethods[] = {
    noargs_method<"enclosures($self)\n--\n\nOne ArbBall per coordinate. When certified, together they are a box "
                  "proven (Krawczyk test in ball arithmetic) to hold exactly one root of the system, a real one, and "
                  "the coordinates. A root isolated exactly but not certified (a multiple one) has a box proven to hold "
                  "it and its coordinates; otherwise they are radius-1e-6 balls around the point and prove "
                  "nothing.",
                  enclosures>(),
    noargs_method<"to_dict($self)\n--\n\nThe coordinates as a dict keyed by the variables, in vars order.", to_dict>(),
    {nullptr, nullptr, 0, nullptr},
};

// The null third field leaves out a setter, which makes these attributes read-only. Python keeps a
// pointer to this table, so it needs static storage.
PyGetSetDef kGetters[] = {
    {"coordinates", get_coordinates, nullptr, const_cast<char*>("The polished real solution, one float per variable."),
     nullptr},
    {"smale_alpha", get_alpha, nullptr,
     const_cast<char*>("Smale's alpha at the coordinates (a floating diagnostic), or None when the Jacobian is "
                       "singular."),
     nullptr},
    {"max_residual", get_residual, nullptr, const_cast<char*>("The largest |F_i| at the coordinates."), nullptr},
    {"smale_certified", get_certified, nullptr,
     const_cast<char*>("True only when the enclosures are proven to hold exactly one root."), nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot kSlots[] = {
    {Py_tp_doc, const_cast<char*>("One homotopy endpoint with optional Smale diagnostics.")},
    {Py_tp_new, reinterpret_cast<void*>(refuse_construction)},
    {Py_tp_dealloc, reinterpret_cast<void*>(value_dealloc<SolutionValue>)},
    {Py_tp_repr, reinterpret_cast<void*>(solution_repr)},
    {Py_tp_methods, kMethods},
    {Py_tp_getset, kGetters},
    {0, nullptr},
};
// The object size here and the deallocator in kSlots are both instantiated for SolutionValue and
// must change together if the held type changes.
PyType_Spec kSpec = {"quorvane.CertifiedSolution", sizeof(ValueObject<SolutionValue>), 0,
                     Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, kSlots};

PyObject* solution_type() {
  static PyObject* type = nullptr;
  return create_type_once(type, kSpec);
}

PyObject* solve_numerical_fn(const CallArgs& a) {
  const size_t n_eq = sequence_length(a[0], "equations");
  const size_t n_var = sequence_length(a[1], "vars");
  PyObject* pool_object = nullptr;
  std::vector<ExprId> equations, vars;
  // The first equation decides the pool. Without equations there is none, so the variables are
  // only checked to be expressions and pool_object stays null.
  if (n_eq > 0) {
    Ref first = Ref::check(PySequence_GetItem(a[0], 0));
    pool_object = as_expr(expr_arg(first.get(), "equations"))->pool;
    equations = expr_list_arg_in(pool_object, a[0], "equations");
    vars = expr_list_arg_in(pool_object, a[1], "vars");
  } else {
    for (size_t i = 0; i < n_var; ++i) expr_arg(Ref::check(PySequence_GetItem(a[1], Py_ssize_t(i))).get(), "vars");
  }
  solver::HomotopyOpts opts;
  if (a.optional(2)) opts.max_bezout_paths = to_u64(a, 2);
  if (a.optional(3)) {
    const uint64_t bits = to_u64(a, 3);
    // The option is stored in 32 bits, so 4294967295 is accepted and 4294967296 raises
    // OverflowError instead of being cut to 0.
    if (bits > UINT32_MAX) raise(PyExc_OverflowError, "argument 'certify_prec_bits': out of range for u32");
    opts.certify_prec_bits = uint32_t(bits);
  }
  // Must stay ahead of kernel_pool, because pool_object is null when there are no equations.
  // Coming after the argument checks, it lets a wrongly typed variable or option be reported
  // first.
  if (n_eq == 0 || n_var == 0)
    raise(PyExc_ValueError, "solve_numerical requires at least one equation and one variable");
  ExprPool& pool = kernel_pool(pool_object);
  for (ExprId e : equations) require_depth(pool, e);
  auto r = solver::solve_numerical(equations, vars, pool, opts);
  if (!r) raise_coded(r.error().coded());
  warn_failed_paths(*r);
  Ref list = Ref::check(PyList_New(0));
  for (auto& s : r->solutions) {
    // The solution is moved out of r, so r->solutions must not be read after this loop; vars is
    // copied because each object needs its own.
    Ref obj = new_value_object(solution_type(), SolutionValue{std::move(s), vars}, pool_object);
    if (PyList_Append(list.get(), obj.get()) < 0) throw_error_set();
  }
  return list.release();
}

constexpr FunctionBinding kFunctions[] = {
    bind<"solve_numerical", solve_numerical_fn>(),
};

constexpr ClassBinding kClasses[] = {
    {"CertifiedSolution", solution_type},
};

}  // namespace

AreaBindings solve_numerical_area() { return {kFunctions, kClasses}; }

}  // namespace quorvane::py
