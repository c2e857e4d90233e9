// `q_zeilberger` and its certificate class: a q-recurrence for a sum of a
// q-hypergeometric term, its exactly verified certificate, the three-valued
// boundary verdict and exact sums in Q(q).
#include "bindings/areas.hpp"
#include "bindings/convert.hpp"
#include "bindings/derivation_log.hpp"
#include "bindings/exceptions.hpp"
#include "bindings/expr_objects.hpp"
#include "bindings/expr_text.hpp"
#include "bindings/methods.hpp"
#include "bindings/poly_objects.hpp"
#include "bindings/q_root_of_unity.hpp"
#include "bindings/value_conversions.hpp"
#include "kernel/display.hpp"
#include "qholonomic/certificate.hpp"

namespace quorvane::py {

namespace {

namespace qh = qholonomic;

// The certificate, the symbols it is written in and the derivation log as finished text. The
// symbols are kept because sums come back as fractions that need q to become expressions.
struct QZeilbergerRecord {
  qh::QZeilbergerCertificate cert;
  qh::QSymbols symbols;
  std::string derivation;
};

// Declared early because q_zeilberger_py creates instances before kSpec is defined.
PyObject* certificate_type();

const QZeilbergerRecord& record(PyObject* self) { return value_of<QZeilbergerRecord>(self); }
PyObject* record_pool(PyObject* self) { return pool_of<QZeilbergerRecord>(self); }

Ref string_list(const std::vector<std::string>& items) {
  Ref list = Ref::check(PyList_New(Py_ssize_t(items.size())));
  for (size_t i = 0; i < items.size(); ++i) PyList_SetItem(list.get(), Py_ssize_t(i), str(items[i]).release());
  return list;
}

// Never returns, which lets the catch blocks below end with it and need no return value.
[[noreturn]] void raise_q(const qh::QHolonomicError& e) { raise_coded(e.coded()); }

// Resolves the argument against the term's pool, then requires its node to be a plain symbol, so a
// compound such as q + 1 is refused with an error that names the argument.
ExprId symbol_arg(PyObject* pool_object, PyObject* o, const char* name) {
  const ExprId id = expr_arg_in(pool_object, o, name);
  if (!std::holds_alternative<node::Symbol>(kernel_pool(pool_object).node(id)))
    raise_q({qh::QHolonomicError::Kind::InvalidInput, std::string(name) + " must be a symbol"});
  return id;
}

// Converts the arguments, runs the search in the term's pool and wraps the outcome in a
// certificate object. The pool of the term governs the call: the three symbols are resolved
// against it and the result is stored with it.
PyObject* q_zeilberger_py(const CallArgs& a) {
  PyObject* term_obj = expr_arg(a[0], "term");
  PyObject* pool_object = as_expr(term_obj)->pool;
  const ExprId q = symbol_arg(pool_object, a[1], "q");
  const ExprId n = symbol_arg(pool_object, a[2], "n");
  const ExprId k = symbol_arg(pool_object, a[3], "k");
  qh::QZeilbergerOptions opts;
  // An omitted option arrives as null and keeps the default of QZeilbergerOptions.
  if (a[4]) opts.max_order = to_u64(a, 4);
  if (a[5]) opts.max_degree = to_u64(a, 5);
  if (a[6]) opts.minimal = to_bool(a, 6);
  if (a[7]) opts.n_min = to_i64(a, 7);
  ExprPool& pool = kernel_pool(pool_object);
  const ExprId term = expr_id_of(term_obj);
  // Checked before the search walks the term.
  require_depth(pool, term);
  // Filled by position, so the order q, n, k matters: the three have the same type and a swap
  // would compile.
  const qh::QSymbols symbols{q, n, k};
  auto core = qh::q_zeilberger(pool, term, symbols, opts);
  if (!core) raise_q(core.error());
  QZeilbergerRecord rec;
  // The log must be rendered before the next line moves the certificate out of core. Keeping it as
  // text also means the getter has no work to do.
  rec.derivation = derivation_log_text(pool, core->derivation);
  rec.cert = std::move(*core);
  rec.symbols = symbols;
  return new_value_object(certificate_type(), std::move(rec), pool_object).release();
}

// This getter and those below run inside slot, since Python calls them directly and exceptions
// must be turned into Python errors there.
PyObject* get_order(PyObject* self, void*) { return slot([&] { return from_u64(record(self).cert.search.order).release(); }); }
PyObject* get_probes(PyObject* self, void*) { return slot([&] { return from_u64(record(self).cert.search.probes).release(); }); }
PyObject* get_minimal(PyObject* self, void*) {
  return slot([&] { return boolean(record(self).cert.search.order_is_minimal).release(); });
}
PyObject* get_coeffs(PyObject* self, void*) {
  return slot([&] { return exprs_to_pylist(record_pool(self), record(self).cert.coeffs).release(); });
}
PyObject* get_certificate(PyObject* self, void*) {
  return slot([&] { return new_expr(record_pool(self), record(self).cert.certificate_expr).release(); });
}
// Reads the same flag as get_implies: a proved boundary gives "vanishes" here and True there.
// "unknown" means that no proof was found, not that the boundary is non-zero.
PyObject* get_boundary(PyObject* self, void*) {
  return slot([&] { return str(record(self).cert.boundary.proved ? "vanishes" : "unknown").release(); });
}
PyObject* get_implies(PyObject* self, void*) {
  return slot([&] { return boolean(record(self).cert.boundary.proved).release(); });
}
// A proved boundary has its sentence generated from n_min, while an unproved one shows the reason
// recorded with it.
PyObject* get_boundary_reason(PyObject* self, void*) {
  return slot([&] {
    const qh::BoundarySupport& b = record(self).cert.boundary;
    return str(b.proved ? qh::proved_reason(b.n_min) : b.reason).release();
  });
}
// None unless the boundary is proved and a window is known. The two ends are returned as strings
// and not as numbers.
PyObject* get_support(PyObject* self, void*) {
  return slot([&] {
    const qh::BoundarySupport& b = record(self).cert.boundary;
    if (!b.proved || !b.window) return Ref::borrow(Py_None).release();
    Ref lo = str(b.window->first), hi = str(b.window->second);
    return Ref::check(PyTuple_Pack(2, lo.get(), hi.get())).release();
  });
}
// The caveats are derived from the boundary verdict on each access, so the list is new every time.
PyObject* get_side_conditions(PyObject* self, void*) {
  return slot([&] { return string_list(qh::q_certificate_caveats(record(self).cert.boundary)).release(); });
}
PyObject* get_derivation(PyObject* self, void*) { return slot([&] { return str(record(self).derivation).release(); }); }

// Computes the sum at the integer n0 and writes it as an expression in the certificate's own
// symbols. The lower bound n_min from the boundary is handed to the kernel with n0.
PyObject* sum_term_method(PyObject* self, const CallArgs& a) {
  const int64_t n0 = to_i64(a, 0);
  const QZeilbergerRecord& r = record(self);
  // Declared outside the try block so that the conversion after it can use the value.
  qh::QFrac s;
  // The kernel reports failure here by throwing, while q_zeilberger returns its error. Both
  // exception types are turned into coded Python errors, and the overflow one gets a message that
  // names n0.
  try {
    s = qh::sum_term(r.cert.term, n0, r.cert.boundary.n_min);
  } catch (const qh::QHolonomicThrow& e) {
    raise_q(e.error);
  } catch (const qh::QOverflow&) {
    raise_q({qh::QHolonomicError::Kind::Unsupported, "an exponent of q would exceed 2^24 in the sum at n = " +
                                                         std::to_string(n0)});
  }
  return new_expr(record_pool(self), qh::qfrac_to_expr(kernel_pool(record_pool(self)), r.symbols, s)).release();
}

// Passes the certificate's q along with its pool, so the residues of the new object are
// expressions in the same symbol and can be combined with those of this certificate.
PyObject* specialize_method(PyObject* self, const CallArgs& a) {
  const int64_t d = to_i64(a, 0), n = to_i64(a, 1);
  const QZeilbergerRecord& r = record(self);
  // The object creation is inside the try block too, but the handlers match just the two kernel
  // exceptions; a Python error already set passes through them untouched.
  try {
    return new_root_of_unity_specialization(record_pool(self), qh::specialize_at_root_of_unity(r.cert, d, n),
                                            r.symbols.q);
  } catch (const qh::QHolonomicThrow& e) {
    raise_q(e.error);
  } catch (const qh::QOverflow&) {
    raise_q({qh::QHolonomicError::Kind::Unsupported, "an exponent of q would exceed 2^24 in the sums near n = " +
                                                         std::to_string(n)});
  }
}

// A first-order result with two coefficients reads QZeilbergerCertificate(order=1 [minimal],
// boundary=vanishes, coeffs=[..., ...]). The minimal mark is left out when minimality is not
// established.
PyObject* certificate_repr(PyObject* self) {
  return slot([&] {
    const QZeilbergerRecord& r = record(self);
    const ExprPool& pool = kernel_pool(record_pool(self));
    std::string coeffs;
    for (size_t i = 0; i < r.cert.coeffs.size(); ++i) {
      // The separator goes before every coefficient but the first, so an empty list prints as [].
      if (i) coeffs += ", ";
      coeffs += plain_text(pool, r.cert.coeffs[i]);
    }
    return str("QZeilbergerCertificate(order=" + std::to_string(r.cert.search.order) +
               (r.cert.search.order_is_minimal ? " [minimal]" : "") +
               ", boundary=" + (r.cert.boundary.proved ? "vanishes" : "unknown") + ", coeffs=[" + coeffs + "])")
        .release();
  });
}

// The signature line before the "--" marker is what Python's introspection reads, so the names
// there should match the order in which the methods read their arguments.
PyMethodDef kMethods[] = {
    method<"sum_term($self, n0)\n--\n\nThe exact sum over k of the summand at n = n0, as an expression in q.",
           sum_term_method>(),
    method<"specialize_at_root_of_unity($self, d, n)\n--\n\nThe proved recurrence at q = a primitive d-th root of "
           "unity and index n, as a QRootOfUnitySpecialization.",
           specialize_method>(),
    {nullptr, nullptr, 0, nullptr},
};

// The table must end with the all-null entry, since Python scans it until it meets a null name.
PyGetSetDef kGetters[] = {
    {"order", get_order, nullptr, nullptr, nullptr},
    {"coeffs", get_coeffs, nullptr, nullptr, nullptr},
    {"certificate", get_certificate, nullptr, nullptr, nullptr},
    {"probes", get_probes, nullptr, nullptr, nullptr},
    {"order_is_minimal", get_minimal, nullptr, nullptr, nullptr},
    {"boundary", get_boundary, nullptr, nullptr, nullptr},
    {"implies_sum_recurrence", get_implies, nullptr, nullptr, nullptr},
    {"boundary_reason", get_boundary_reason, nullptr, nullptr, nullptr},
    {"support", get_support, nullptr, nullptr, nullptr},
    {"side_conditions", get_side_conditions, nullptr, nullptr, nullptr},
    {"derivation", get_derivation, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Direct construction is refused, so a certificate held by Python code has come out of
// q_zeilberger_py. value_dealloc must name the record type whose size kSpec gives.
PyType_Slot kSlots[] = {
    {Py_tp_doc, const_cast<char*>("A q-recurrence sum_i a_i(q**n) F(n+i, k) = G(n, k+1) - G(n, k), G = R*F, "
                                  "verified exactly in Q(q, q**n, q**k), with the verdict on the sum over k.")},
    {Py_tp_new, reinterpret_cast<void*>(refuse_construction)},
    {Py_tp_dealloc, reinterpret_cast<void*>(value_dealloc<QZeilbergerRecord>)},
    {Py_tp_repr, reinterpret_cast<void*>(certificate_repr)},
    {Py_tp_methods, kMethods},
    {Py_tp_getset, kGetters},
    {0, nullptr},
};
PyType_Spec kSpec = {"quorvane.QZeilbergerCertificate", sizeof(ValueObject<QZeilbergerRecord>), 0,
                     Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, kSlots};

// Keeps the type in a static, so the class exported by the module and the type of the returned
// certificates are the same object.
PyObject* certificate_type() {
  static PyObject* type = nullptr;
  return create_type_once(type, kSpec);
}

constexpr FunctionBinding kFunctions[] = {
    bind<"q_zeilberger", q_zeilberger_py>(
        "A q-recurrence in n for sum_k term(q, n, k) by q-analogue creative telescoping, with a certificate\n"
        "re-checked in exact arithmetic and a boundary verdict (vanishes / unknown) for the sum over all k.\n"
        "Raises HolonomicError when the term is outside the class or no recurrence is found within the bounds."),
};

constexpr ClassBinding kClasses[] = {
    {"QZeilbergerCertificate", certificate_type},
};

}  // namespace

AreaBindings q_zeilberger_area() { return {kFunctions, kClasses}; }

}  // namespace quorvane::py
