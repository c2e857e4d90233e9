// The class `DAE` and the structural index reduction `pantelides`.
#include <fmt/format.h>

#include "bindings/areas.hpp"
#include "bindings/convert.hpp"
#include "bindings/dae_objects.hpp"
#include "bindings/exceptions.hpp"
#include "bindings/expr_objects.hpp"
#include "bindings/expr_operators.hpp"
#include "bindings/methods.hpp"
#include "bindings/poly_objects.hpp"
#include "kernel/display.hpp"
#include "ode_systems/consistent_init.hpp"

namespace quorvane::py {

namespace {

// The record is borrowed from the Python object, so the reference holds only while that object
// lives.
const Dae& dae_of(PyObject* o) { return value_of<Dae>(o); }
// A borrowed pointer: callers pass it on without releasing it.
PyObject* dae_pool(PyObject* o) { return pool_of<Dae>(o); }

// Builds the record from three lists and the time variable. The lists are checked before time_var
// is looked at, so a wrong list is reported first; then time_var decides the pool, and the lists
// are converted against it. The index starts out empty, which Python sees as None until a
// reduction sets it. The first parameter is unnamed because a static method has no self.
PyObject* dae_new_static(PyObject*, const CallArgs& a) {
  check_expr_list(a[0], "equations");
  check_expr_list(a[1], "variables");
  check_expr_list(a[2], "derivatives");
  PyObject* t = expr_arg(a[3], "time_var");
  PyObject* pool_object = as_expr(t)->pool;
  // Braced initialisation evaluates its elements from left to right, so conversion errors come up
  // in argument order: equations, variables, derivatives.
  Dae dae{std::nullopt, expr_list_arg_in(pool_object, a[0], "equations"),
          expr_list_arg_in(pool_object, a[1], "variables"), expr_list_arg_in(pool_object, a[2], "derivatives"),
          expr_id_of(t)};
  return new_dae(pool_object, std::move(dae)).release();
}

PyObject* dae_equations(PyObject* self) { return exprs_to_pylist(dae_pool(self), dae_of(self).equations).release(); }
PyObject* dae_variables(PyObject* self) { return exprs_to_pylist(dae_pool(self), dae_of(self).variables).release(); }
PyObject* dae_derivatives(PyObject* self) {
  return exprs_to_pylist(dae_pool(self), dae_of(self).derivatives).release();
}

// The interpreter calls a getter directly through kGetters, so the body runs inside slot(): the
// conversions can throw, and a C++ exception must not unwind through the interpreter's C code. The
// same holds for the other getters and for dae_repr.
PyObject* get_index(PyObject* self, void*) {
  return slot([&] { return dae_of(self).index ? from_u64(*dae_of(self).index).release() : none().release(); });
}
PyObject* get_time_var(PyObject* self, void*) {
  return slot([&] { return new_expr(dae_pool(self), dae_of(self).time_var).release(); });
}
PyObject* get_n_equations(PyObject* self, void*) {
  return slot([&] { return from_u64(dae_of(self).equations.size()).release(); });
}
PyObject* get_n_variables(PyObject* self, void*) {
  return slot([&] { return from_u64(dae_of(self).variables.size()).release(); });
}

// The joined expressions start on a line of their own, and the closing parenthesis stands alone on
// the last one.
PyObject* dae_repr(PyObject* self) {
  return slot([&] {
    return str("DAE(\n" + join_exprs_lines(dae_of(self), kernel_pool(dae_pool(self))) + "\n)").release();
  });
}

// The start values: a dict of Expr -> number (Expr, int, Fraction or float);
// all of them fixed unless `fixed` lists the fixed ones.
std::vector<DaeStartValue> start_values_arg(PyObject* pool_object, PyObject* values, PyObject* fixed) {
  if (!PyDict_Check(values))
    argument_error("values", "'" + type_name(values) + "' object cannot be converted to 'PyDict'");
  // An absent `fixed` and an empty list mean opposite things: without the argument every value is
  // fixed, with an empty list none is, and all of them are mere start values.
  std::vector<ExprId> fixed_ids;
  if (fixed) fixed_ids = expr_list_arg_in(pool_object, fixed, "fixed");
  // PyDict_Items gives a separate list with its own references, so the borrowed pair, key and
  // value below stay alive even if the dict changes during the loop.
  Ref items = Ref::check(PyDict_Items(values));
  std::vector<DaeStartValue> out;
  for (Py_ssize_t i = 0, n = PyList_Size(items.get()); i < n; ++i) {
    PyObject* pair = PyList_GetItem(items.get(), i);
    PyObject* key = expr_arg(PyTuple_GetItem(pair, 0), "values");
    // An id has meaning only in its own pool, so the key's pool is compared before its id is used.
    require_same_pool(pool_object, as_expr(key)->pool);
    PyObject* value = PyTuple_GetItem(pair, 1);
    // From here on the value is an expression id in the DAE's pool, so an int, a Fraction and an
    // Expr are handled alike.
    auto id = coerce_arith_operand(pool_object, value);
    if (!id) argument_error("values", "'" + type_name(value) + "' object cannot be converted to a number");
    const ExprId var = expr_id_of(key);
    // With values {x: 1, y: 2} and fixed [x], x is stored as fixed and y as a start value.
    const bool is_fixed = !fixed || std::find(fixed_ids.begin(), fixed_ids.end(), var) != fixed_ids.end();
    out.push_back({var, *id, is_fixed});
  }
  // A symbol listed in `fixed` needs a value to be fixed at. Without this pass, fixed [z] with
  // values {x: 1} would drop z unnoticed, since the loop above looks only at the keys of `values`.
  for (ExprId f : fixed_ids)
    if (std::none_of(out.begin(), out.end(), [&](const DaeStartValue& s) { return s.var == f; }))
      raise(PyExc_ValueError,
            "argument 'fixed': " + message_text(kernel_pool(pool_object), f) + " has no value in 'values'");
  return out;
}

// Converts the start values and t0 into ids of the DAE's own pool, because the solver works in
// that single pool, then unpacks the solver's record into a dict of four entries. A failed solve
// is raised with its error code before any result object is made.
PyObject* dae_consistent_initial_values_py(PyObject* self, const CallArgs& a) {
  PyObject* pool_object = dae_pool(self);
  const std::vector<DaeStartValue> start = start_values_arg(pool_object, a[0], a.optional(1));
  // The default is the exact integer 0, not a float, so it brings no rounding into the system.
  ExprId t0 = kernel_pool(pool_object).integer_i32(0);
  if (PyObject* t = a.optional(2)) {
    auto id = coerce_arith_operand(pool_object, t);
    if (!id) argument_error("t0", "'" + type_name(t) + "' object cannot be converted to a number");
    t0 = *id;
  }
  auto r = dae_consistent_initial_values(dae_of(self), start, t0, kernel_pool(pool_object));
  if (!r) raise_coded(r.error().coded());
  Ref values = Ref::check(PyDict_New());
  for (const auto& [var, value] : r->values) {
    Ref k = new_expr(pool_object, var), v = new_expr(pool_object, value);
    // PyDict_SetItem takes references of its own, so k and v can release theirs at the end of each
    // turn.
    if (PyDict_SetItem(values.get(), k.get(), v.get()) < 0) throw_error_set();
  }
  Ref out = Ref::check(PyDict_New());
  Ref verification = str(r->exact ? "exactly_verified" : "numerically_checked");
  Ref residual = Ref::check(PyFloat_FromDouble(r->max_residual));
  // The reduced record is moved into its Python object, so r->reduced must not be read after this
  // line.
  Ref reduced = new_dae(pool_object, std::move(r->reduced));
  // The list holds pointers to the four Refs, which stay the owners; the dict takes its own
  // references as the entries are set.
  for (auto [key, item] : {std::pair{"values", &values}, std::pair{"verification", &verification},
                           std::pair{"max_residual", &residual}, std::pair{"dae", &reduced}})
    if (PyDict_SetItemString(out.get(), key, item->get()) < 0) throw_error_set();
  return out.release();
}

// In each text, what stands before the "--" line is the signature that CPython splits off for
// introspection, and the rest is the docstring. `new` is static, so its signature has no $self.
// The null row ends the table.
PyMethodDef kMethods[] = {
    method<"new(equations, variables, derivatives, time_var)\n--\n\n"
           "Build a DAE from implicit equations.\n\n"
           "equations: each g means g = 0 (write x' = f as dx - f, with a separate symbol for the\n"
           "derivative); variables: the dependent variables, state and algebraic; derivatives: the\n"
           "symbol standing for the time derivative of the variable at the same position (for example\n"
           "a symbol named dx/dt); the name is not parsed, the position alone makes it a derivative;\n"
           "time_var: the independent variable.",
           dae_new_static>(METH_STATIC),
    noargs_method<"equations($self)\n--\n\nThe implicit equations, each meaning g = 0; after pantelides or "
                  "rosenfeld_groebner they show which equations were added by differentiation.",
                  dae_equations>(),
    noargs_method<"variables($self)\n--\n\nThe dependent variables, parallel to derivatives().", dae_variables>(),
    noargs_method<"derivatives($self)\n--\n\nThe derivative symbols, entry i being d(variables()[i])/dt; index "
                  "reduction appends higher jets here.",
                  dae_derivatives>(),
    method<"consistent_initial_values($self, values, fixed=None, t0=None)\n--\n\n"
           "Consistent initial values at t = t0 (default 0): every equation of the index-reduced system,\n"
           "the differentiated hidden constraints included, holds at the returned values. A DAE without an\n"
           "index is reduced by pantelides first.\n\n"
           "values: dict Expr -> number (int, Fraction, float or a numeric Expr) for variables, derivative\n"
           "jets and parameters; every parameter needs one and is always fixed. fixed: the symbols whose\n"
           "values are fixed (default: all given); the other given values are start values that pick among\n"
           "several solutions or start the Newton iteration. The rest are solved for: exactly (lex Groebner\n"
           "basis) where the equations are polynomial, else by Gauss-Newton.\n\n"
           "Returns {\"values\": {symbol: value} for every variable and jet, \"verification\":\n"
           "\"exactly_verified\" or \"numerically_checked\", \"max_residual\": float, \"dae\": the reduced DAE}.\n"
           "Raises DaeError (E-DAE-001..010) for inconsistent, underdetermined or ambiguous values.",
           dae_consistent_initial_values_py>(),
    {nullptr, nullptr, 0, nullptr},
};

// The null after each getter is the missing setter, which makes the attribute read-only: assigning
// to it raises AttributeError.
PyGetSetDef kGetters[] = {
    {"index", get_index, nullptr,
     "The differentiation index, or None if it has not been computed; pantelides sets it on the DAE it returns "
     "(0 for an ODE in explicit form, 3 for the Cartesian pendulum).",
     nullptr},
    {"time_var", get_time_var, nullptr, "The independent (time) variable.", nullptr},
    {"n_equations", get_n_equations, nullptr, "Number of equations in the system.", nullptr},
    {"n_variables", get_n_variables, nullptr, "Number of dependent variables in the system.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Instances come from new_dae only. The type needs its own tp_new, because it would otherwise
// inherit the one of object, and DAE() would give an instance whose record was never constructed.
PyType_Slot kSlots[] = {
    {Py_tp_doc, const_cast<char*>("Symbolic differential-algebraic equation system.\n\n"
                                  "Implicit equations F(t, variables, derivatives) = 0 mixing differential and\n"
                                  "algebraic constraints. Attributes: n_equations, n_variables, time_var and index\n"
                                  "(set by pantelides on the DAE it returns, None on a DAE that has not been\n"
                                  "index-reduced). Use pantelides to reduce the differential index before simulation.")},
    {Py_tp_new, reinterpret_cast<void*>(refuse_construction)},
    {Py_tp_dealloc, reinterpret_cast<void*>(value_dealloc<Dae>)},
    {Py_tp_repr, reinterpret_cast<void*>(dae_repr)},
    {Py_tp_methods, kMethods},
    {Py_tp_getset, kGetters},
    {0, nullptr},
};
// The size covers the whole Python object, header included. The flags leave out
// Py_TPFLAGS_BASETYPE, so Python code cannot subclass DAE, and the type test in dae_arg therefore
// accepts instances of this one class only.
PyType_Spec kSpec = {"quorvane.DAE", sizeof(ValueObject<Dae>), 0, Py_TPFLAGS_DEFAULT, kSlots};

// The argument's record is read through a const reference and stays as it was; the reduced system
// becomes a new DAE object in the same pool, so its ids can be mixed with those of the input.
PyObject* pantelides_py(const CallArgs& a) {
  DaeArg d = dae_arg(a[0], "dae");
  auto r = pantelides(d.dae, kernel_pool(d.pool_object));
  if (!r) raise_coded(r.error().coded());
  return new_dae(d.pool_object, std::move(r->dae)).release();
}

constexpr FunctionBinding kFunctions[] = {
    bind<"pantelides", pantelides_py>(
        "Structural index reduction (Pantelides): returns the reduced DAE, not a report object, with the\n"
        "differentiated equations and the new derivative jets appended (read them with DAE.equations and\n"
        "DAE.derivatives) and DAE.index set to the structural differentiation index. Raises DaeError\n"
        "(E-DAE-001) when an equation would need more than 10 differentiations or when the system is\n"
        "structurally singular; dae_index_reduce then falls back to rosenfeld_groebner. The algorithm is structural (which variables occur in which equations), not numeric."),
};

// Registers the function that yields the type rather than a type object, because the type is
// created at run time.
constexpr ClassBinding kClasses[] = {
    {"DAE", dae_type},
};

}  // namespace

// The static pointer keeps one type object for the process, so new_dae creates instances of the
// very type that dae_arg tests against. Null means that creation failed with a Python error
// pending, which dae_arg turns into a throw.
PyObject* dae_type() {
  static PyObject* type = nullptr;
  return create_type_once(type, kSpec);
}

// The record comes by value: a caller that passes a stored record gets it copied and keeps its
// own, while a temporary or a moved one is handed over without a copy.
Ref new_dae(PyObject* pool_object, Dae dae) { return new_value_object(dae_type(), std::move(dae), pool_object); }

// Both members of the result borrow from o, so a DaeArg must not outlive the argument it was read
// from.
DaeArg dae_arg(PyObject* o, std::string_view name) {
  PyObject* type = dae_type();
  if (!type) throw_error_set();
  if (!PyObject_TypeCheck(o, reinterpret_cast<PyTypeObject*>(type)))
    argument_error(name, "'" + type_name(o) + "' object cannot be converted to 'DAE'");
  return {dae_of(o), dae_pool(o)};
}

AreaBindings dae_area() { return {kFunctions, kClasses}; }

}  // namespace quorvane::py
