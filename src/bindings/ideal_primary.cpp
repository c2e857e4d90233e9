// `radical`, `primary_decomposition` and the `PrimaryComponent` class. Both
// functions compute in lex and let the core refuse what it cannot certify.
#include <algorithm>

#include "bindings/exceptions.hpp"
#include "bindings/expr_objects.hpp"
#include "bindings/expr_text.hpp"
#include "bindings/ideal_objects.hpp"
#include "bindings/methods.hpp"
#include "poly/multipoly.hpp"

namespace quorvane::py {

namespace {

const PrimaryComponentValue& self_value(PyObject* self) { return value_of<PrimaryComponentValue>(self); }

// The component is reached through a const reference, so its basis is not moved out and a second
// call finds the same one.
PyObject* primary(PyObject* self) {
  const PrimaryComponentValue& v = self_value(self);
  return wrap_basis(v.component.primary, pool_of<PrimaryComponentValue>(self), v.vars).release();
}

PyObject* associated_prime(PyObject* self) {
  const PrimaryComponentValue& v = self_value(self);
  return wrap_basis(v.component.associated_prime, pool_of<PrimaryComponentValue>(self), v.vars).release();
}

PyObject* component_repr(PyObject* self) {
  return slot([&] {
    const auto& c = self_value(self).component;
    return str("PrimaryComponent(primary_generators=" + std::to_string(c.primary.polys.size()) +
               ", associated_generators=" + std::to_string(c.associated_prime.polys.size()) + ")")
        .release();
  });
}

PyMethodDef kMethods[] = {
    noargs_method<"primary($self)\n--\n\nGröbner basis of the primary component.", primary>(),
    noargs_method<"associated_prime($self)\n--\n\nGröbner basis of the associated prime (√Q).", associated_prime>(),
    {nullptr, nullptr, 0, nullptr},
};

// Python code gets refuse_construction in place of a constructor; instances are made in
// primary_decomposition_fn by new_value_object. The deallocator must name the same value type
// whose object size kSpec gives.
PyType_Slot kSlots[] = {
    {Py_tp_doc, const_cast<char*>("One component of a primary decomposition: the primary ideal and its prime.")},
    {Py_tp_new, reinterpret_cast<void*>(refuse_construction)},
    {Py_tp_dealloc, reinterpret_cast<void*>(value_dealloc<PrimaryComponentValue>)},
    {Py_tp_repr, reinterpret_cast<void*>(component_repr)},
    {Py_tp_methods, kMethods},
    {0, nullptr},
};
// Without Py_TPFLAGS_BASETYPE Python refuses subclasses, and the immutable flag stops attributes
// being set on the type.
PyType_Spec kSpec = {"quorvane.PrimaryComponent", sizeof(ValueObject<PrimaryComponentValue>), 0,
                     Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, kSlots};

struct Inputs {
  PyObject* pool_object;
  std::vector<ExprId> exprs;
};

// The first polynomial decides the pool, and the whole sequence, that first item included, is then
// read against it. The sequence must not be empty, so both callers test its length before they
// call.
Inputs read_polys(PyObject* polys) {
  Ref first = Ref::check(PySequence_GetItem(polys, 0));
  PyObject* pool_object = as_expr(expr_arg(first.get(), "polys"))->pool;
  return {pool_object, expr_list_arg_in(pool_object, polys, "polys")};
}

}  // namespace

PyObject* primary_component_type() {
  static PyObject* type = nullptr;
  return create_type_once(type, kSpec);
}

// Variables given by the caller keep the caller's order, which matters because lex ranks monomials
// by variable order. When they are omitted, the free symbols of all polynomials are used in ExprId
// order.
PyObject* radical_fn(const CallArgs& a) {
  if (sequence_length(a[0], "polys") == 0) raise(PyExc_ValueError, "radical requires at least one polynomial");
  Inputs in = read_polys(a[0]);
  const ExprPool& pool = kernel_pool(in.pool_object);
  std::vector<ExprId> vars;
  if (PyObject* given = a.optional(1)) {
    vars = expr_list_arg_in(in.pool_object, given, "vars");
    if (vars.empty()) raise(PyExc_ValueError, "radical requires at least one variable");
  } else {
    for (ExprId e : in.exprs) {
      require_depth(pool, e);
      for (ExprId s : sorted_free_symbols(pool, e)) vars.push_back(s);
    }
    // std::unique drops only neighbouring duplicates, so the sort has to come first. For x*y and
    // y*z the loop collects x, y, y, z in some order, and three variables remain.
    std::sort(vars.begin(), vars.end());
    vars.erase(std::unique(vars.begin(), vars.end()), vars.end());
    // Reached when every polynomial is a constant, as no symbol was collected.
    if (vars.empty()) raise(PyExc_ValueError, "radical: no free symbols found to use as variables");
  }
  std::vector<ideal::GbPoly> polys = convert_all(in.pool_object, in.exprs, vars);
  ideal::GroebnerBasis r = value_or_raise(ideal::radical(std::move(polys), ideal::MonomialOrder::Lex));
  // vars can be moved only here, after convert_all has read it.
  return wrap_basis(std::move(r), in.pool_object, std::move(vars)).release();
}

PyObject* primary_decomposition_fn(const CallArgs& a) {
  if (sequence_length(a[0], "polys") == 0 || sequence_length(a[1], "vars") == 0)
    raise(PyExc_ValueError, "primary_decomposition requires at least one polynomial and one variable");
  Inputs in = read_polys(a[0]);
  std::vector<ExprId> vars = expr_list_arg_in(in.pool_object, a[1], "vars");
  std::vector<ideal::GbPoly> polys = convert_all(in.pool_object, in.exprs, vars);
  auto parts = value_or_raise(ideal::primary_decomposition(std::move(polys), ideal::MonomialOrder::Lex));
  // The new list starts with empty slots. PyList_SetItem takes over the reference, hence the
  // release in the loop, and if a later component throws, Ref frees the partly filled list.
  Ref list = Ref::check(PyList_New(Py_ssize_t(parts.size())));
  for (size_t i = 0; i < parts.size(); ++i) {
    // Each component takes its basis pair by move but gets its own copy of vars, since the next
    // pass needs them again.
    Ref c = new_value_object(primary_component_type(), PrimaryComponentValue{std::move(parts[i]), vars},
                             in.pool_object);
    PyList_SetItem(list.get(), Py_ssize_t(i), c.release());
  }
  return list.release();
}

}  // namespace quorvane::py
