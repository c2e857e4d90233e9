#pragma once
// The Python EgraphConfig class.
#include <string_view>

#include "bindings/py.hpp"
#include "simplify/egraph_program.hpp"

namespace quorvane::py {

PyObject* egraph_config_type();  // borrowed; created on first call
// The record of an EgraphConfig argument; anything else is the argument error naming it.
const EgraphConfig& egraph_config_arg(PyObject* o, std::string_view name);

}  // namespace quorvane::py
