// `QRootOfUnitySpecialization`: a proved q-recurrence at q = ζ_d, its verdict,
// residues in Q(ζ_d) and the sentences that say what follows.
#include "bindings/areas.hpp"
#include "bindings/convert.hpp"
#include "bindings/exceptions.hpp"
#include "bindings/expr_objects.hpp"
#include "bindings/methods.hpp"
#include "bindings/poly_objects.hpp"
#include "bindings/q_root_of_unity.hpp"

namespace quorvane::py {

namespace {

namespace qh = qholonomic;
using Status = qh::QRootOfUnitySpecialization::Status;

// The C++ value inside each Python object. The symbol q is kept beside the specialisation because
// the residues are bare coefficient lists and need a variable to be written in; q is an id that
// has meaning only in the pool stored with the object.
struct SpecRecord {
  qh::QRootOfUnitySpecialization specialization;
  ExprId q{};
};

const SpecRecord& record(PyObject* self) { return value_of<SpecRecord>(self); }
PyObject* record_pool(PyObject* self) { return pool_of<SpecRecord>(self); }

// Writes a polynomial, stored with its lowest power first, as an expression in var. For example p
// = [2, 0, 3, 1] becomes 2 + 3*q^2 + q^3. The nodes are created in the given pool, which must be
// the one that var belongs to.
ExprId residue_expr(ExprPool& pool, ExprId var, const QPoly& p) {
  std::vector<ExprId> terms;
  for (size_t i = 0; i < p.size(); ++i) {
    if (p[i] == 0) continue;
    const ExprId c = pool.from_rational(p[i]);
    // The constant term is added as a bare number, so no var^0 factor appears.
    if (i == 0) {
      terms.push_back(c);
      continue;
    }
    // The first power is var itself, and a coefficient of 1 is left out of the product below, so
    // simple terms stay free of trivial nodes.
    const ExprId power = i == 1 ? var : pool.pow(var, pool.integer_i64(int64_t(i)));
    terms.push_back(p[i] == 1 ? power : pool.mul({c, power}));
  }
  // A zero or empty polynomial leaves no terms and becomes the integer 0. A single term is
  // returned as it is, not wrapped in a sum.
  if (terms.empty()) return pool.integer_i32(0);
  return terms.size() == 1 ? terms[0] : pool.add(std::move(terms));
}

// A missing index means 0. With count = 3 the accepted values are 0, 1 and 2; negative indices do
// not count from the end as in Python lists. With count = 0 even the default fails, with the range
// shown as 0..-1.
size_t index_arg(const CallArgs& a, size_t count) {
  const int64_t i = a[0] ? to_i64(a, 0) : 0;
  // The sign is tested first, because a negative value cast to unsigned would be meaningless in
  // the comparison.
  if (i < 0 || uint64_t(i) >= count)
    raise(PyExc_IndexError, "index " + std::to_string(i) + " is outside 0.." + std::to_string(int64_t(count) - 1));
  return size_t(i);
}

// The value that is neither of the two named ones falls through to "unknown", as would a status
// added later.
const char* status_name(Status s) {
  return s == Status::Specializes ? "specializes" : s == Status::Obstructed ? "obstructed" : "unknown";
}

// Each string's reference is handed over to the list, which steals it. If a conversion throws, the
// Ref frees the partly filled list.
Ref string_list(const std::vector<std::string>& items) {
  Ref list = Ref::check(PyList_New(Py_ssize_t(items.size())));
  for (size_t i = 0; i < items.size(); ++i) PyList_SetItem(list.get(), Py_ssize_t(i), str(items[i]).release());
  return list;
}

// Like the getters after it, this runs inside slot, because the interpreter calls it directly and
// a C++ exception must not escape into it.
PyObject* get_d(PyObject* self, void*) { return slot([&] { return from_u64(record(self).specialization.d).release(); }); }
PyObject* get_n(PyObject* self, void*) { return slot([&] { return from_i64(record(self).specialization.n).release(); }); }
PyObject* get_status(PyObject* self, void*) {
  return slot([&] { return str(status_name(record(self).specialization.status)).release(); });
}
PyObject* get_specializes(PyObject* self, void*) {
  return slot([&] { return boolean(record(self).specialization.status == Status::Specializes).release(); });
}
PyObject* get_reason(PyObject* self, void*) { return slot([&] { return str(record(self).specialization.reason).release(); }); }
PyObject* get_vacuous(PyObject* self, void*) {
  return slot([&] { return boolean(record(self).specialization.is_vacuous()).release(); });
}
PyObject* get_leading(PyObject* self, void*) {
  return slot([&] { return boolean(record(self).specialization.leading_coefficient_survives()).release(); });
}
PyObject* get_regular(PyObject* self, void*) {
  return slot([&] { return boolean(record(self).specialization.termwise_regular).release(); });
}
PyObject* get_shrinks(PyObject* self, void*) {
  return slot([&] { return boolean(record(self).specialization.support_shrinks()).release(); });
}
// None when no window is recorded, otherwise a tuple (lo, hi).
PyObject* get_window(PyObject* self, void*) {
  return slot([&] {
    const auto& w = record(self).specialization.window;
    if (!w) return Ref::borrow(Py_None).release();
    Ref lo = from_i64(w->first), hi = from_i64(w->second);
    // PyTuple_Pack takes its own references, so lo and hi still release theirs at the end of the
    // scope; this differs from PyList_SetItem.
    return Ref::check(PyTuple_Pack(2, lo.get(), hi.get())).release();
  });
}
// A new list is built on each access, so changes made to it in Python do not reach the record.
PyObject* get_support(PyObject* self, void*) {
  return slot([&] {
    const auto& e = record(self).specialization.effective_support;
    Ref list = Ref::check(PyList_New(Py_ssize_t(e.size())));
    for (size_t i = 0; i < e.size(); ++i) PyList_SetItem(list.get(), Py_ssize_t(i), from_i64(e[i]).release());
    return list.release();
  });
}
PyObject* get_side_conditions(PyObject* self, void*) {
  return slot([&] { return string_list(record(self).specialization.side_conditions()).release(); });
}

// Works for every status, unlike sum_value_method and coefficient_method. It guards itself with
// slot because its entry in kMethods is a plain function pointer.
PyObject* modulus_method(PyObject* self) {
  return slot([&] {
    const SpecRecord& r = record(self);
    return new_expr(record_pool(self), residue_expr(kernel_pool(record_pool(self)), r.q, r.specialization.modulus)).release();
  });
}
// The status is checked before the index, so a caller with an obstructed or unknown result gets a
// ValueError that names the status and not a puzzling IndexError.
PyObject* sum_value_method(PyObject* self, const CallArgs& a) {
  const SpecRecord& r = record(self);
  if (r.specialization.status != Status::Specializes)
    raise(PyExc_ValueError, std::string("the specialisation is ") + status_name(r.specialization.status) +
                                ", so there are no specialised sum values");
  const size_t i = index_arg(a, r.specialization.sum_values.size());
  return new_expr(record_pool(self), residue_expr(kernel_pool(record_pool(self)), r.q, r.specialization.sum_values[i])).release();
}
// Follows the same order as sum_value_method, but its index is bounded by the number of
// coefficients, which is a separate list.
PyObject* coefficient_method(PyObject* self, const CallArgs& a) {
  const SpecRecord& r = record(self);
  if (r.specialization.status != Status::Specializes)
    raise(PyExc_ValueError, std::string("the specialisation is ") + status_name(r.specialization.status) +
                                ", so there are no specialised coefficients");
  const size_t i = index_arg(a, r.specialization.coefficients.size());
  return new_expr(record_pool(self), residue_expr(kernel_pool(record_pool(self)), r.q, r.specialization.coefficients[i]))
      .release();
}
// Has no status check, so valuations can be read for an obstructed or unknown result too. None
// marks a missing valuation and is distinct from a valuation of 0.
PyObject* sum_valuation_method(PyObject* self, const CallArgs& a) {
  const SpecRecord& r = record(self);
  const size_t i = index_arg(a, r.specialization.sum_valuations.size());
  const auto& v = r.specialization.sum_valuations[i];
  return v ? from_i64(*v).release() : Ref::borrow(Py_None).release();
}

// Gives, for instance, QRootOfUnitySpecialization(d=3, n=5, status=specializes). The residues are
// left out, so printing creates no pool nodes.
PyObject* spec_repr(PyObject* self) {
  return slot([&] {
    const auto& s = record(self).specialization;
    return str("QRootOfUnitySpecialization(d=" + std::to_string(s.d) + ", n=" + std::to_string(s.n) +
               ", status=" + status_name(s.status) + ")")
        .release();
  });
}

PyMethodDef kMethods[] = {
    {"modulus", reinterpret_cast<PyCFunction>(+[](PyObject* self, PyObject*) { return modulus_method(self); }),
     METH_NOARGS, "modulus($self)\n--\n\nPhi_d as an expression in q."},
    method<"sum_value($self, i=0)\n--\n\nS_zeta(n + i) as a residue modulo Phi_d.", sum_value_method>(),
    method<"coefficient($self, i=0)\n--\n\na_i(zeta**n) as a residue modulo Phi_d.", coefficient_method>(),
    method<"sum_valuation($self, i=0)\n--\n\nThe Phi_d-adic valuation of S(n + i), or None for a zero sum.",
           sum_valuation_method>(),
    {nullptr, nullptr, 0, nullptr},
};

// The null setters make these attributes read-only from Python.
PyGetSetDef kGetters[] = {
    {"d", get_d, nullptr, nullptr, nullptr},
    {"n", get_n, nullptr, nullptr, nullptr},
    {"status", get_status, nullptr, nullptr, nullptr},
    {"specializes", get_specializes, nullptr, nullptr, nullptr},
    {"reason", get_reason, nullptr, nullptr, nullptr},
    {"is_vacuous", get_vacuous, nullptr, nullptr, nullptr},
    {"leading_coefficient_survives", get_leading, nullptr, nullptr, nullptr},
    {"is_termwise_regular", get_regular, nullptr, nullptr, nullptr},
    {"support_shrinks", get_shrinks, nullptr, nullptr, nullptr},
    {"window", get_window, nullptr, nullptr, nullptr},
    {"effective_support", get_support, nullptr, nullptr, nullptr},
    {"side_conditions", get_side_conditions, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Python code cannot construct the class, so instances come from new_root_of_unity_specialization.
// The deallocator must be instantiated for the same record type as the size in kSpec.
PyType_Slot kSlots[] = {
    {Py_tp_doc, const_cast<char*>("A proved q-recurrence specialised at a primitive d-th root of unity: "
                                  "specializes, obstructed or unknown, with exact residues in Q(zeta_d).")},
    {Py_tp_new, reinterpret_cast<void*>(refuse_construction)},
    {Py_tp_dealloc, reinterpret_cast<void*>(value_dealloc<SpecRecord>)},
    {Py_tp_repr, reinterpret_cast<void*>(spec_repr)},
    {Py_tp_methods, kMethods},
    {Py_tp_getset, kGetters},
    {0, nullptr},
};
PyType_Spec kSpec = {"quorvane.QRootOfUnitySpecialization", sizeof(ValueObject<SpecRecord>), 0,
                     Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, kSlots};

constexpr ClassBinding kClasses[] = {
    {"QRootOfUnitySpecialization", root_of_unity_specialization_type},
};

}  // namespace

// Has external linkage, unlike the helpers above, so that other bindings can reach the type; the
// static keeps it between calls.
PyObject* root_of_unity_specialization_type() {
  static PyObject* type = nullptr;
  return create_type_once(type, kSpec);
}

// The q passed in must belong to the pool of pool_object, since later method calls build
// expressions from both. The specialisation is moved into the record.
PyObject* new_root_of_unity_specialization(PyObject* pool_object, qholonomic::QRootOfUnitySpecialization s, ExprId q) {
  return new_value_object(root_of_unity_specialization_type(), SpecRecord{std::move(s), q}, pool_object).release();
}

// The function list is empty: the class is reached through results of other calls.
AreaBindings q_root_of_unity_area() { return {{}, kClasses}; }

}  // namespace quorvane::py
