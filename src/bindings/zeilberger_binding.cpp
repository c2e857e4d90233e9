// `zeilberger` and its certificate class: the recurrence of a definite
// hypergeometric sum, its checked certificate, and the three-valued verdict on
// the boundary terms over the summation range (re-decided by boundary_at).
#include <limits>

#include "bindings/areas.hpp"
#include "bindings/convert.hpp"
#include "bindings/derivation_log.hpp"
#include "bindings/exceptions.hpp"
#include "bindings/expr_objects.hpp"
#include "bindings/expr_text.hpp"
#include "bindings/methods.hpp"
#include "bindings/poly_objects.hpp"
#include "bindings/value_conversions.hpp"
#include "holonomic/boundary.hpp"
#include "holonomic/zeilberger.hpp"
#include "kernel/display.hpp"
#include "simplify/entry_points.hpp"

namespace quorvane::py {

namespace {

using holonomic::BoundaryVerdict;

// Everything a certificate object holds, filled once by zeilberger_py and read through const
// references afterwards. The ids mean something only together with the pool object stored beside
// the record, so readers pair record() with record_pool().
struct ZeilbergerRecord {
  holonomic::CertificateData cert;
  std::string derivation;
  BoundaryVerdict verdict;
  // The term, n and k are kept, though no getter returns them, because boundary_at_method needs
  // them to decide another range. k_lo and k_hi are the limits the stored verdict was decided for.
  ExprId k_lo{}, k_hi{}, boundary_term{}, term{}, n{}, k{};
  bool order_is_minimal = false;
};

// Declared ahead because zeilberger_py needs the type, while the spec it is built from refers to
// getters defined further down.
PyObject* certificate_type();

const ZeilbergerRecord& record(PyObject* self) { return value_of<ZeilbergerRecord>(self); }
PyObject* record_pool(PyObject* self) { return pool_of<ZeilbergerRecord>(self); }

// An Expr of the pool, or a Python int within the signed 64-bit range interned there.
ExprId expr_or_int(PyObject* pool_object, PyObject* o, std::string_view name) {
  // Expr-like objects are taken first, with the pool passed along; plain ints have no pool and are
  // interned in this one. PyLong_Check also accepts subclasses of int, so True reads as 1.
  if (expr_like(o)) return expr_arg_in(pool_object, o, name);
  if (PyLong_Check(o)) {
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(o, &overflow);
    // -1 is both a legal value and the error return, so it counts as a failure only when Python
    // has an error set: a limit of -1 passes and is interned. Overflow is reported through the
    // flag without setting an error.
    if (v == -1 && PyErr_Occurred()) throw_error_set();
    if (overflow == 0) return kernel_pool(pool_object).integer_i64(v);
  }
  raise(PyExc_TypeError, std::string(name) + " must be an quorvane Expr or an int, got " + type_name(o));
}

// Shared by the boundary_rhs getter and boundary_at, so both give None for the same verdicts: a
// right-hand side is reported just for Nonzero.
Ref verdict_rhs(PyObject* pool_object, const BoundaryVerdict& v) {
  if (v.kind != BoundaryVerdict::Kind::Nonzero) return Ref::borrow(Py_None);
  return new_expr(pool_object, v.rhs);
}

Ref string_list(const std::vector<std::string>& items) {
  Ref list = Ref::check(PyList_New(Py_ssize_t(items.size())));
  // PyList_SetItem takes over the reference it is given, hence the release(); keeping it in the
  // Ref as well would drop it twice.
  for (size_t i = 0; i < items.size(); ++i) PyList_SetItem(list.get(), Py_ssize_t(i), str(items[i]).release());
  return list;
}

// Checks the arguments, runs the search, then decides the boundary over the chosen range. The pool
// of `term` governs the whole call: n, k, the limits and the results all live in it.
PyObject* zeilberger_py(const CallArgs& a) {
  PyObject* term_obj = expr_arg(a[0], "term");
  PyObject* pool_object = as_expr(term_obj)->pool;
  const ExprId n = expr_arg_in(pool_object, a[1], "n");
  const ExprId k = expr_arg_in(pool_object, a[2], "k");
  PyObject* limits = a.optional(3);
  if (limits && !PyTuple_Check(limits))
    argument_error("limits", "'" + type_name(limits) + "' object cannot be converted to 'PyTuple'");
  if (limits && PyTuple_Size(limits) != 2)
    raise(PyExc_ValueError,
          "expected tuple of length 2, but got tuple of length " + std::to_string(PyTuple_Size(limits)));
  // An omitted max_order or max_degree leaves the default of ZeilbergerOpts in place.
  holonomic::ZeilbergerOpts opts;
  if (a[4]) opts.max_order = to_u64(a, 4);
  if (a[5]) opts.max_degree = to_u64(a, 5);
  const bool minimal = a[6] ? to_bool(a, 6) : false;
  ExprPool& pool = kernel_pool(pool_object);
  const ExprId term = expr_id_of(term_obj);
  // The depth guard comes before the search and simplify see the term. Limits are checked
  // separately below, since they may be deep expressions of their own.
  require_depth(pool, term);
  // Without `limits` the range is 0..n, with the caller's n expression itself as the upper end.
  ExprId k_lo = pool.integer_i32(0), k_hi = n;
  if (limits) {
    // PyTuple_GetItem lends its reference; the tuple keeps both items alive, and its length was
    // checked above.
    k_lo = expr_or_int(pool_object, PyTuple_GetItem(limits, 0), "limits[0]");
    k_hi = expr_or_int(pool_object, PyTuple_GetItem(limits, 1), "limits[1]");
    require_depth(pool, k_lo);
    require_depth(pool, k_hi);
  }
  auto core = holonomic::zeilberger(pool, term, n, k, opts, minimal);
  if (!core) raise_coded(core.error().coded());
  ZeilbergerRecord rec;
  rec.cert = {core->coeffs, core->order, core->certificate};
  rec.derivation = derivation_log_text(pool, core->derivation);
  // This product is the G of G(n, k+1) - G(n, k). Summed over k_lo..k_hi that difference
  // telescopes to G(n, k_hi+1) - G(n, k_lo). For the term binomial(n, k), F(n+1, k) - 2F(n, k) has
  // the certificate -k/(n-k+1), so G is -binomial(n, k-1), and over 0..n the difference is -1.
  rec.boundary_term = simplify(pool.mul({core->certificate, term}), pool).value;
  // Reads rec.cert, so the certificate must be in the record before this call.
  rec.verdict = holonomic::boundary_at(rec.cert, term, n, k, holonomic::SumRange{k_lo, k_hi}, pool);
  rec.k_lo = k_lo;
  rec.k_hi = k_hi;
  rec.term = term;
  rec.n = n;
  rec.k = k;
  rec.order_is_minimal = core->order_is_minimal;
  // The record is moved from here, so nothing may read it afterwards. Passing pool_object is what
  // lets record_pool find the pool again.
  return new_value_object(certificate_type(), std::move(rec), pool_object).release();
}

// CPython expects a getter to return a reference its caller owns, so these getters release their
// Ref instead of letting it drop the object.
PyObject* get_order(PyObject* self, void*) { return slot([&] { return from_u64(record(self).cert.order).release(); }); }
PyObject* get_minimal(PyObject* self, void*) {
  return slot([&] { return boolean(record(self).order_is_minimal).release(); });
}
PyObject* get_coeffs(PyObject* self, void*) {
  return slot([&] { return exprs_to_pylist(record_pool(self), record(self).cert.coeffs).release(); });
}
PyObject* get_certificate(PyObject* self, void*) {
  return slot([&] { return new_expr(record_pool(self), record(self).cert.certificate).release(); });
}
// Returns the product simplified when the certificate was made; reading it does no new
// simplification.
PyObject* get_boundary_term(PyObject* self, void*) {
  return slot([&] { return new_expr(record_pool(self), record(self).boundary_term).release(); });
}
PyObject* get_limits(PyObject* self, void*) {
  return slot([&] {
    Ref lo = new_expr(record_pool(self), record(self).k_lo), hi = new_expr(record_pool(self), record(self).k_hi);
    // PyTuple_Pack takes references of its own, so lo and hi can drop theirs on return.
    return Ref::check(PyTuple_Pack(2, lo.get(), hi.get())).release();
  });
}
PyObject* get_boundary(PyObject* self, void*) {
  return slot([&] { return str(record(self).verdict.name()).release(); });
}
PyObject* get_boundary_rhs(PyObject* self, void*) {
  return slot([&] { return verdict_rhs(record_pool(self), record(self).verdict).release(); });
}
// Uses certificate_reason, while the "reason" key of boundary_at comes from boundary_at_reason;
// the two texts need not agree.
PyObject* get_boundary_reason(PyObject* self, void*) {
  return slot([&] { return str(record(self).verdict.certificate_reason()).release(); });
}
PyObject* get_implies(PyObject* self, void*) {
  return slot([&] { return boolean(record(self).verdict.implies_sum_recurrence()).release(); });
}
PyObject* get_holds_from(PyObject* self, void*) {
  return slot([&] { return PyLong_FromLongLong(record(self).verdict.holds_from); });
}
// The sentences are built on each read, with the range text made from the stored limits, so they
// describe the range the stored verdict belongs to.
PyObject* get_side_conditions(PyObject* self, void*) {
  return slot([&] {
    const ZeilbergerRecord& r = record(self);
    const std::string range = holonomic::range_text(kernel_pool(record_pool(self)), {r.k_lo, r.k_hi});
    return string_list(r.verdict.reason_sentence(range)).release();
  });
}
PyObject* get_derivation(PyObject* self, void*) { return slot([&] { return str(record(self).derivation).release(); }); }

// Decides the boundary again for another range without repeating the search. The result goes into
// a new dict; the record, and so the boundary getters, keep the verdict for the original limits.
PyObject* boundary_at_method(PyObject* self, const CallArgs& a) {
  PyObject* pool_object = record_pool(self);
  ExprPool& pool = kernel_pool(pool_object);
  const ExprId lo = expr_or_int(pool_object, a[0], "k_lo");
  const ExprId hi = expr_or_int(pool_object, a[1], "k_hi");
  require_depth(pool, lo);
  require_depth(pool, hi);
  const ZeilbergerRecord& r = record(self);
  const BoundaryVerdict v = holonomic::boundary_at(r.cert, r.term, r.n, r.k, holonomic::SumRange{lo, hi}, pool);
  Ref dict = Ref::check(PyDict_New());
  auto put = [&](const char* key, Ref value) {
    // PyDict_SetItemString adds its own reference, unlike PyList_SetItem, so `value` may drop its
    // own when put returns.
    if (PyDict_SetItemString(dict.get(), key, value.get()) < 0) throw_error_set();
  };
  put("boundary", str(v.name()));
  put("rhs", verdict_rhs(pool_object, v));
  put("reason", str(v.boundary_at_reason()));
  put("holds_from", Ref::check(PyLong_FromLongLong(v.holds_from)));
  put("side_conditions", string_list(v.reason_sentence(holonomic::range_text(pool, {lo, hi}))));
  return dict.release();
}

PyObject* certificate_repr(PyObject* self) {
  return slot([&] {
    const ZeilbergerRecord& r = record(self);
    const ExprPool& pool = kernel_pool(record_pool(self));
    std::string coeffs;
    for (size_t i = 0; i < r.cert.coeffs.size(); ++i) {
      if (i) coeffs += ", ";
      coeffs += plain_text(pool, r.cert.coeffs[i]);
    }
    // A minimal order of 1 prints as "order=1 [minimal]", any other as "order=1".
    return str("ZeilbergerCertificate(order=" + std::to_string(r.cert.order) +
               (r.order_is_minimal ? " [minimal]" : "") + ", boundary=" + r.verdict.name() + ", coeffs=[" + coeffs +
               "], certificate=" + plain_text(pool, r.cert.certificate) + ")")
        .release();
  });
}

// The type keeps pointers into this table, so it needs static storage; the null entry marks its
// end.
PyMethodDef kMethods[] = {
    method<"boundary_at($self, k_lo, k_hi)\n--\n\nThe boundary verdict of this certificate over the range "
           "k_lo..k_hi, as a dict with the keys boundary, rhs, reason and side_conditions.",
           boundary_at_method>(),
    {nullptr, nullptr, 0, nullptr},
};

// The null in the setter column makes each attribute read-only: assigning to it raises
// AttributeError.
PyGetSetDef kGetters[] = {
    {"order", get_order, nullptr, nullptr, nullptr},
    {"order_is_minimal", get_minimal, nullptr, nullptr, nullptr},
    {"coeffs", get_coeffs, nullptr, nullptr, nullptr},
    {"certificate", get_certificate, nullptr, nullptr, nullptr},
    {"boundary_term", get_boundary_term, nullptr, nullptr, nullptr},
    {"limits", get_limits, nullptr, nullptr, nullptr},
    {"boundary", get_boundary, nullptr, nullptr, nullptr},
    {"boundary_rhs", get_boundary_rhs, nullptr, nullptr, nullptr},
    {"boundary_reason", get_boundary_reason, nullptr, nullptr, nullptr},
    {"implies_sum_recurrence", get_implies, nullptr, nullptr, nullptr},
    {"holds_from", get_holds_from, nullptr, nullptr, nullptr},
    {"side_conditions", get_side_conditions, nullptr, nullptr, nullptr},
    {"derivation", get_derivation, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// tp_new refuses calls from Python, so a certificate always comes with a filled record. The
// deallocator must be instantiated for the same record type as the size in kSpec.
PyType_Slot kSlots[] = {
    {Py_tp_doc, const_cast<char*>("A recurrence sum_i a_i(n) F(n+i, k) = G(n, k+1) - G(n, k) with its checked "
                                  "certificate and the verdict on the boundary terms of the sum over k.")},
    {Py_tp_new, reinterpret_cast<void*>(refuse_construction)},
    {Py_tp_dealloc, reinterpret_cast<void*>(value_dealloc<ZeilbergerRecord>)},
    {Py_tp_repr, reinterpret_cast<void*>(certificate_repr)},
    {Py_tp_methods, kMethods},
    {Py_tp_getset, kGetters},
    {0, nullptr},
};
// Without Py_TPFLAGS_BASETYPE the class cannot be subclassed, and the immutable flag stops
// attributes being set on the type.
PyType_Spec kSpec = {"quorvane.ZeilbergerCertificate", sizeof(ValueObject<ZeilbergerRecord>), 0,
                     Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, kSlots};

// The static pointer caches the type, so zeilberger_py and the class table get the same one.
PyObject* certificate_type() {
  static PyObject* type = nullptr;
  return create_type_once(type, kSpec);
}

constexpr FunctionBinding kFunctions[] = {
    bind<"zeilberger", zeilberger_py>(
        "A recurrence in n for sum_k term(n, k) by creative telescoping, with a certificate re-checked in exact\n"
        "arithmetic and a three-valued verdict (vanishes / nonzero / unknown) on the boundary terms over\n"
        "``limits`` (default 0..n). Raises HolonomicError when no recurrence is found within the bounds."),
};

// Holds the function, not the type: the type exists only at run time, which a constexpr table
// cannot store.
constexpr ClassBinding kClasses[] = {
    {"ZeilbergerCertificate", certificate_type},
};

}  // namespace

AreaBindings zeilberger_area() { return {kFunctions, kClasses}; }

}  // namespace quorvane::py
