// The Python `ParametricGroebnerBasis` class: a basis over ℚ(parameters) with
// the conditions on the parameters under which it holds.
#include <algorithm>

#include "bindings/exceptions.hpp"
#include "bindings/expr_objects.hpp"
#include "bindings/ideal_objects.hpp"
#include "bindings/methods.hpp"

namespace quorvane::py {

namespace {

// The reference points into the Python object, so it is good only while `self` is alive.
const ParametricBasisValue& self_value(PyObject* self) { return value_of<ParametricBasisValue>(self); }

// An expression over the ring variables followed by the parameters, split into a parametric polynomial.
ideal::ParametricGbPoly split_poly(PyObject* pool_object, ExprId e, const std::vector<ExprId>& vars,
                                   const std::vector<ExprId>& params) {
  // Ring variables come first and parameters after them, and the two counts passed below mark the
  // cut. For vars [x, y] and params [a], slots 0 and 1 are x and y, and slot 2 is a.
  std::vector<ExprId> all = vars;
  all.insert(all.end(), params.begin(), params.end());
  auto p = ideal::ParametricGbPoly::from_gbpoly(convert_one(pool_object, e, all), vars.size(), params.size());
  // The conversion was given exactly vars.size() + params.size() ids, so a mismatch here points to
  // an internal error, not to bad input.
  if (!p) raise(PyExc_ValueError, "internal: polynomial arity does not match vars + params");
  return std::move(*p);
}

// Takes either a ready parametric polynomial, matched by its slot counts, or an expression,
// converted over the basis's own variables and parameters. The result is a separate value, so the
// caller may use it up without touching the argument.
ideal::ParametricGbPoly param_gbpoly_arg(PyObject* self, PyObject* p) {
  if (has_type(p, parametric_gbpoly_type())) {
    const ideal::ParametricGbPoly& poly = value_of<ParametricGbPolyValue>(p).poly;
    const auto& b = self_value(self).basis;
    // Exponents are compared slot by slot, so both counts have to agree before the basis may work
    // with the polynomial.
    if (poly.n_vars != b.n_vars || poly.n_params != b.n_params)
      raise(PyExc_ValueError, "the polynomial has " + std::to_string(poly.n_vars) + " variables and " +
                                  std::to_string(poly.n_params) + " parameters but the basis has " +
                                  std::to_string(b.n_vars) + " and " + std::to_string(b.n_params));
    return poly;
  }
  if (PyObject* e = expr_like(p)) {
    p = e;
    PyObject* pool_object = pool_of<ParametricBasisValue>(self);
    // An expression id has meaning only inside its own pool, so the pools are compared before the
    // id is used.
    require_same_pool(pool_object, as_expr(p)->pool);
    const ParametricBasisValue& v = self_value(self);
    return split_poly(pool_object, expr_id_of(p), v.vars, v.params);
  }
  raise(PyExc_TypeError, "expected a ParametricGbPoly or an Expr");
}

// The ids are copied and the pool is passed along, so the wrapped polynomial does not depend on
// the basis object that produced it.
Ref wrap_poly(PyObject* self, ideal::ParametricGbPoly p) {
  const ParametricBasisValue& v = self_value(self);
  return wrap_param_gbpoly(std::move(p), pool_of<ParametricBasisValue>(self), v.vars, v.params);
}

PyObject* compute(PyObject*, const CallArgs& a) {
  return build_parametric_basis(a[0], a[1], a[2], a.optional(3)).release();
}

// The normal form comes back over the same variables and parameters as the basis, so it can be fed
// into its methods again. A computation that runs out of budget raises instead of returning a
// partly reduced polynomial.
PyObject* reduce(PyObject* self, const CallArgs& a) {
  ideal::ParametricGbPoly p = param_gbpoly_arg(self, a[0]);
  return wrap_poly(self, value_or_raise(self_value(self).basis.reduce(p))).release();
}

// A failed computation raises, so False means that the membership test ran to its end.
PyObject* contains(PyObject* self, const CallArgs& a) {
  ideal::ParametricGbPoly p = param_gbpoly_arg(self, a[0]);
  return boolean(value_or_raise(self_value(self).basis.contains(p))).release();
}

// Builds a new list of separately wrapped polynomials on each call, so changing the list from
// Python leaves the basis as it was. PyList_SetItem takes over the reference, hence the release().
Ref generator_list(PyObject* self) {
  const auto& polys = self_value(self).basis.polys;
  Ref list = Ref::check(PyList_New(Py_ssize_t(polys.size())));
  for (size_t i = 0; i < polys.size(); ++i) PyList_SetItem(list.get(), Py_ssize_t(i), wrap_poly(self, polys[i]).release());
  return list;
}

PyObject* polynomials(PyObject* self) { return generator_list(self).release(); }

PyObject* to_exprs(PyObject* self) {
  PyObject* pool_object = pool_of<ParametricBasisValue>(self);
  const ParametricBasisValue& v = self_value(self);
  // The ids are gathered before a Python list exists, so an error halfway leaves nothing partly
  // built.
  std::vector<ExprId> ids;
  for (const auto& p : v.basis.polys) {
    auto e = param_gbpoly_to_expr(p, v.vars, v.params, kernel_pool(pool_object));
    // The conversion comes back empty when a slot with a nonzero exponent has no id to name it.
    if (!e) raise(PyExc_ValueError, "basis is over more variables or parameters than were named");
    ids.push_back(*e);
  }
  return exprs_to_pylist(pool_object, ids).release();
}

PyObject* variables(PyObject* self) {
  return exprs_to_pylist(pool_of<ParametricBasisValue>(self), self_value(self).vars).release();
}
PyObject* parameters(PyObject* self) {
  return exprs_to_pylist(pool_of<ParametricBasisValue>(self), self_value(self).params).release();
}

// Conditions are polynomials in the parameters alone, so the ring variables play no part here. An
// empty input gives an empty Python list.
Ref conditions_list(PyObject* self, const std::vector<ideal::ParamPoly>& conditions) {
  PyObject* pool_object = pool_of<ParametricBasisValue>(self);
  std::vector<ExprId> ids;
  for (const auto& c : conditions) {
    auto e = int_poly_to_expr(c, self_value(self).params, kernel_pool(pool_object));
    if (!e) raise(PyExc_ValueError, "condition mentions more parameters than were named");
    ids.push_back(*e);
  }
  return exprs_to_pylist(pool_object, ids);
}

PyObject* conditions(PyObject* self) { return conditions_list(self, self_value(self).basis.conditions).release(); }

PyObject* vanishing_conditions(PyObject* self, const CallArgs& a) {
  const auto& b = self_value(self).basis;
  // The number of values is checked before the basis sees them. The vector returned by the basis
  // is a temporary that lives until the full expression ends, which covers the call that reads it.
  return conditions_list(self, b.vanishing_conditions(param_values_arg(a[0], b.n_params))).release();
}

PyObject* is_regular_at(PyObject* self, const CallArgs& a) {
  const auto& b = self_value(self).basis;
  // A point with the wrong number of values raises; it is not reported as False.
  return boolean(b.is_regular_at(param_values_arg(a[0], b.n_params))).release();
}

PyObject* specialize(PyObject* self, const CallArgs& a) {
  const ParametricBasisValue& v = self_value(self);
  auto polys = v.basis.specialize(param_values_arg(a[0], v.basis.n_params));
  // A point the basis cannot be specialized at raises its coded error here, before a result is
  // built.
  if (!polys) raise_param_failure(polys.error());
  // The values have taken the place of the parameters, so the result is an ordinary basis that
  // keeps the monomial order and only the ring ids.
  return wrap_basis(ideal::GroebnerBasis{std::move(*polys), v.basis.order}, pool_of<ParametricBasisValue>(self), v.vars)
      .release();
}

PyObject* eliminate(PyObject* self, const CallArgs& a) {
  PyObject* pool_object = pool_of<ParametricBasisValue>(self);
  const ParametricBasisValue& v = self_value(self);
  std::vector<size_t> slots;
  // Translates symbols into slot numbers, in the order given: for a basis over [x, y, z], the
  // argument [z, x] becomes slots 2 and 0.
  for (ExprId id : expr_list_arg_in(pool_object, a[0], "vars")) {
    const auto it = std::find(v.vars.begin(), v.vars.end(), id);
    // Only ring variables are searched, so a parameter ends up here just like an unrelated symbol,
    // and the message covers both.
    if (it == v.vars.end())
      raise(PyExc_ValueError,
            "eliminate() was given a symbol this basis is not written over; parameters cannot be eliminated — they "
            "are in the coefficient field");
    slots.push_back(size_t(it - v.vars.begin()));
  }
  auto out = v.basis.eliminate(slots);
  if (!out) raise_param_failure(out.error());
  // The result is given the full list of ring ids, eliminated ones included, so slot numbering
  // does not shift and variables() still returns them.
  return wrap_param_basis(std::move(*out), pool_object, v.vars, v.params).release();
}

// CPython calls getters as plain C functions, which a C++ exception must not leave, so the body
// runs through slot.
PyObject* get_order(PyObject* self, void*) {
  return slot([&] { return str(ideal::order_name(self_value(self).basis.order)).release(); });
}
PyObject* get_n_params(PyObject* self, void*) {
  return slot([&] { return Ref::check(PyLong_FromSize_t(self_value(self).basis.n_params)).release(); });
}

// Reads only a size and has no failing step, which is why it does without slot.
Py_ssize_t basis_len(PyObject* self) { return Py_ssize_t(self_value(self).basis.polys.size()); }

PyObject* basis_item(PyObject* self, PyObject* key) {
  return slot([&] {
    const auto& polys = self_value(self).basis.polys;
    // A slice is not an int, so it is refused with the argument error of index_in.
    const size_t i = index_in(key, polys.size(), "ParametricGroebnerBasis index out of range");
    return wrap_poly(self, polys[i]).release();
  });
}

// Iterates over a list built at this moment. The iterator holds its own reference to that list, so
// dropping the temporary one at the end of the expression is fine.
PyObject* basis_iter(PyObject* self) {
  return slot([&] { return Ref::check(PyObject_GetIter(generator_list(self).get())).release(); });
}

// Gives counts only, so the text stays short however large the generators are.
PyObject* basis_repr(PyObject* self) {
  return slot([&] {
    const auto& b = self_value(self).basis;
    return str("ParametricGroebnerBasis(n_generators=" + std::to_string(b.polys.size()) +
               ", n_params=" + std::to_string(b.n_params) + ", n_conditions=" + std::to_string(b.conditions.size()) +
               ")")
        .release();
  });
}

// CPython splits each text at the "--" line and takes the part before it as the signature.
// `compute` is static, so its signature has no $self. The null entry ends the table.
PyMethodDef kMethods[] = {
    method<"compute(polys, vars, params, order=None)\n--\n\nGröbner basis over ℚ(params)[vars], with the conditions "
           "on the parameters under which it holds.",
           compute>(METH_STATIC),
    method<"reduce($self, p)\n--\n\nNormal form of p over ℚ(params).", reduce>(),
    method<"contains($self, p)\n--\n\nGeneric ideal membership: the normal form of p is zero.", contains>(),
    noargs_method<"polynomials($self)\n--\n\nThe generators, in basis order.", polynomials>(),
    noargs_method<"to_exprs($self)\n--\n\nThe generators as expressions.", to_exprs>(),
    noargs_method<"variables($self)\n--\n\nThe ring variables.", variables>(),
    noargs_method<"parameters($self)\n--\n\nThe parameters.", parameters>(),
    noargs_method<"conditions($self)\n--\n\nPolynomials in the parameters whose non-vanishing the basis assumes "
                  "(empty: it holds everywhere).",
                  conditions>(),
    method<"vanishing_conditions($self, values)\n--\n\nThe conditions that vanish at the parameter point.",
           vanishing_conditions>(),
    method<"is_regular_at($self, values)\n--\n\nWhether no condition vanishes at the parameter point.",
           is_regular_at>(),
    method<"specialize($self, values)\n--\n\nThe basis over ℚ at a regular parameter point.", specialize>(),
    method<"eliminate($self, vars)\n--\n\nBasis of the elimination ideal of the ring variables vars.", eliminate>(),
    {nullptr, nullptr, 0, nullptr},
};

// A null setter makes the attribute read-only, so assigning to it from Python raises
// AttributeError.
PyGetSetDef kGetters[] = {
    {"order", get_order, nullptr, nullptr, nullptr},
    {"n_params", get_n_params, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Indexing uses the mapping slot, with no Py_sq_item. CPython's sequence path adds the length to a
// negative index before calling that slot, and index_in would then add it again: for length 3, -4
// would become -1 and then 2. Without a sequence item slot, iteration needs the explicit
// Py_tp_iter.
PyType_Slot kSlots[] = {
    {Py_tp_doc, const_cast<char*>("A Gröbner basis over ℚ(parameters), valid off the zeros of its conditions.")},
    {Py_tp_new, reinterpret_cast<void*>(refuse_construction)},
    {Py_tp_dealloc, reinterpret_cast<void*>(value_dealloc<ParametricBasisValue>)},
    {Py_tp_repr, reinterpret_cast<void*>(basis_repr)},
    {Py_tp_iter, reinterpret_cast<void*>(basis_iter)},
    {Py_mp_length, reinterpret_cast<void*>(basis_len)},
    {Py_sq_length, reinterpret_cast<void*>(basis_len)},
    {Py_mp_subscript, reinterpret_cast<void*>(basis_item)},
    {Py_tp_methods, kMethods},
    {Py_tp_getset, kGetters},
    {0, nullptr},
};
// The size and the dealloc slot must name the same value type, because the C++ value lives inside
// the Python object. Without the base-type flag, Python code cannot subclass it.
PyType_Spec kSpec = {"quorvane.ParametricGroebnerBasis", sizeof(ValueObject<ParametricBasisValue>), 0,
                     Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, kSlots};

}  // namespace

PyObject* parametric_basis_type() {
  static PyObject* type = nullptr;
  return create_type_once(type, kSpec);
}

// Checks run from cheap to costly: emptiness, symbols, order name, then conversion of the
// polynomials and the basis computation.
Ref build_parametric_basis(PyObject* polys, PyObject* vars, PyObject* params, PyObject* order) {
  // The pool is taken from the first polynomial, so the list has to be non-empty before that step.
  // An empty `params` is let through.
  if (sequence_length(polys, "polys") == 0 || sequence_length(vars, "vars") == 0)
    raise(PyExc_ValueError, "a parametric Gröbner basis needs at least one polynomial and one variable");
  Ref first = Ref::check(PySequence_GetItem(polys, 0));
  PyObject* pool_object = as_expr(expr_arg(first.get(), "polys"))->pool;
  std::vector<ExprId> ring = expr_list_arg_in(pool_object, vars, "vars");
  std::vector<ExprId> parameters = expr_list_arg_in(pool_object, params, "params");
  // A symbol in both lists would own two slots in the joined list that split_poly builds, leaving
  // its exponent without a single place. With vars [x, y], params [a, x] is refused.
  for (ExprId p : parameters)
    if (std::find(ring.begin(), ring.end(), p) != ring.end())
      raise(PyExc_ValueError, "a symbol cannot be both a ring variable and a coefficient-field parameter");
  const std::vector<ExprId> exprs = expr_list_arg_in(pool_object, polys, "polys");
  // Parsed before the conversion loop, so a misspelled order fails without converting the
  // polynomials first.
  const ideal::MonomialOrder parsed = order_arg(order);
  std::vector<ideal::ParametricGbPoly> gens;
  // The generators share one ring list and one parameter list, which gives them the same slot
  // layout.
  for (ExprId e : exprs) gens.push_back(split_poly(pool_object, e, ring, parameters));
  auto basis = ideal::ParametricGroebnerBasis::compute(std::move(gens), parsed);
  if (!basis) raise_param_failure(basis.error());
  return wrap_param_basis(std::move(*basis), pool_object, std::move(ring), std::move(parameters));
}

}  // namespace quorvane::py
