// `diophantine` and its `DiophantineSolution` class. The interpreter lock is
// held throughout: the solver is fast, and it interns into the equation's pool.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bindings/areas.hpp"
#include "bindings/exceptions.hpp"
#include "bindings/expr_objects.hpp"
#include "bindings/expr_text.hpp"
#include "bindings/methods.hpp"
#include "bindings/poly_objects.hpp"
#include "solver/diophantine.hpp"

namespace quorvane::py {

namespace {

// One flat record for the possible outcomes: `kind` says which of the other fields to_value
// filled, and the rest stay empty so that their getters give None. The ids mean something only
// together with the pool object stored beside this value.
struct SolutionValue {
  std::string kind;
  std::vector<std::vector<ExprId>> families;  // parametric_linear
  std::optional<ExprId> parameter;
  std::vector<std::vector<ExprId>> points;  // finite
  std::optional<ExprId> pell_d, pell_n;
  std::optional<std::pair<ExprId, ExprId>> fundamental, particular, unit;
};

const SolutionValue& self_value(PyObject* self) { return value_of<SolutionValue>(self); }

Ref list_of_lists(PyObject* pool, const std::vector<std::vector<ExprId>>& rows) {
  Ref list = Ref::check(PyList_New(Py_ssize_t(rows.size())));
  // PyList_SetItem takes over the reference, hence release(). If converting a later row throws,
  // `list` frees the partly filled list, whose unset slots are still null.
  for (size_t i = 0; i < rows.size(); ++i) PyList_SetItem(list.get(), Py_ssize_t(i), exprs_to_pylist(pool, rows[i]).release());
  return list;
}

Ref optional_expr(PyObject* pool, const std::optional<ExprId>& id) { return id ? new_expr(pool, *id) : none(); }

Ref optional_pair(PyObject* pool, const std::optional<std::pair<ExprId, ExprId>>& p) {
  if (!p) return none();
  Ref a = new_expr(pool, p->first);
  Ref b = new_expr(pool, p->second);
  // PyTuple_Pack takes its own references, unlike PyList_SetItem above, so `a` and `b` keep theirs
  // and drop them on return.
  return Ref::check(PyTuple_Pack(2, a.get(), b.get()));
}

// Shared body of the property getters: `make` receives the stored value and its pool, which it
// needs to turn ids into Expr objects, and returns an owning Ref whose reference is handed on to
// Python.
template <class F>
PyObject* getter(PyObject* self, F&& make) {
  return slot([&] { return make(self_value(self), pool_of<SolutionValue>(self)).release(); });
}

PyObject* get_kind(PyObject* self, void*) {
  return getter(self, [](const SolutionValue& v, PyObject*) { return str(v.kind); });
}
PyObject* get_parameter(PyObject* self, void*) {
  return getter(self, [](const SolutionValue& v, PyObject* pool) { return optional_expr(pool, v.parameter); });
}
PyObject* get_parametric(PyObject* self, void*) {
  return getter(self, [](const SolutionValue& v, PyObject* pool) {
    // The emptiness test also guards front(), which is undefined on an empty vector. With two
    // families this gives the first pair alone, while `families` gives both.
    return v.families.empty() ? none() : exprs_to_pylist(pool, v.families.front());
  });
}
PyObject* get_families(PyObject* self, void*) {
  return getter(self, [](const SolutionValue& v, PyObject* pool) {
    return v.families.empty() ? none() : list_of_lists(pool, v.families);
  });
}
PyObject* get_points(PyObject* self, void*) {
  return getter(self, [](const SolutionValue& v, PyObject* pool) {
    // Tests the kind, not emptiness: a finite outcome without points gives [], which stays
    // distinct from the None of the other kinds.
    return v.kind == "finite" ? list_of_lists(pool, v.points) : none();
  });
}
PyObject* get_pell_d(PyObject* self, void*) {
  return getter(self, [](const SolutionValue& v, PyObject* pool) { return optional_expr(pool, v.pell_d); });
}
// Filled for "pell_generalized" only; a "pell_fundamental" result gives None here although its
// pell_d is set.
PyObject* get_pell_n(PyObject* self, void*) {
  return getter(self, [](const SolutionValue& v, PyObject* pool) { return optional_expr(pool, v.pell_n); });
}
// Set for "pell_fundamental" only. A generalized result keeps its solution of x² − D·y² = 1 in
// `unit` instead, so a caller has to look at `kind` to know which attribute to read.
PyObject* get_fundamental(PyObject* self, void*) {
  return getter(self, [](const SolutionValue& v, PyObject* pool) { return optional_pair(pool, v.fundamental); });
}
PyObject* get_particular(PyObject* self, void*) {
  return getter(self, [](const SolutionValue& v, PyObject* pool) { return optional_pair(pool, v.particular); });
}
PyObject* get_unit(PyObject* self, void*) {
  return getter(self, [](const SolutionValue& v, PyObject* pool) { return optional_pair(pool, v.unit); });
}

PyObject* solution_repr(PyObject* self) {
  return slot([&] { return str("DiophantineSolution(kind=\"" + self_value(self).kind + "\")").release(); });
}

// The Python names pell_particular and pell_unit read the fields `particular` and `unit`. The null
// setters make each attribute read-only, and the all-null entry ends the table for CPython.
PyGetSetDef kGetters[] = {
    {"kind", get_kind, nullptr,
     const_cast<char*>("\"parametric_linear\", \"finite\", \"pell_fundamental\", \"pell_generalized\" or \"no_solution\"."),
     nullptr},
    {"parameter", get_parameter, nullptr, const_cast<char*>("The integer parameter _t of a family, or None."), nullptr},
    {"parametric", get_parametric, nullptr, const_cast<char*>("The first family [x(t), y(t)], or None."), nullptr},
    {"families", get_families, nullptr,
     const_cast<char*>("Every family [x(t), y(t)]; together they hold every integer solution. None unless parametric."),
     nullptr},
    {"points", get_points, nullptr, const_cast<char*>("Every integer point [x, y], signs included, or None."), nullptr},
    {"pell_d", get_pell_d, nullptr, const_cast<char*>("D of the reduced equation x² − D·y² = N, or None."), nullptr},
    {"fundamental", get_fundamental, nullptr, const_cast<char*>("The fundamental solution (x0, y0) of x² − D·y² = 1, or None."),
     nullptr},
    {"pell_n", get_pell_n, nullptr, const_cast<char*>("N of the reduced equation x² − D·y² = N, or None."), nullptr},
    {"pell_particular", get_particular, nullptr, const_cast<char*>("One solution (x0, y0) of x² − D·y² = N, or None."),
     nullptr},
    {"pell_unit", get_unit, nullptr, const_cast<char*>("The fundamental solution (ux, uy) of x² − D·y² = 1, or None."),
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Python code cannot construct a solution; diophantine_fn makes them through new_value_object. The
// type argument of value_dealloc has to match the one in kSpec's size and in self_value, because
// all three describe the same object memory.
PyType_Slot kSlots[] = {
    {Py_tp_doc, const_cast<char*>("The integer solutions of one equation in two unknowns, as `diophantine` returns them.")},
    {Py_tp_new, reinterpret_cast<void*>(refuse_construction)},
    {Py_tp_dealloc, reinterpret_cast<void*>(value_dealloc<SolutionValue>)},
    {Py_tp_repr, reinterpret_cast<void*>(solution_repr)},
    {Py_tp_getset, kGetters},
    {0, nullptr},
};
PyType_Spec kSpec = {"quorvane.DiophantineSolution", sizeof(ValueObject<SolutionValue>), 0,
                     Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, kSlots};

PyObject* solution_type() {
  static PyObject* type = nullptr;
  return create_type_once(type, kSpec);
}

// Consumes the solver's outcome: the vectors are moved out and the single ids copied. The final
// else takes whatever alternative is not named before it, so a new alternative needs its own
// branch above, or it would be reported as "no_solution".
SolutionValue to_value(solver::DiophantineOutcome&& outcome) {
  using O = solver::DiophantineOutcome;
  SolutionValue v;
  std::visit(
      [&](auto&& o) {
        using T = std::decay_t<decltype(o)>;
        if constexpr (std::is_same_v<T, O::ParametricLinear>) {
          v.kind = "parametric_linear";
          v.families = std::move(o.families);
          v.parameter = o.parameter;
        } else if constexpr (std::is_same_v<T, O::Finite>) {
          v.kind = "finite";
          v.points = std::move(o.points);
        } else if constexpr (std::is_same_v<T, O::PellFundamental>) {
          v.kind = "pell_fundamental";
          v.pell_d = o.d;
          v.fundamental = std::pair{o.x0, o.y0};
        } else if constexpr (std::is_same_v<T, O::PellGeneralized>) {
          v.kind = "pell_generalized";
          v.pell_d = o.d;
          v.pell_n = o.n;
          v.particular = std::pair{o.x0, o.y0};
          v.unit = std::pair{o.ux, o.uy};
        } else {
          v.kind = "no_solution";
        }
      },
      std::move(outcome.value));
  return v;
}

// The equation is read first because its pool is the one the variables are checked against, the
// solver works in, and the result keeps.
PyObject* diophantine_fn(const CallArgs& a) {
  PyObject* equation = expr_arg(a[0], "equation");
  PyObject* pool_object = as_expr(equation)->pool;
  const std::vector<ExprId> vars = expr_list_arg_in(pool_object, a[1], "vars");
  // The solver is reached with exactly two variables; a list of one or three ends here with
  // ValueError.
  if (vars.size() != 2) raise(PyExc_ValueError, "diophantine requires exactly two Expr variables");
  ExprPool& pool = kernel_pool(pool_object);
  const ExprId eq = expr_id_of(equation);
  // Has to precede the solver call, so that a too-deep equation raises before the solver walks it.
  require_depth(pool, eq);
  auto r = solver::diophantine(pool, eq, vars);
  // A solver failure becomes a Python exception here, so `*r` below is read only when it holds an
  // outcome. An equation without solutions is no failure: it comes back as kind "no_solution".
  if (!r) raise_coded(r.error().coded());
  return new_value_object(solution_type(), to_value(std::move(*r)), pool_object).release();
}

constexpr FunctionBinding kFunctions[] = {
    bind<"diophantine", diophantine_fn>(
        "Integer solutions of equation = 0 in the two unknowns vars: a linear family, the points of x² + y² = n, "
        "the lines of P·x² = Q·y², or the description of a Pell-type equation."),
};

// Holds the function rather than the type, since the type object does not exist yet when this
// constant is formed.
constexpr ClassBinding kClasses[] = {
    {"DiophantineSolution", solution_type},
};

}  // namespace

AreaBindings diophantine_area() { return {kFunctions, kClasses}; }

}  // namespace quorvane::py
