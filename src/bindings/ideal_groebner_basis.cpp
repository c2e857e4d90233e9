// The Python `GroebnerBasis` class: a computed basis with its order and the
// variable context naming its slots; constructed by compute, compute_f5 and
// compute_raw.
#include "bindings/exceptions.hpp"
#include "bindings/expr_objects.hpp"
#include "bindings/ideal_objects.hpp"
#include "bindings/methods.hpp"
#include "ideal/buchberger.hpp"
#include "ideal/f5.hpp"
#include "ideal/fglm.hpp"
#include "ideal/ideal_ops.hpp"
#include "ideal/reduction.hpp"

namespace quorvane::py {

namespace {

// Computes Gröbner bases from Python input and wraps them as objects that behave like sequences of
// GbPoly. compute and compute_f5 share compute_with, which turns expressions into exponent-slot
// polynomials and runs an engine on them; compute_raw starts from finished GbPoly values. The
// basis is stored with its pool and variable ids, and the polynomials it hands out carry the same
// context. reduce and contains first bring their argument into the slots of the basis through
// checked_arg. Kernel results pass through value_or_raise before they are wrapped.
const GroebnerBasisValue& self_value(PyObject* self) { return value_of<GroebnerBasisValue>(self); }

using Engine = std::expected<ideal::GroebnerBasis, ideal::GbFailure> (*)(std::vector<ideal::GbPoly>,
                                                                         ideal::MonomialOrder);

// Chooses the route by order. Lex goes through FGLM, which converts a basis from another order and
// is usually much cheaper than a direct lex run when the ideal is zero-dimensional; Buchberger is
// passed along as the engine it can call. Other orders run Buchberger directly. The signature
// matches Engine, so compute_with can take this function as an argument.
std::expected<ideal::GroebnerBasis, ideal::GbFailure> default_engine(std::vector<ideal::GbPoly> polys,
                                                                     ideal::MonomialOrder order) {
  if (order == ideal::MonomialOrder::Lex) return ideal::groebner_lex_via_fglm(std::move(polys), ideal::buchberger);
  return ideal::from_buchberger(std::move(polys), order);
}

// Reads polys and vars (both non-empty, else ValueError with `empty_message`), runs the engine.
PyObject* compute_with(const CallArgs& a, Engine engine, std::string_view empty_message) {
  // Must come first, since the pool is taken from element 0 just below.
  if (sequence_length(a[0], "polys") == 0 || sequence_length(a[1], "vars") == 0)
    raise(PyExc_ValueError, std::string(empty_message));
  Ref first = Ref::check(PySequence_GetItem(a[0], 0));
  // The first polynomial decides the pool. The remaining polynomials and the variables are then
  // read against it, because expression ids from different pools cannot be compared.
  PyObject* pool_object = as_expr(expr_arg(first.get(), "polys"))->pool;
  const std::vector<ExprId> exprs = expr_list_arg_in(pool_object, a[0], "polys");
  std::vector<ExprId> vars = expr_list_arg_in(pool_object, a[1], "vars");
  const ideal::MonomialOrder order = order_arg(a.optional(2));
  std::vector<ideal::GbPoly> polys = convert_all(pool_object, exprs, vars);
  // The engine consumes the polynomials, while vars is kept back to name the slots of the result.
  ideal::GroebnerBasis basis = value_or_raise(engine(std::move(polys), order));
  return wrap_basis(std::move(basis), pool_object, std::move(vars)).release();
}

PyObject* compute(PyObject*, const CallArgs& a) {
  // Only a non-empty params list leads to the parametric class. None and an empty list both fall
  // through to the ordinary computation, so the return type depends on this argument.
  if (PyObject* params = a.optional(3); params && sequence_length(params, "params") > 0)
    return build_parametric_basis(a[0], a[1], params, a.optional(2)).release();
  return compute_with(a, default_engine, "GroebnerBasis.compute requires at least one polynomial and one variable");
}

PyObject* compute_f5(PyObject*, const CallArgs& a) {
  // F5 receives the requested order as it is, so lex does not take the FGLM route here.
  return compute_with(a, ideal::from_f5, "GroebnerBasis.compute_f5 requires at least one polynomial and one variable");
}

PyObject* compute_raw(PyObject*, const CallArgs& a) {
  const size_t n = sequence_length(a[0], "gb_polys");
  if (n == 0) raise(PyExc_ValueError, "GroebnerBasis.compute_raw requires at least one GbPoly");
  std::vector<ideal::GbPoly> polys;
  PyObject* pool_object = nullptr;
  std::vector<ExprId> vars;
  for (size_t i = 0; i < n; ++i) {
    Ref item = Ref::check(PySequence_GetItem(a[0], Py_ssize_t(i)));
    if (!has_type(item.get(), gbpoly_type()))
      argument_error("gb_polys", "'" + type_name(item.get()) + "' object cannot be converted to 'GbPoly'");
    // v refers into item, whose reference ends with this round of the loop, so the variables and
    // the polynomial are copied out.
    const GbPolyValue& v = value_of<GbPolyValue>(item.get());
    // The first value supplies the context and the slot count. Later ones are compared by slot
    // count alone: if the first is over [x, y] and the second over [u, v], they are combined slot
    // by slot and the result is named x, y.
    if (i == 0) {
      pool_object = pool_of<GbPolyValue>(item.get());
      vars = v.vars;
    } else if (v.poly.n_vars != polys.front().n_vars) {
      raise(PyExc_ValueError, "GroebnerBasis.compute_raw: every GbPoly must have the same number of exponent slots");
    }
    polys.push_back(v.poly);
  }
  const ideal::MonomialOrder order = order_arg(a.optional(1));
  ideal::GroebnerBasis basis = value_or_raise(default_engine(std::move(polys), order));
  return wrap_basis(std::move(basis), pool_object, std::move(vars)).release();
}

// The argument of reduce and contains as a polynomial in this basis's slots.
ideal::GbPoly gbpoly_arg(PyObject* self, PyObject* p) {
  // A GbPoly is taken as it stands, without a look at its variables; its slots are assumed to mean
  // the same as those of the basis. An expression carries no slots and has to be converted below.
  if (has_type(p, gbpoly_type())) return value_of<GbPolyValue>(p).poly;
  if (PyObject* e = expr_like(p)) {
    p = e;
    PyObject* pool_object = pool_of<GroebnerBasisValue>(self);
    // Without a pool the basis has no names to match an expression against, so only a GbPoly can
    // be accepted.
    if (!pool_object)
      raise(PyExc_ValueError,
            "GroebnerBasis has no variable context; use GroebnerBasis.compute() to build one that accepts Expr, or "
            "pass a GbPoly from expr_to_gbpoly()");
    require_same_pool(pool_object, as_expr(p)->pool);
    // Converting over the basis's own variable list, in its order, puts each exponent in the slot
    // the generators use.
    return convert_one(pool_object, expr_id_of(p), self_value(self).vars);
  }
  raise(PyExc_TypeError, "expected a GbPoly or an Expr");
}

ideal::GbPoly checked_arg(PyObject* self, PyObject* p) {
  ideal::GbPoly g = gbpoly_arg(self, p);
  const auto& polys = self_value(self).basis.polys;
  // An empty basis has no generator to compare with, so the count is checked only when there is
  // one. A polynomial with three slots is refused by a basis with two.
  if (!polys.empty() && g.n_vars != polys.front().n_vars)
    raise(PyExc_ValueError, "the polynomial has " + std::to_string(g.n_vars) + " exponent slots but the basis has " +
                                std::to_string(polys.front().n_vars));
  return g;
}

PyObject* reduce(PyObject* self, const CallArgs& a) {
  ideal::GbPoly r = value_or_raise(ideal::basis_reduce(self_value(self).basis, checked_arg(self, a[0])));
  // The remainder gets the context of the basis, even if the argument was a GbPoly with other
  // names or none.
  return wrap_gbpoly(std::move(r), pool_of<GroebnerBasisValue>(self), self_value(self).vars).release();
}

PyObject* contains(PyObject* self, const CallArgs& a) {
  // A computation that fails raises, so False means that the membership test finished and said no.
  return boolean(value_or_raise(ideal::basis_contains(self_value(self).basis, checked_arg(self, a[0])))).release();
}

PyObject* eliminate(PyObject* self, const CallArgs& a) {
  PyObject* pool_object = pool_of<GroebnerBasisValue>(self);
  if (!pool_object)
    raise(PyExc_ValueError,
          "GroebnerBasis has no variable context; use GroebnerBasis.compute() to build one that can eliminate");
  const GroebnerBasisValue& v = self_value(self);
  const std::vector<ExprId> drop = expr_list_arg_in(pool_object, a[0], "vars");
  std::vector<size_t> slots;
  for (ExprId id : drop) {
    // Turns each variable into its slot position. For a basis over [x, y, z], asking to eliminate
    // [z, x] gives slots [2, 0]. Comparing ids works because the list was read in the basis's own
    // pool.
    const auto it = std::find(v.vars.begin(), v.vars.end(), id);
    if (it == v.vars.end())
      raise(PyExc_ValueError,
            "eliminate() was given a variable this basis is not written over; see GroebnerBasis.variables()");
    slots.push_back(size_t(it - v.vars.begin()));
  }
  ideal::GroebnerBasis out = value_or_raise(ideal::basis_eliminate(v.basis, slots));
  // The result is wrapped with the full variable list, so variables() on it still shows the
  // eliminated ones.
  return wrap_basis(std::move(out), pool_object, v.vars).release();
}

PyObject* to_exprs(PyObject* self, const CallArgs& a) {
  const GroebnerBasisValue& v = self_value(self);
  // The names are settled once, before the loop, so all generators are written with the same
  // variables and land in the same pool.
  SlotNames names = resolve_slot_vars(pool_of<GroebnerBasisValue>(self), v.vars, a.optional(0), "GroebnerBasis");
  ExprPool& pool = kernel_pool(names.pool_object);
  std::vector<ExprId> ids;
  for (const ideal::GbPoly& p : v.basis.polys) {
    auto e = ideal::gbpoly_to_expr(p, names.ids, pool);
    if (!e)
      raise(PyExc_ValueError, "basis is over more variables than the " + std::to_string(names.ids.size()) +
                                  " named; pass the full vars list it was built with");
    ids.push_back(*e);
  }
  return exprs_to_pylist(names.pool_object, ids).release();
}

PyObject* variables(PyObject* self) {
  PyObject* pool = pool_of<GroebnerBasisValue>(self);
  // A basis computed by compute_raw from values without a context has no pool, and an empty list
  // stands for that.
  if (!pool) return PyList_New(0);
  return exprs_to_pylist(pool, self_value(self).vars).release();
}

// Wraps one generator together with the context of the basis. The index is not checked here:
// basis_item has it checked by index_in, and generator_list stays within the size.
Ref generator(PyObject* self, size_t i) {
  const GroebnerBasisValue& v = self_value(self);
  return wrap_gbpoly(v.basis.polys[i], pool_of<GroebnerBasisValue>(self), v.vars);
}

Ref generator_list(PyObject* self) {
  const size_t n = self_value(self).basis.polys.size();
  Ref list = Ref::check(PyList_New(Py_ssize_t(n)));
  // PyList_SetItem takes ownership of each new object, hence the release().
  for (size_t i = 0; i < n; ++i) PyList_SetItem(list.get(), Py_ssize_t(i), generator(self, i).release());
  return list;
}

PyObject* polynomials(PyObject* self) { return generator_list(self).release(); }

PyObject* get_order(PyObject* self, void*) {
  return slot([&] { return str(ideal::order_name(self_value(self).basis.order)).release(); });
}

// Returns a plain count and not an object, so it goes without the slot wrapper that the other
// handlers use.
Py_ssize_t basis_len(PyObject* self) { return Py_ssize_t(self_value(self).basis.polys.size()); }

PyObject* basis_item(PyObject* self, PyObject* key) {
  return slot([&] {
    // The subscript slot passes on whatever object stood in the brackets, so it is turned into a
    // position within the basis before a generator is read.
    const size_t i = index_in(key, self_value(self).basis.polys.size(), "GroebnerBasis index out of range");
    return generator(self, i).release();
  });
}

PyObject* basis_iter(PyObject* self) {
  // Iteration runs over a list built at this moment. The iterator holds its own reference to that
  // list, so the temporary Ref may end here.
  return slot([&] { return Ref::check(PyObject_GetIter(generator_list(self).get())).release(); });
}

PyObject* basis_repr(PyObject* self) {
  return slot([&] {
    return str("GroebnerBasis(n_generators=" + std::to_string(self_value(self).basis.polys.size()) + ")").release();
  });
}

// The three compute functions are static and ignore their first parameter. As the constructor is
// refused, they are how Python code starts a basis from polynomials.
PyMethodDef kMethods[] = {
    method<"compute(polys, vars, order=None, params=None)\n--\n\nReduced Gröbner basis of the polynomials over vars "
           "(lex by default, through FGLM for zero-dimensional ideals; \"grlex\" and \"grevlex\" by Buchberger). "
           "With a non-empty params list the parameters go into the coefficient field and a "
           "ParametricGroebnerBasis is returned.",
           compute>(METH_STATIC),
    method<"compute_f5(polys, vars, order=None)\n--\n\nFaugère's F5 (signature-based reduction).", compute_f5>(
        METH_STATIC),
    method<"compute_raw(gb_polys, order=None)\n--\n\nReduced Gröbner basis of GbPoly values; the first one's "
           "variable context is kept.",
           compute_raw>(METH_STATIC),
    method<"reduce($self, p)\n--\n\nNormal form of p modulo the basis.", reduce>(),
    method<"contains($self, p)\n--\n\nIdeal membership: the normal form of p is zero.", contains>(),
    method<"eliminate($self, vars)\n--\n\nBasis of the elimination ideal: the ideal's polynomials free of vars, "
           "computed under an elimination order whatever order this basis was computed in.",
           eliminate>(),
    method<"to_exprs($self, vars=None)\n--\n\nThe generators as expressions.", to_exprs>(),
    noargs_method<"variables($self)\n--\n\nThe variables naming the exponent slots.", variables>(),
    noargs_method<"polynomials($self)\n--\n\nThe generators as GbPoly values, in basis order.", polynomials>(),
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef kGetters[] = {
    {"order", get_order, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// The length is entered for both the mapping and the sequence protocol. Subscripting exists only
// as a mapping slot, and CPython's fallback iteration needs a sequence item slot, so without the
// explicit iterator slot a for loop over a basis would fail.
PyType_Slot kSlots[] = {
    {Py_tp_doc, const_cast<char*>("A computed Gröbner basis for a polynomial ideal.\n\nA sequence of GbPoly "
                                  "generators: supports len(), integer indexing and iteration.")},
    {Py_tp_new, reinterpret_cast<void*>(refuse_construction)},
    {Py_tp_dealloc, reinterpret_cast<void*>(value_dealloc<GroebnerBasisValue>)},
    {Py_tp_repr, reinterpret_cast<void*>(basis_repr)},
    {Py_tp_iter, reinterpret_cast<void*>(basis_iter)},
    {Py_mp_length, reinterpret_cast<void*>(basis_len)},
    {Py_sq_length, reinterpret_cast<void*>(basis_len)},
    {Py_mp_subscript, reinterpret_cast<void*>(basis_item)},
    {Py_tp_methods, kMethods},
    {Py_tp_getset, kGetters},
    {0, nullptr},
};
// The size, the deallocator and self_value must agree on GroebnerBasisValue, since all three work
// on the same object layout.
PyType_Spec kSpec = {"quorvane.GroebnerBasis", sizeof(ValueObject<GroebnerBasisValue>), 0,
                     Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, kSlots};

}  // namespace

PyObject* groebner_basis_type() {
  static PyObject* type = nullptr;
  return create_type_once(type, kSpec);
}

}  // namespace quorvane::py
