#pragma once
// The Python `Domain` class: six objects, made once with the class, standing
// for the kernel's symbol domains; and the conversion of every `domain` argument.
#include "bindings/py.hpp"
#include "kernel/expr.hpp"

namespace quorvane::py {

PyObject* domain_type();  // borrowed; created on first use

// None -> Real; a Domain -> its value; a str by exact name (anything unknown
// is Real); anything else TypeError "domain must be a str (e.g. 'real') or quorvane.Domain".
Domain parse_domain_arg(PyObject* o);

}  // namespace quorvane::py
