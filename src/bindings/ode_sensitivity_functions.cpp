// `sensitivity_system`, `adjoint_system` and the class `SensitivitySystem`.
#include <fmt/format.h>

#include <memory>

#include "bindings/areas.hpp"
#include "bindings/convert.hpp"
#include "bindings/exceptions.hpp"
#include "bindings/expr_objects.hpp"
#include "bindings/methods.hpp"
#include "bindings/ode_objects.hpp"
#include "ode_systems/sensitivity.hpp"

namespace quorvane::py {

namespace {

// Builds forward sensitivity and adjoint systems from a Python ODE object. The forward result is
// wrapped in its own Python type, which owns the C++ record and a reference to the pool, because
// the expression ids in the record have meaning only inside that pool. The adjoint result needs no
// wrapper and is returned as an ordinary ODE. In both calls the expression list is read against
// the ODE's own pool, and an error value becomes a Python exception before any result object is
// made.
struct SensitivityObject {
  PyObject_HEAD
  SensitivitySystem* system;  // owned
  PyObject* pool;             // strong reference
};

SensitivityObject* as_sens(PyObject* o) { return reinterpret_cast<SensitivityObject*>(o); }

PyObject* sensitivity_type();

// Both releases accept null, so an object whose fields were never filled can also be destroyed.
// The type reference is dropped last because tp_free is looked up through it.
void sensitivity_dealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  delete as_sens(self)->system;
  Py_XDECREF(as_sens(self)->pool);
  reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free))(self);
  Py_DECREF(type);
}

// new_ode_object takes the system by value, so each read copies it. The returned ODE is bound to
// the pool itself and stays usable after this object is gone.
PyObject* get_extended(PyObject* self, void*) {
  return slot([&] { return new_ode_object(as_sens(self)->pool, as_sens(self)->system->extended_ode).release(); });
}
PyObject* get_original_dim(PyObject* self, void*) {
  return slot([&] { return from_u64(as_sens(self)->system->original_dim).release(); });
}
PyObject* get_n_params(PyObject* self, void*) {
  return slot([&] { return from_u64(as_sens(self)->system->n_params).release(); });
}

// dim is the size of the input system, not of the extended one.
PyObject* sensitivity_repr(PyObject* self) {
  return slot([&] {
    const SensitivitySystem& s = *as_sens(self)->system;
    return str(fmt::format("SensitivitySystem(dim={}, n_params={})", s.original_dim, s.n_params)).release();
  });
}

PyGetSetDef kGetters[] = {
    {"extended_ode", get_extended, nullptr, "The system extended by the sensitivity states (a new ODE per read).",
     nullptr},
    {"original_dim", get_original_dim, nullptr, "Number of state variables of the input system.", nullptr},
    {"n_params", get_n_params, nullptr, "Number of parameters.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Python code cannot create instances, so the getters and the repr can rely on system being set.
PyType_Slot kSlots[] = {
    {Py_tp_doc, const_cast<char*>("Forward sensitivity system built by sensitivity_system(ode, params).")},
    {Py_tp_new, reinterpret_cast<void*>(refuse_construction)},
    {Py_tp_dealloc, reinterpret_cast<void*>(sensitivity_dealloc)},
    {Py_tp_repr, reinterpret_cast<void*>(sensitivity_repr)},
    {Py_tp_getset, kGetters},
    {0, nullptr},
};
PyType_Spec kSpec = {"quorvane.SensitivitySystem", sizeof(SensitivityObject), 0, Py_TPFLAGS_DEFAULT, kSlots};

PyObject* sensitivity_type() {
  static PyObject* type = nullptr;
  return create_type_once(type, kSpec);
}

PyObject* sensitivity_system_py(const CallArgs& a) {
  OdeArg o = ode_arg(a[0], "ode");
  const std::vector<ExprId> params = expr_list_arg_in(o.pool_object, a[1], "params");
  auto r = sensitivity_system(o.ode, params, kernel_pool(o.pool_object));
  if (!r) raise_coded(r.error().coded());
  PyObject* type = sensitivity_type();
  if (!type) throw_error_set();
  // The record is put on the heap first, so a failed object allocation cannot leak it. From the
  // allocation on, nothing throws until both fields are set.
  auto owned = std::make_unique<SensitivitySystem>(std::move(*r));
  Ref obj = Ref::check(PyType_GenericAlloc(reinterpret_cast<PyTypeObject*>(type), 0));
  as_sens(obj.get())->system = owned.release();
  // o.pool_object is a plain pointer that carries no reference of its own. The new object needs
  // one, because sensitivity_dealloc gives one back; without this line the pool could be freed
  // while still in use.
  Py_INCREF(o.pool_object);
  as_sens(obj.get())->pool = o.pool_object;
  return obj.release();
}

PyObject* adjoint_system_py(const CallArgs& a) {
  OdeArg o = ode_arg(a[0], "ode");
  const std::vector<ExprId> grad = expr_list_arg_in(o.pool_object, a[1], "objective_grad");
  // Kept non-const so that the system can be moved out of the result below. Only its ode member
  // goes back to Python.
  auto r = adjoint_system(o.ode, grad, kernel_pool(o.pool_object));
  if (!r) raise_coded(r.error().coded());
  return new_ode_object(o.pool_object, std::move(r->ode)).release();
}

constexpr FunctionBinding kFunctions[] = {
    bind<"sensitivity_system", sensitivity_system_py>(
        "`quorvane.sensitivity_system(ode, params)` \u2014 build the forward sensitivity ODE."),
    bind<"adjoint_system", adjoint_system_py>("`quorvane.adjoint_system(ode, objective_grad)` \u2014 build the adjoint ODE."),
};

constexpr ClassBinding kClasses[] = {
    {"SensitivitySystem", sensitivity_type},
};

}  // namespace

// The one function here with external linkage; it exposes the two tables, which have static
// storage.
AreaBindings ode_sensitivity_area() { return {kFunctions, kClasses}; }

}  // namespace quorvane::py
