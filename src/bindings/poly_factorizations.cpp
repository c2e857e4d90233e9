// The factorisation results: over ℤ in one and in several variables (each
// keeping the factorised polynomial, so it can multiply itself back on demand),
// and modulo a prime. Python code cannot construct them.
#include "bindings/methods.hpp"
#include "bindings/poly_numbers.hpp"
#include "bindings/poly_objects.hpp"

namespace quorvane::py {

namespace {

// How the factorisation was established, rebuilt on every read.
Ref verification_dict(bool verified) {
  // Callers get a dict of their own, so changing it in Python does not affect the factorisation or
  // later reads.
  Ref d = Ref::check(PyDict_New());
  auto put = [&](const char* key, Ref value) {
    if (PyDict_SetItemString(d.get(), key, value.get()) < 0) throw_error_set();
  };
  // Only status depends on the check. The other three entries are fixed and appear in the same
  // form for an unverified result, so code that wants the outcome must read status.
  put("status", str(verified ? "exactly_verified" : "unverified"));
  put("evidence", str("factor_product"));
  put("method", str("in_kernel_exact_reconstruction"));
  put("lean_checked", boolean(false));
  return d;
}

// Turns pairs of factor and multiplicity into a Python list of 2-tuples in stored order: f with
// multiplicity 2 and g with 1 give [(f, 2), (g, 1)]. The caller supplies make, which converts one
// factor and must return a Ref, so the three result types can share this loop. The unit is not
// part of the list.
template <class Factors, class MakeFactor>
PyObject* factor_pylist(const Factors& factors, MakeFactor&& make) {
  Ref list = Ref::check(PyList_New(Py_ssize_t(factors.size())));
  for (size_t i = 0; i < factors.size(); ++i) {
    const auto& [factor, multiplicity] = factors[i];
    Ref f = make(factor);
    Ref m = Ref::check(PyLong_FromUnsignedLong(multiplicity));
    // PyTuple_Pack takes its own references, so f and m still release theirs at the end of the
    // pass. PyList_SetItem instead steals the tuple, even when it fails, which is why it gets
    // item.release().
    Ref item = Ref::check(PyTuple_Pack(2, f.get(), m.get()));
    if (PyList_SetItem(list.get(), Py_ssize_t(i), item.release()) < 0) throw_error_set();
  }
  return list.release();
}

// Shared by the two types over the integers, the ones that have a verification attribute.
constexpr const char* kVerificationDoc = "Exact in-kernel reconstruction evidence for this factorization.";

// ---------------------------------------------------------------- over ℤ, one variable

const UniFactorValue& uni(PyObject* self) { return value_of<UniFactorValue>(self); }

// Each factor is cloned into a new Python object, so the returned polynomials do not depend on
// this result staying alive.
PyObject* uni_factor_list(PyObject* self) {
  return factor_pylist(uni(self).factorization.factors, [](const UniPoly& f) { return new_unipoly(f.clone()); });
}
// The unit comes back as decimal text, not as a Python int: a unit of -1 reads as "-1".
PyObject* uni_unit(PyObject* self, void*) {
  return slot([&] { return str(uni(self).factorization.unit.get_str(10)).release(); });
}
// Nothing is cached: each read calls verify again on the stored polynomial, so the cost of the
// check is paid per access, not when the object is made.
PyObject* uni_verification(PyObject* self, void*) {
  return slot([&] { return verification_dict(uni(self).factorization.verify(uni(self).factorised)).release(); });
}

PyMethodDef kUniMethods[] = {
    noargs_method<"factor_list($self)\n--\n\n", uni_factor_list>(),
    {nullptr, nullptr, 0, nullptr},
};
PyGetSetDef kUniGetters[] = {
    {"unit", uni_unit, nullptr, nullptr, nullptr},
    {"verification", uni_verification, nullptr, const_cast<char*>(kVerificationDoc), nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};
// The record type given to value_dealloc must match the one in the spec's sizeof. A mismatch would
// compile, yet destroy the wrong type.
PyType_Slot kUniSlots[] = {
    {Py_tp_new, reinterpret_cast<void*>(refuse_construction)},
    {Py_tp_dealloc, reinterpret_cast<void*>(value_dealloc<UniFactorValue>)},
    {Py_tp_methods, kUniMethods},
    {Py_tp_getset, kUniGetters},
    {0, nullptr},
};
PyType_Spec kUniSpec = {"quorvane.UniPolyFactorization", sizeof(ValueObject<UniFactorValue>), 0,
                        Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, kUniSlots};

// ---------------------------------------------------------------- over ℤ, several variables

const MultiFactorValue& multi(PyObject* self) { return value_of<MultiFactorValue>(self); }

// Factors carry no pool: their text uses the generic names.
PyObject* multi_factor_list(PyObject* self) {
  return factor_pylist(multi(self).factorization.factors, [](const MultiPoly& f) { return new_multipoly(f, nullptr); });
}
PyObject* multi_unit(PyObject* self, void*) {
  return slot([&] { return str(multi(self).factorization.unit.get_str(10)).release(); });
}
// Same scheme as the one-variable getter: the polynomial kept beside the factors is checked
// against them on each read.
PyObject* multi_verification(PyObject* self, void*) {
  return slot(
      [&] { return verification_dict(multi(self).factorization.verify(multi(self).factorised)).release(); });
}

PyMethodDef kMultiMethods[] = {
    noargs_method<"factor_list($self)\n--\n\n", multi_factor_list>(),
    {nullptr, nullptr, 0, nullptr},
};
PyGetSetDef kMultiGetters[] = {
    {"unit", multi_unit, nullptr, nullptr, nullptr},
    {"verification", multi_verification, nullptr, const_cast<char*>(kVerificationDoc), nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};
PyType_Slot kMultiSlots[] = {
    {Py_tp_new, reinterpret_cast<void*>(refuse_construction)},
    {Py_tp_dealloc, reinterpret_cast<void*>(value_dealloc<MultiFactorValue>)},
    {Py_tp_methods, kMultiMethods},
    {Py_tp_getset, kMultiGetters},
    {0, nullptr},
};
PyType_Spec kMultiSpec = {"quorvane.MultiPolyFactorization", sizeof(ValueObject<MultiFactorValue>), 0,
                          Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, kMultiSlots};

// ---------------------------------------------------------------- modulo a prime

const UniPolyFactorModP& modp(PyObject* self) { return value_of<UniPolyFactorModP>(self); }

// Factors modulo a prime are bare coefficient vectors, so each becomes a list of Python ints in
// stored order, not a polynomial object. The result is a list of (coefficients, multiplicity)
// tuples.
PyObject* modp_factor_list(PyObject* self) {
  return factor_pylist(modp(self).factors, [](const std::vector<uint64_t>& cs) {
    Ref list = Ref::check(PyList_New(Py_ssize_t(cs.size())));
    for (size_t i = 0; i < cs.size(); ++i)
      if (PyList_SetItem(list.get(), Py_ssize_t(i), Ref::check(PyLong_FromUnsignedLongLong(cs[i])).release()) < 0) throw_error_set();
    return list;
  });
}
// Converted as unsigned, so a modulus of 2^63 or more does not turn negative in Python.
PyObject* modp_modulus(PyObject* self, void*) {
  return slot([&] { return Ref::check(PyLong_FromUnsignedLongLong(modp(self).modulus)).release(); });
}

PyMethodDef kModPMethods[] = {
    noargs_method<"factor_list($self)\n--\n\n", modp_factor_list>(),
    {nullptr, nullptr, 0, nullptr},
};
// There is no verification entry here, unlike the two types over the integers.
PyGetSetDef kModPGetters[] = {
    {"modulus", modp_modulus, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};
PyType_Slot kModPSlots[] = {
    {Py_tp_new, reinterpret_cast<void*>(refuse_construction)},
    {Py_tp_dealloc, reinterpret_cast<void*>(value_dealloc<UniPolyFactorModP>)},
    {Py_tp_methods, kModPMethods},
    {Py_tp_getset, kModPGetters},
    {0, nullptr},
};
// The record itself is the stored value; it has no companion structure holding the factorised
// polynomial.
PyType_Spec kModPSpec = {"quorvane.UniPolyFactorModP", sizeof(ValueObject<UniPolyFactorModP>), 0,
                         Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, kModPSlots};

}  // namespace

// This getter and the two below sit outside the unnamed namespace, so other binding sources can
// link to them. Each keeps its type in its own static pointer, which create_type_once receives
// along with the spec.
PyObject* unipoly_factorization_type() {
  static PyObject* type = nullptr;
  return create_type_once(type, kUniSpec);
}
PyObject* multipoly_factorization_type() {
  static PyObject* type = nullptr;
  return create_type_once(type, kMultiSpec);
}
PyObject* unipoly_factor_mod_p_type() {
  static PyObject* type = nullptr;
  return create_type_once(type, kModPSpec);
}

}  // namespace quorvane::py
