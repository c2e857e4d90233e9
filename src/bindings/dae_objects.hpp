#pragma once
// The DAE class of the binding layer: one immutable record and a strong
// reference to the pool object of its ids; shared by the reduction functions.
#include <string_view>

#include "bindings/py.hpp"
#include "ode_systems/dae.hpp"

namespace quorvane::py {

PyObject* dae_type();
Ref new_dae(PyObject* pool_object, Dae dae);
struct DaeArg {
  const Dae& dae;
  PyObject* pool_object;
};
// The record and pool of a DAE argument, or the argument error for `name`.
DaeArg dae_arg(PyObject* o, std::string_view name);

}  // namespace quorvane::py
