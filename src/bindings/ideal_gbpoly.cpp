// The Python `GbPoly` class and `expr_to_gbpoly`: a sparse polynomial over ℚ
// in exponent slots, with the variable context that names them.
#include "bindings/exceptions.hpp"
#include "bindings/expr_objects.hpp"
#include "bindings/ideal_objects.hpp"
#include "bindings/methods.hpp"
#include "bindings/poly_numbers.hpp"

namespace quorvane::py {

namespace {

// Gives Python a read-only sparse polynomial with rational coefficients, and a function that
// builds one from an expression. A value couples exponent vectors with the ids of the variables
// that name their slots, and those ids have meaning only in the expression pool the Python object
// refers to. expr_to_gbpoly_fn goes from expression to polynomial and to_expr goes back. A value
// may lack a pool; variables() then returns an empty list.
const GbPolyValue& self_value(PyObject* self) { return value_of<GbPolyValue>(self); }

PyObject* terms(PyObject* self) {
  const ideal::GbPoly& p = self_value(self).poly;
  Ref list = Ref::check(PyList_New(0));
  for (const auto& [e, c] : p.terms) {
    Ref exps = exponents_tuple(e);
    Ref coeff = rational_to_pynumber(c);
    // PyTuple_Pack and PyList_Append take references of their own, unlike PyList_SetItem, so the
    // Refs keep theirs and drop them at the end of each round.
    Ref pair = Ref::check(PyTuple_Pack(2, exps.get(), coeff.get()));
    if (PyList_Append(list.get(), pair.get()) < 0) throw_error_set();
  }
  return list.release();
}

PyObject* to_expr(PyObject* self, const CallArgs& a) {
  const GbPolyValue& v = self_value(self);
  // The names come from the argument or from the stored variables. The result is built in the pool
  // that this step returns, and not directly in the one of self.
  SlotNames names = resolve_slot_vars(pool_of<GbPolyValue>(self), v.vars, a.optional(0), "GbPoly");
  auto e = ideal::gbpoly_to_expr(v.poly, names.ids, kernel_pool(names.pool_object));
  // The conversion fails when there are fewer names than slots, for example three slots with only
  // [x, y] given.
  if (!e)
    raise(PyExc_ValueError, "GbPoly is over " + std::to_string(v.poly.n_vars) + " variables but only " +
                                std::to_string(names.ids.size()) + " were named; pass the full vars list it was built with");
  return new_expr(names.pool_object, *e).release();
}

PyObject* variables(PyObject* self) {
  PyObject* pool = pool_of<GbPolyValue>(self);
  if (!pool) return PyList_New(0);
  return exprs_to_pylist(pool, self_value(self).vars).release();
}

PyObject* get_n_vars(PyObject* self, void*) {
  return slot([&] { return Ref::check(PyLong_FromSize_t(self_value(self).poly.n_vars)).release(); });
}
PyObject* get_n_terms(PyObject* self, void*) {
  return slot([&] { return Ref::check(PyLong_FromSize_t(self_value(self).poly.terms.size())).release(); });
}
PyObject* get_is_zero(PyObject* self, void*) {
  return slot([&] { return boolean(self_value(self).poly.is_zero()).release(); });
}

PyObject* gbpoly_repr(PyObject* self) {
  return slot([&] { return str("GbPoly(n_terms=" + std::to_string(self_value(self).poly.terms.size()) + ")").release(); });
}

PyMethodDef kMethods[] = {
    noargs_method<"terms($self)\n--\n\nThe terms as (exponents, coefficient) pairs, in ascending exponent-vector "
                  "order: x**2 - 3*y over [x, y] gives [((0, 1), -3), ((2, 0), 1)].",
                  terms>(),
    method<"to_expr($self, vars=None)\n--\n\nThe polynomial as an expression, slots named by vars or by the "
           "variables it was built over.",
           to_expr>(),
    noargs_method<"variables($self)\n--\n\nThe variables naming the exponent slots (empty without a context).",
                  variables>(),
    {nullptr, nullptr, 0, nullptr},
};

// The null setters make these attributes read-only.
PyGetSetDef kGetters[] = {
    {"n_vars", get_n_vars, nullptr, nullptr, nullptr},
    {"n_terms", get_n_terms, nullptr, nullptr, nullptr},
    {"is_zero", get_is_zero, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot kSlots[] = {
    {Py_tp_doc, const_cast<char*>("A sparse multivariate polynomial over ℚ, as used by the Gröbner machinery.")},
    {Py_tp_new, reinterpret_cast<void*>(refuse_construction)},
    {Py_tp_dealloc, reinterpret_cast<void*>(value_dealloc<GbPolyValue>)},
    {Py_tp_repr, reinterpret_cast<void*>(gbpoly_repr)},
    {Py_tp_methods, kMethods},
    {Py_tp_getset, kGetters},
    {0, nullptr},
};
PyType_Spec kSpec = {"quorvane.GbPoly", sizeof(ValueObject<GbPolyValue>), 0,
                     Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, kSlots};

}  // namespace

// Visible outside this namespace because the GroebnerBasis methods compare argument types with it,
// which requires one shared type object.
PyObject* gbpoly_type() {
  static PyObject* type = nullptr;
  return create_type_once(type, kSpec);
}

PyObject* expr_to_gbpoly_fn(const CallArgs& a) {
  PyObject* expr = expr_arg(a[0], "expr");
  // The expression decides the pool, and the variables are then read against that same pool.
  PyObject* pool_object = as_expr(expr)->pool;
  std::vector<ExprId> vars = expr_list_arg_in(pool_object, a[1], "vars");
  if (vars.empty()) raise(PyExc_ValueError, "expr_to_gbpoly requires at least one variable");
  // The order of vars fixes the slots: x**2 over [x, y] has exponents (2, 0), over [y, x] it has
  // (0, 2). This call still reads vars, so the move below must come after it.
  ideal::GbPoly p = convert_one(pool_object, expr_id_of(expr), vars);
  return wrap_gbpoly(std::move(p), pool_object, std::move(vars)).release();
}

}  // namespace quorvane::py
