// The Python `RootInterval` class: an isolating interval of a real root with
// exact rational ends, as real-root isolation returns it.
#include <string>

#include "base/decimal_text.hpp"
#include "bindings/methods.hpp"
#include "bindings/poly_numbers.hpp"
#include "bindings/poly_objects.hpp"

namespace quorvane::py {

namespace {

const RootInterval& self_value(PyObject* self) { return value_of<RootInterval>(self); }

// The text is built from the ends converted to double, not from the exact rationals.
std::string text(const RootInterval& iv) {
  const double lo = iv.lo_f64(), hi = iv.hi_f64();
  // The doubles are compared, so an interval whose exact ends differ but convert to the same
  // double also prints as a single number; lo_exact and hi_exact still tell them apart.
  if (lo == hi) return "RootInterval(" + positional_shortest(lo) + ")";
  return "RootInterval(" + positional_shortest(lo) + ", " + positional_shortest(hi) + ")";
}

// PyFloat_FromDouble gives a new reference, or NULL with the error set, which is just what a
// getter has to return.
PyObject* get_lo(PyObject* self, void*) { return PyFloat_FromDouble(self_value(self).lo_f64()); }
PyObject* get_hi(PyObject* self, void*) { return PyFloat_FromDouble(self_value(self).hi_f64()); }
// An end of -3/2 gives ("-3", "2") and an end of 2 gives ("2", "1"); Python can rebuild the exact
// value from these, which the float getters cannot promise.
PyObject* lo_exact(PyObject* self) {
  return decimal_pair_to_pytuple(rational_to_decimal_strings(self_value(self).lo)).release();
}
PyObject* hi_exact(PyObject* self) {
  return decimal_pair_to_pytuple(rational_to_decimal_strings(self_value(self).hi)).release();
}
PyObject* ri_repr(PyObject* self) { return slot([&] { return str(text(self_value(self))).release(); }); }

PyMethodDef kMethods[] = {
    noargs_method<"lo_exact($self)\n--\n\nExact lower bound as ``(numerator_str, denominator_str)``.", lo_exact>(),
    noargs_method<"hi_exact($self)\n--\n\nExact upper bound as ``(numerator_str, denominator_str)``.", hi_exact>(),
    {nullptr, nullptr, 0, nullptr},
};

// Neither entry has a setter, so assigning to lo or hi raises AttributeError.
PyGetSetDef kGetters[] = {
    {"lo", get_lo, nullptr, const_cast<char*>("Lower bound as a float (may be slightly inexact)."), nullptr},
    {"hi", get_hi, nullptr, const_cast<char*>("Upper bound as a float (may be slightly inexact)."), nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// str and repr share one function, as there are no variable names to show differently.
PyType_Slot kSlots[] = {
    {Py_tp_new, reinterpret_cast<void*>(refuse_construction)},
    {Py_tp_dealloc, reinterpret_cast<void*>(value_dealloc<RootInterval>)},
    {Py_tp_str, reinterpret_cast<void*>(ri_repr)},
    {Py_tp_repr, reinterpret_cast<void*>(ri_repr)},
    {Py_tp_methods, kMethods},
    {Py_tp_getset, kGetters},
    {0, nullptr},
};
PyType_Spec kSpec = {"quorvane.RootInterval", sizeof(ValueObject<RootInterval>), 0,
                     Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, kSlots};

}  // namespace

// The type is created on the first call and kept in the static for later ones.
PyObject* root_interval_type() {
  static PyObject* type = nullptr;
  return create_type_once(type, kSpec);
}

}  // namespace quorvane::py
