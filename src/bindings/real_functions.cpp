// Formula constructors and the real-algebra functions: `decide`,
// `satisfiable`, `cad_project`, `cad_lift` and `routh_hurwitz`.
#include "bindings/areas.hpp"
#include "bindings/expr_objects.hpp"
#include "bindings/expr_text.hpp"
#include "bindings/poly_objects.hpp"
#include "real/decide.hpp"
#include "real/projection.hpp"
#include "real/routh.hpp"
#include "real/satisfiable.hpp"

namespace quorvane::py {

namespace {

// Reads the pool field without taking a reference, so the pointer is borrowed from the expression
// and is good only while that object holds it.
PyObject* pool_of(PyObject* e) { return as_expr(e)->pool; }

Ref wrap(PyObject* pool_object, ExprId id) { return new_expr(pool_object, id); }

// One body serves And and Or, with IsAnd choosing the constructor at compile time. The new node is
// built in the pool of the first operand.
template <bool IsAnd>
PyObject* junction(const CallArgs& a) {
  PyObject* x = expr_arg(a[0], "a");
  PyObject* y = expr_arg(a[1], "b");
  ExprPool& pool = kernel_pool(pool_of(x));
  const std::vector<ExprId> args{expr_id_of(x), expr_id_of(y)};
  return wrap(pool_of(x), IsAnd ? pool.pred_and(args) : pool.pred_or(args)).release();
}

PyObject* not_fn(const CallArgs& a) {
  PyObject* x = expr_arg(a[0], "a");
  return wrap(pool_of(x), kernel_pool(pool_of(x)).pred_not(expr_id_of(x))).release();
}

// Shares one body between Forall and Exists. The bound variable's pool is the one the quantified
// node is built in and returned from.
template <bool IsForall>
PyObject* binder(const CallArgs& a) {
  PyObject* v = expr_arg(a[0], "var");
  PyObject* body = expr_arg(a[1], "body");
  ExprPool& pool = kernel_pool(pool_of(v));
  const ExprId id =
      IsForall ? pool.forall(expr_id_of(v), expr_id_of(body)) : pool.exists(expr_id_of(v), expr_id_of(body));
  return wrap(pool_of(v), id).release();
}

// Builds the pair (truth, witness). The second item is None when the result carries no witness,
// while a witness that is present but has no entries comes out as an empty dict.
PyObject* decide_fn(const CallArgs& a) {
  PyObject* formula = expr_arg(a[0], "formula");
  ExprPool& pool = kernel_pool(pool_of(formula));
  require_depth(pool, expr_id_of(formula));
  auto r = real::decide(expr_id_of(formula), pool);
  // The lines below dereference r, so they rely on raise_coded leaving the function by exception.
  if (!r) raise_coded(r.error());
  Ref witness = none();
  if (r->witness) {
    witness = Ref::check(PyDict_New());
    for (const auto& [id, value] : *r->witness) {
      // The witness is keyed by ExprId but the Python dict by name, so each id must resolve to a
      // Symbol node. Another kind of node has no name to use and ends in a TypeError.
      const auto* s = std::get_if<node::Symbol>(&pool.node(id));
      if (!s) raise(PyExc_TypeError, "CAD witness uses non-symbol ExprId (internal error)");
      // Values travel as text, so an exact rational is not rounded to a float on its way to
      // Python.
      Ref v = str(value.get_str());
      if (PyDict_SetItemString(witness.get(), s->name.c_str(), v.get()) < 0) throw_error_set();
    }
  }
  Ref truth = boolean(r->truth);
  // PyTuple_Pack takes its own references to both items, which is why they are passed with get()
  // and not release().
  return Ref::check(PyTuple_Pack(2, truth.get(), witness.get())).release();
}

// Maps three outcomes to four Python results. An unsupported formula is returned as None and not
// raised, and since None is as falsy as False, a caller has to test for it with "is None".
PyObject* satisfiable_fn(const CallArgs& a) {
  PyObject* formula = expr_arg(a[0], "formula");
  ExprPool& pool = kernel_pool(pool_of(formula));
  require_depth(pool, expr_id_of(formula));
  const real::SatOutcome out = real::satisfiable(expr_id_of(formula), pool);
  switch (out.kind) {
    case real::SatOutcome::Unsatisfiable: return boolean(false).release();
    case real::SatOutcome::Unsupported: return none().release();
    case real::SatOutcome::Satisfiable: break;
  }
  // An empty dict is falsy in Python and would read like the False of an unsatisfiable formula, so
  // a satisfiable result without witness entries is returned as True.
  if (out.witness.empty()) return boolean(true).release();
  Ref d = Ref::check(PyDict_New());
  for (const auto& [name, value] : out.witness) {
    Ref v = str(value);
    if (PyDict_SetItemString(d.get(), name.c_str(), v.get()) < 0) throw_error_set();
  }
  return d.release();
}

// The items of `polys`, each required to live in `pool_object`.
std::vector<ExprId> same_pool_items(PyObject* pool_object, PyObject* seq, const char* message) {
  // A Python str passes PySequence_Check, so it has to be refused first. Otherwise "xy" would be
  // walked as the items "x" and "y".
  if (PyUnicode_Check(seq)) argument_error("polys", "Can't extract `str` to `Vec`");
  if (!PySequence_Check(seq))
    argument_error("polys", "'" + type_name(seq) + "' object cannot be converted to 'PySequence'");
  const Py_ssize_t n = PySequence_Size(seq);
  // PySequence_Size reports failure as -1 with the Python error already set, for instance when a
  // user-defined __len__ raises.
  if (n < 0) throw_error_set();
  std::vector<ExprId> ids;
  for (Py_ssize_t i = 0; i < n; ++i) {
    // PySequence_GetItem gives a new reference that lives for one turn of the loop. The pointer e
    // refers into that item, so only the id is kept.
    Ref item = Ref::check(PySequence_GetItem(seq, i));
    PyObject* e = expr_arg(item.get(), "polys");
    // Pools are compared by object identity. An ExprId is looked up in a particular pool, so an id
    // from another one could name an unrelated node here.
    if (pool_of(e) != pool_object) raise(PyExc_ValueError, message);
    ids.push_back(expr_id_of(e));
  }
  return ids;
}

// The variable is read before the list because its pool is the one the items are compared with. If
// both arguments are bad, the error therefore concerns elim_var.
PyObject* cad_project_fn(const CallArgs& a) {
  PyObject* var = expr_arg(a[1], "elim_var");
  const auto ids = same_pool_items(pool_of(var), a[0], "cad_project expects all Expr in the same ExprPool");
  auto r = real::cad_project(ids, expr_id_of(var), kernel_pool(pool_of(var)));
  if (!r) raise_coded(r.error());
  return exprs_to_pylist(pool_of(var), *r).release();
}

PyObject* cad_lift_fn(const CallArgs& a) {
  PyObject* var = expr_arg(a[1], "main_var");
  const auto ids = same_pool_items(pool_of(var), a[0], "cad_lift expects all Expr in the same ExprPool");
  auto r = real::cad_lift(ids, expr_id_of(var), kernel_pool(pool_of(var)));
  if (!r) raise_coded(r.error());
  Ref list = Ref::check(PyList_New(Py_ssize_t(r->size())));
  // PyList_SetItem takes over the reference even when it fails, hence release(). The intervals are
  // moved out of r one by one, so its elements must not be read after this loop.
  for (size_t i = 0; i < r->size(); ++i)
    if (PyList_SetItem(list.get(), Py_ssize_t(i), new_root_interval(std::move((*r)[i])).release()) < 0)
      throw_error_set();
  return list.release();
}

// The column entries and the condition are built as expressions in the pool of poly, and the
// condition is derived from the same table that supplies the column.
PyObject* routh_hurwitz_fn(const CallArgs& a) {
  PyObject* poly = expr_arg(a[0], "poly");
  PyObject* var = expr_arg(a[1], "var");
  ExprPool& pool = kernel_pool(pool_of(poly));
  auto r = real::routh_hurwitz(expr_id_of(poly), expr_id_of(var), pool);
  if (!r) raise_coded(r.error());
  Ref column = exprs_to_pylist(pool_of(poly), r->first_column);
  Ref condition = wrap(pool_of(poly), real::routh_condition_expr(*r, pool));
  Ref degree = Ref::check(PyLong_FromUnsignedLong(r->degree));
  Ref d = Ref::check(PyDict_New());
  // The || chain stops at the first failed insertion, leaving its Python error in place for
  // throw_error_set. The dict takes its own references, so the local ones are still released
  // normally.
  if (PyDict_SetItemString(d.get(), "degree", degree.get()) < 0 ||
      PyDict_SetItemString(d.get(), "first_column", column.get()) < 0 ||
      PyDict_SetItemString(d.get(), "condition", condition.get()) < 0)
    throw_error_set();
  return d.release();
}

// The position of each argument, such as a[0], follows the signature registered under the same
// name. A name without a function row in the registration list ends in fatal() when the function
// is first called.
constexpr FunctionBinding kFunctions[] = {
    bind<"satisfiable", satisfiable_fn>(
        "Decide whether a predicate formula can be satisfied.\n"
        "\n"
        "Returns ``False`` if the formula is unsatisfiable, ``True`` if it is\n"
        "satisfiable with no witness variables, a dict mapping symbol names to\n"
        "rational strings if a witness is found, and ``None`` if the fragment is\n"
        "unsupported."),
    bind<"And", junction<true>>("Logical conjunction of two predicate expressions (same pool)."),
    bind<"Or", junction<false>>("Logical disjunction (same pool)."),
    bind<"Not", not_fn>("Logical negation."),
    bind<"Forall", binder<true>>("∀ var . body (same pool)."),
    bind<"Exists", binder<false>>("∃ var . body (same pool)."),
    bind<"decide", decide_fn>(
        "Decide a closed polynomial sentence over ℝ (∀/∃ anywhere, at most six\n"
        "bound symbols, polynomial atoms with rational coefficients) and return\n"
        "(truth, witness_or_none); the witness maps the leading existential symbols\n"
        "to rational decimal strings, up to the first irrational coordinate."),
    bind<"cad_project", cad_project_fn>(
        "The Brown-style CAD projection polynomials after eliminating ``elim_var``:\n"
        "coefficients from the leading one down to the first constant, discriminants\n"
        "and pairwise resultants of the square-free, pairwise coprime basis of ``polys``."),
    bind<"cad_lift", cad_lift_fn>(),
    bind<"routh_hurwitz", routh_hurwitz_fn>(
        "Routh–Hurwitz table of a characteristic polynomial ``poly`` in the analysis\n"
        "variable ``var``, whose coefficients may be symbolic expressions in free\n"
        "parameters. Returns a dict: \"degree\" the degree of ``poly`` in ``var``,\n"
        "\"first_column\" the Routh-array first-column entries (top to bottom) as\n"
        "Expr objects in the parameters, \"condition\" the stability condition as one\n"
        "predicate Expr, a conjunction of entry > 0 over the non-trivial first-column\n"
        "entries. Examples: s² + a·s + b gives a > 0 ∧ b > 0, and s³ + a·s² + b·s + c\n"
        "gives a > 0 ∧ a·b − c > 0 ∧ c > 0. A leading coefficient of unknown sign\n"
        "gives the disjunction of that conjunction and the one of −poly: a·s² + b·s + c\n"
        "gives (a > 0 ∧ b > 0 ∧ c > 0) ∨ (−a > 0 ∧ −b > 0 ∧ −c > 0)."),
};

}  // namespace

// The returned spans point into a table with static storage, so they stay valid after the call.
// Classes and constants stay empty.
AreaBindings real_algebra_area() { return {kFunctions}; }

}  // namespace quorvane::py
