// `solve`, `solve_side_conditions`, `triangularize` and the `RegularChain`
// class. Each holds the interpreter lock throughout; the side-condition texts
// are per thread, like the core's list they are read from.
#include <algorithm>
#include <string>
#include <vector>

#include "bindings/areas.hpp"
#include "bindings/convert.hpp"
#include "bindings/exceptions.hpp"
#include "bindings/expr_objects.hpp"
#include "bindings/expr_text.hpp"
#include "bindings/homotopy_report.hpp"
#include "bindings/ideal_objects.hpp"
#include "bindings/methods.hpp"
#include "errors/algebra_codes.hpp"
#include "kernel/display.hpp"
#include "simplify/entry_points.hpp"
#include "solver/domain_screen.hpp"
#include "solver/numeric_value.hpp"
#include "solver/regular_chains.hpp"
#include "solver/solve.hpp"
#include "solver/solve_hypotheses.hpp"
#include "solver/transcendental.hpp"

namespace quorvane::py {

namespace {

// Each thread gets its own list, created empty on its first use. solve_fn clears and fills it, and
// solve_side_conditions_fn reads it, so the two must be called on the same thread to see the same
// texts.
std::vector<std::string>& side_condition_texts() {
  thread_local std::vector<std::string> texts;
  return texts;
}

// The polynomials know their variables just as exponent slots; vars names those slots in order, so
// the two have to be stored together.
struct ChainValue {
  solver::RegularChain chain;
  std::vector<ExprId> vars;
};

const ChainValue& chain_of(PyObject* self) { return value_of<ChainValue>(self); }

// Each polynomial is wrapped with the pool and the full variable list, so an element stays
// readable on its own after the chain is gone.
PyObject* chain_polys(PyObject* self) {
  const ChainValue& v = chain_of(self);
  Ref list = Ref::check(PyList_New(Py_ssize_t(v.chain.polys.size())));
  for (size_t i = 0; i < v.chain.polys.size(); ++i)
    PyList_SetItem(list.get(), Py_ssize_t(i), wrap_gbpoly(v.chain.polys[i], pool_of<ChainValue>(self), v.vars).release());
  return list.release();
}

PyObject* chain_variables(PyObject* self) {
  return exprs_to_pylist(pool_of<ChainValue>(self), chain_of(self).vars).release();
}

// Builds the expressions anew on each call from the exponent slots and their names.
PyObject* chain_to_exprs(PyObject* self) {
  const ChainValue& v = chain_of(self);
  SlotNames names = resolve_slot_vars(pool_of<ChainValue>(self), v.vars, nullptr, "RegularChain");
  ExprPool& pool = kernel_pool(names.pool_object);
  Ref list = Ref::check(PyList_New(Py_ssize_t(v.chain.polys.size())));
  for (size_t i = 0; i < v.chain.polys.size(); ++i) {
    // The conversion fails when a polynomial uses more slots than there are names. The partly
    // filled list is then released, which is allowed because its remaining entries are null.
    auto e = ideal::gbpoly_to_expr(v.chain.polys[i], names.ids, pool);
    if (!e) raise(PyExc_ValueError, "regular chain is over more variables than were named");
    PyList_SetItem(list.get(), Py_ssize_t(i), new_expr(names.pool_object, *e).release());
  }
  return list.release();
}

// Needs no exception wrapper: PyLong_FromSize_t reports a failure by returning null with the error
// set.
PyObject* chain_n_vars(PyObject* self, void*) { return PyLong_FromSize_t(chain_of(self).chain.n_vars); }

// Counts polynomials, not variables. Python also uses the length for truth tests, so a chain
// without polynomials is false.
Py_ssize_t chain_len(PyObject* self) { return Py_ssize_t(chain_of(self).chain.polys.size()); }

PyObject* chain_repr(PyObject* self) {
  return slot([&] {
    const auto& c = chain_of(self).chain;
    return str("RegularChain(n_vars=" + std::to_string(c.n_vars) + ", n_polys=" + std::to_string(c.polys.size()) + ")")
        .release();
  });
}

// The part of each text up to the "--" line is the signature that Python shows for the method;
// what follows is its docstring. The layout must be kept for Python to split them.
PyMethodDef kChainMethods[] = {
    noargs_method<"polys($self)\n--\n\nGröbner-style polynomial tiles (``GbPoly``), ascending by main variable.",
                  chain_polys>(),
    noargs_method<"variables($self)\n--\n\nThe variables the chain is written over, in exponent-slot order.",
                  chain_variables>(),
    noargs_method<"to_exprs($self)\n--\n\nThe triangular system as :class:`Expr`, each meaning ``p = 0``.",
                  chain_to_exprs>(),
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef kChainGetters[] = {
    {"n_vars", chain_n_vars, nullptr, const_cast<char*>("The number of variables (exponent slots)."), nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot kChainSlots[] = {
    {Py_tp_doc, const_cast<char*>("One triangular component of a decomposition, as returned by ``triangularize``.")},
    {Py_tp_new, reinterpret_cast<void*>(refuse_construction)},
    {Py_tp_dealloc, reinterpret_cast<void*>(value_dealloc<ChainValue>)},
    {Py_tp_repr, reinterpret_cast<void*>(chain_repr)},
    {Py_tp_methods, kChainMethods},
    {Py_tp_getset, kChainGetters},
    {Py_sq_length, reinterpret_cast<void*>(chain_len)},
    {0, nullptr},
};
// The size, the deallocator in the slots and new_value_object in triangularize_fn all have to name
// the same ChainValue layout.
PyType_Spec kChainSpec = {"quorvane.RegularChain", sizeof(ValueObject<ChainValue>), 0,
                          Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, kChainSlots};

PyObject* regular_chain_type() {
  static PyObject* type = nullptr;
  return create_type_once(type, kChainSpec);
}

// The arguments that solve and triangularize share, already converted to ids of one pool.
struct Call {
  PyObject* pool_object;
  std::vector<ExprId> equations, vars;
};

// Both lists read in the pool of the first equation; an empty one is the
// caller's ValueError.
Call read_lists(const CallArgs& a, const char* empty_message) {
  // Both lengths are taken before any item is read, so an empty list gives the caller's message
  // even if the other list holds wrong items.
  const size_t n_eq = sequence_length(a[0], "equations");
  const size_t n_var = sequence_length(a[1], "vars");
  if (n_eq == 0 || n_var == 0) raise(PyExc_ValueError, empty_message);
  Ref first = Ref::check(PySequence_GetItem(a[0], 0));
  // The first equation is converted just to learn its pool; both lists are then read in full
  // against that pool, the first equation included.
  PyObject* pool_object = as_expr(expr_arg(first.get(), "equations"))->pool;
  Call c{pool_object, expr_list_arg_in(pool_object, a[0], "equations"), expr_list_arg_in(pool_object, a[1], "vars")};
  return c;
}

// The tests are ordered: a domain membership is written as such whatever vanishes says, then comes
// "non-zero", and what is left is a quantity assumed to be zero, written as "... = 0".
std::string hypothesis_text(const ExprPool& pool, const solver::SolveHypothesis& h) {
  if (h.in_domain) return side_condition_text(pool, SideCondition::in_domain(h.expr, *h.in_domain));
  if (!h.vanishes) return side_condition_text(pool, SideCondition::non_zero(h.expr));
  return plain_text(pool, h.expr) + " = 0";
}

// A value as a float, or a complex when its imaginary part is not exactly
// zero, each read from an enclosure that pins it; a value holding a
// parameter, or one no enclosure pins, stays an expression (never a NaN nor
// a wrong float).
Ref numeric_value(PyObject* pool_object, solver::BallMemo& memo, ExprId v) {
  // The shared memo is passed through for all values of one solution list, so work done for one of
  // them is available to the next.
  const std::optional<std::complex<double>> z = solver::pinned_value(memo, v, kernel_pool(pool_object));
  if (!z) return new_expr(pool_object, v);
  // An imaginary part of zero gives a plain float: 2+0i becomes 2.0, while 0+1i stays the complex
  // 1j.
  if (z->imag() == 0) return Ref::check(PyFloat_FromDouble(z->real()));
  return Ref::check(PyComplex_FromDoubles(z->real(), z->imag()));
}

// Tuples as dicts; symbolic values simplified together, duplicates that the
// simplifier shows equal dropped.
Ref solutions_to_py(PyObject* pool_object, const std::vector<ExprId>& vars, const std::vector<solver::Tuple>& tuples,
                    bool numeric) {
  ExprPool& pool = kernel_pool(pool_object);
  // In numeric mode the tuples are used as they came, neither simplified nor compared with each
  // other.
  std::vector<solver::Tuple> values = tuples;
  if (!numeric) {
    // All tuples are laid end to end for a single call of the simplifier: two solutions in x and y
    // give four values, x1, y1, x2, y2.
    std::vector<ExprId> flat;
    for (const auto& t : tuples) flat.insert(flat.end(), t.begin(), t.end());
    std::vector<DerivedExpr> simplified = simplify_many(flat, pool);
    // Walks through the flat results in the order in which they were laid out, so that the loops
    // below put each value back into its tuple and position.
    size_t k = 0;
    values.clear();
    for (const auto& t : tuples) {
      solver::Tuple s;
      for (size_t i = 0; i < t.size(); ++i) s.push_back(simplified[k++].value);
      // Whole tuples are compared by their ids, and the first of several equal ones is kept, so
      // the order of the solver is preserved: a, b, a becomes a, b.
      if (std::find(values.begin(), values.end(), s) == values.end()) values.push_back(std::move(s));
    }
  }
  solver::BallMemo memo;
  Ref list = Ref::check(PyList_New(0));
  for (const auto& t : values) {
    Ref dict = Ref::check(PyDict_New());
    for (size_t i = 0; i < vars.size(); ++i) {
      // The keys are Expr objects of the unknowns, not their names.
      Ref key = new_expr(pool_object, vars[i]);
      Ref value;
      if (numeric) {
        value = numeric_value(pool_object, memo, t[i]);
      } else {
        value = new_expr(pool_object, t[i]);
      }
      if (PyDict_SetItem(dict.get(), key.get(), value.get()) < 0) throw_error_set();
    }
    // PyList_Append adds its own reference, unlike PyList_SetItem, so dict is not released into
    // it.
    if (PyList_Append(list.get(), dict.get()) < 0) throw_error_set();
  }
  return list;
}

constexpr errors::CodeRow kUnplacedPointRow = {
    "E-SOLVE-007",
    "the numeric solution near {} was not placed in the unknowns' declared domains: no enclosure proven to hold "
    "it decides them",
    "solve over real or complex unknowns and select the points, or make the roots simple (a multiple root of a "
    "system whose radical has no shape form has no such enclosure)"};

// The homotopy route of `solve`: default options, one dict of floats per real
// solution in the solver's order, less those whose proven enclosure (of a
// simple root, or of any root isolated exactly, multiple ones through the
// radical) lies outside the unknowns' domains; failed paths are named by a
// warning.
PyObject* solve_by_homotopy(const Call& c) {
  solver::HomotopyOpts opts;
  // The placement below needs an enclosure for each point where one can be proven; without it a
  // point counts as undecided.
  opts.enclose_every_point = true;
  auto r = solver::solve_numerical(c.equations, c.vars, kernel_pool(c.pool_object), opts);
  if (!r) raise_coded(r.error().coded());
  // Issued before the points are placed, so the warning comes even if one of them is refused
  // afterwards.
  warn_failed_paths(*r);
  Ref list = Ref::check(PyList_New(0));
  ExprPool& pool = kernel_pool(c.pool_object);
  // One unknown with a domain narrower than the reals is enough to make the whole call strict.
  const bool restricted = std::ranges::any_of(c.vars, [&](ExprId v) {
    const Domain d = solver::unknown_domain(v, pool);
    return d != Domain::Complex && d != Domain::Real;
  });
  for (const auto& s : r->solutions) {
    // A proven enclosure places the point in the domains or outside them,
    // or leaves it undecided. A point without one, or left undecided, is kept
    // as it is (the warning names one without) where every unknown is real
    // or complex, and refused where a domain narrower than the reals would
    // be guessed.
    const solver::RangeVerdict placed = s.root_enclosed ? solver::box_in_domains(s.enclosures, c.vars, c.equations, pool)
                                                        : solver::RangeVerdict::Undecided;
    // A point proven to lie outside is dropped silently, since it is no solution over the declared
    // domains.
    if (placed == solver::RangeVerdict::Outside) continue;
    // An undecided point near 2 is returned when x is real, but raises E-SOLVE-007 when x is
    // declared positive. One such point ends the call, and no partial list is returned.
    if (placed != solver::RangeVerdict::Inside && restricted)
      raise_coded(errors::coded_row(errors::ExceptionClass::SolverError, kUnplacedPointRow,
                                    {point_text(s.coordinates)}));
    Ref dict = Ref::check(PyDict_New());
    for (size_t i = 0; i < c.vars.size(); ++i) {
      Ref key = new_expr(c.pool_object, c.vars[i]);
      // Coordinates are in the order of c.vars, which is what pairs them with the keys.
      Ref value = Ref::check(PyFloat_FromDouble(s.coordinates[i]));
      if (PyDict_SetItem(dict.get(), key.get(), value.get()) < 0) throw_error_set();
    }
    if (PyList_Append(list.get(), dict.get()) < 0) throw_error_set();
  }
  return list.release();
}

// The two placeholders take the simplified constant and the name of the function whose range is
// meant.
constexpr errors::CodeRow kUndecidedRangeRow = {
    "E-SOLVE-005", "whether {} lies in the range of {} was not decided: no enclosure up to 65536 bits placed it",
    "the real solutions depend on that constant; give it in a form that simplifies exactly, or solve numerically"};

constexpr errors::CodeRow kPrincipalOutsideRow = {
    "E-SOLVE-006",
    "the principal solution {} is not in the unknown's domain ({}), where other solutions of its periodic family lie",
    "only principal values are listed; solve over the reals and pick the members of the family in the domain"};

// Chooses between the routes. The homotopy method goes straight to the numeric solver. Otherwise a
// single equation in one unknown is offered to the transcendental solver first, and whatever that
// leaves open goes to the polynomial solver, whose answer is a list of solutions, a basis or an
// empty list.
PyObject* solve_fn(const CallArgs& a) {
  Call c = read_lists(a, "solve requires at least one equation and one variable");
  // Omitted arguments arrive as null: the defaults are exact values and the "groebner" method.
  const bool numeric = a[2] ? to_bool(a, 2) : false;
  const std::string method = a[3] ? to_string(a, 3) : "groebner";
  ExprPool& pool = kernel_pool(c.pool_object);
  for (ExprId e : c.equations) require_depth(pool, e);
  // Takes and discards what an earlier solve left in the core, then empties the published texts,
  // so that a failure further down cannot leave the hypotheses of an older call on show. The
  // direct homotopy route publishes nothing, so the list stays empty after it.
  solver::take_side_conditions();
  side_condition_texts().clear();
  if (method == "homotopy") return solve_by_homotopy(c);
  if (method != "groebner")
    raise(PyExc_ValueError, "unknown solve method: " + method + " (expected 'groebner' or 'homotopy')");
  // Must run after a solver call, since it takes the hypotheses out of the core. The texts are
  // built aside and moved in at the end; if writing one of them throws, the published list stays
  // empty instead of half filled.
  const auto publish_side_conditions = [&] {
    std::vector<std::string> texts;
    for (const auto& h : solver::take_side_conditions()) texts.push_back(hypothesis_text(pool, h));
    side_condition_texts() = std::move(texts);
  };
  if (c.equations.size() == 1 && c.vars.size() == 1) {
    const solver::TranscendentalOutcome t = solver::solve_transcendental(pool, c.equations[0], c.vars[0]);
    // An empty list of roots is an answer too and returns an empty list; the polynomial solver is
    // not tried after it.
    if (const auto* roots = std::get_if<std::vector<ExprId>>(&t)) {
      publish_side_conditions();
      std::vector<solver::Tuple> tuples;
      for (ExprId r : *roots) tuples.push_back({r});
      return solutions_to_py(c.pool_object, c.vars, tuples, numeric).release();
    }
    // The value is simplified just to make the message readable; the decision has already been
    // made.
    if (const auto* u = std::get_if<solver::UndecidedRange>(&t))
      raise_coded(errors::coded_row(errors::ExceptionClass::SolverError, kUndecidedRangeRow,
                                    {plain_text(pool, simplify(u->value, pool).value), std::string(u->head)}));
    // Reported as an error because an empty list would claim that there are no solutions, while
    // other members of the periodic family do lie in the domain.
    if (const auto* o = std::get_if<solver::PrincipalOutsideDomain>(&t)) {
      const Domain d = solver::unknown_domain(o->var, pool);
      const std::string domain = side_condition_text(pool, SideCondition::in_domain(o->var, d));
      raise_coded(errors::coded_row(errors::ExceptionClass::SolverError, kPrincipalOutsideRow,
                                    {plain_text(pool, simplify(o->principal, pool).value), domain}));
    }
  }
  auto outcome = solver::solve(c.equations, c.vars, pool);
  // Comes before the error check, so the hypotheses gathered are available even when the solve
  // fails or goes on to the numeric route below.
  publish_side_conditions();
  // The fallback applies to this one kind of error and needs numeric=True, since homotopy yields
  // floats; without the flag the caller gets the error about the degree.
  if (!outcome && numeric && outcome.error().kind == ideal::SolveError::Kind::UnsupportedDegree)
    return solve_by_homotopy(c);
  if (!outcome) raise_coded(outcome.error().coded());
  using O = solver::SolveOutcome;
  if (auto* s = std::get_if<O::Solutions>(&outcome->value))
    return solutions_to_py(c.pool_object, c.vars, s->tuples, numeric).release();
  // A system that is not reduced to finitely many solutions is answered with its basis instead of
  // a list.
  if (auto* b = std::get_if<O::Basis>(&outcome->value)) {
    // The unknowns come first and the parameters after them, and this order names the exponent
    // slots of the basis: unknown x with parameter a gives x, a.
    std::vector<ExprId> ring = c.vars;
    for (ExprId p : solver::solve_parameters(c.equations, c.vars, pool)) ring.push_back(p);
    return wrap_basis(std::move(b->basis), c.pool_object, std::move(ring)).release();
  }
  // The outcome that is neither solutions nor a basis: the system has no solution.
  return PyList_New(0);
}

// Reads without clearing, so repeated calls give the same texts until the next solve on this
// thread.
PyObject* solve_side_conditions_fn(const CallArgs&) {
  const auto& texts = side_condition_texts();
  Ref list = Ref::check(PyList_New(Py_ssize_t(texts.size())));
  for (size_t i = 0; i < texts.size(); ++i) PyList_SetItem(list.get(), Py_ssize_t(i), str(texts[i]).release());
  return list.release();
}

// The message is the bare placeholder because the recorded failure supplies the whole text; the
// code and the remedy are fixed here.
constexpr errors::CodeRow kChainRefusalRow = {
    "E-SOLVE-004", "{}",
    "this ideal needs a splitting triangular decomposition (Lazard–Kalkbrener on the initials), which is not "
    "implemented; use GroebnerBasis::compute or primary_decomposition instead"};

// Each returned chain is an object of its own that holds the pool and the variables, so the chains
// can be used independently of the list.
PyObject* triangularize_fn(const CallArgs& a) {
  Call c = read_lists(a, "triangularize requires at least one equation and one variable");
  auto chains = solver::triangularize(c.equations, c.vars, kernel_pool(c.pool_object));
  if (!chains) {
    // This kind of error can also stand for a decomposition that was refused. A recorded failure
    // tells the two apart and is raised as E-SOLVE-004; without a record the solver's own error is
    // raised below.
    if (chains.error().kind == ideal::SolveError::Kind::NotPolynomial)
      if (auto record = solver::take_triangularize_failure())
        raise_coded(errors::coded_row(errors::ExceptionClass::SolverError, kChainRefusalRow, {record->to_string()}));
    raise_coded(chains.error().coded());
  }
  Ref list = Ref::check(PyList_New(Py_ssize_t(chains->size())));
  for (size_t i = 0; i < chains->size(); ++i) {
    // The chain is moved, since each one is used once, while the variable list is copied because
    // every chain needs it.
    Ref obj = new_value_object(regular_chain_type(), ChainValue{std::move((*chains)[i]), c.vars}, c.pool_object);
    PyList_SetItem(list.get(), Py_ssize_t(i), obj.release());
  }
  return list.release();
}

// The help text of solve_side_conditions speaks of the last solve on this thread; triangularize
// does not touch that list.
constexpr FunctionBinding kFunctions[] = {
    bind<"solve", solve_fn>("Solve a zero-dimensional polynomial system."),
    bind<"solve_side_conditions", solve_side_conditions_fn>(
        "The hypotheses the last solve on this thread relied on, as text."),
    bind<"triangularize", triangularize_fn>("Lex-basis triangular decomposition (possibly split on factored univariates)."),
};

constexpr ClassBinding kClasses[] = {
    {"RegularChain", regular_chain_type},
};

}  // namespace

// Offers functions and one class; this area has no constants to register.
AreaBindings solve_area() { return {kFunctions, kClasses}; }

}  // namespace quorvane::py
