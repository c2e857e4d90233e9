#pragma once
// The ODE class of the binding layer: one immutable system record and a strong
// reference to the pool object its ids live in. Shared by the areas that take
// or return systems (hybrid systems, integrators, sensitivities).
#include <string_view>

#include "bindings/py.hpp"
#include "ode_systems/ode.hpp"

namespace quorvane::py {

PyObject* ode_type();
// A new ODE object owning a copy of `ode`, bound to `pool_object`.
Ref new_ode_object(PyObject* pool_object, Ode ode);
// The record and pool of an ODE argument, or the argument error for `name`.
struct OdeArg {
  const Ode& ode;
  PyObject* pool_object;
};
OdeArg ode_arg(PyObject* o, std::string_view name);

}  // namespace quorvane::py
