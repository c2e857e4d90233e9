#pragma once
// The Python object of a specialisation of a q-recurrence at a root of unity.
#include "bindings/py.hpp"
#include "kernel/pool.hpp"
#include "qholonomic/specialize.hpp"

namespace quorvane::py {

PyObject* new_root_of_unity_specialization(PyObject* pool_object, qholonomic::QRootOfUnitySpecialization s, ExprId q);
PyObject* root_of_unity_specialization_type();

}  // namespace quorvane::py
