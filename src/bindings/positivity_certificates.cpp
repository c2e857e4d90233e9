// `sos_decompose`, `prove_nonneg` and the `PositivityCertificate` class.
#include "bindings/areas.hpp"
#include "bindings/convert.hpp"
#include "bindings/expr_objects.hpp"
#include "bindings/expr_text.hpp"
#include "bindings/methods.hpp"
#include "bindings/poly_objects.hpp"
#include "real/sos_decompose.hpp"

namespace quorvane::py {

namespace {

using real::PositivityCertificate;

// Declared early because finish needs the type object, while the definition depends on kSpec and
// the tables further down.
PyObject* certificate_type();

// The reference points into the value stored in self, so it must not be kept beyond self's
// lifetime.
const PositivityCertificate& cert(PyObject* self) { return value_of<PositivityCertificate>(self); }

uint32_t u32_of(PyObject* o, std::string_view name) {
  const uint64_t v = to_u64(o, name);
  // The cast below would silently drop high bits, so 4294967295 passes and 4294967296 raises
  // OverflowError.
  if (v > UINT32_MAX) raise(PyExc_OverflowError, "argument '" + std::string(name) + "': out of range for u32");
  return uint32_t(v);
}

// Converts a Python sequence of Expr to ids in the same order, keeping duplicates. An empty
// sequence gives an empty vector, and name is used in the errors for both the sequence and its
// items.
std::vector<ExprId> id_list(PyObject* seq, std::string_view name) {
  const Py_ssize_t n = sequence_arg_length(seq, name);
  std::vector<ExprId> ids;
  for (Py_ssize_t i = 0; i < n; ++i) {
    Ref item = Ref::check(PySequence_GetItem(seq, i));
    ids.push_back(expr_id_of(expr_arg(item.get(), name)));
  }
  return ids;
}

// Common last step of both searches. A refusal becomes a coded exception, and a certificate is
// wrapped together with its pool object, which get_expression and to_lean later need to build or
// render expressions.
PyObject* finish(PyObject* pool_object, real::SosResult r) {
  if (!r) raise_coded(r.error());
  return new_value_object(certificate_type(), std::move(*r), pool_object).release();
}

PyObject* sos_decompose_fn(const CallArgs& a) {
  PyObject* expr = expr_arg(a[0], "expr");
  const std::vector<ExprId> vars = id_list(a[1], "vars");
  real::SosOptions options;
  // When the argument is left out, options keeps the default set by SosOptions.
  if (a.optional(2)) options.basis_degree = u32_of(a[2], "basis_degree");
  PyObject* pool_object = as_expr(expr)->pool;
  ExprPool& pool = kernel_pool(pool_object);
  // The depth check has to precede the search, which works on the same expression.
  require_depth(pool, expr_id_of(expr));
  return finish(pool_object, real::sos_decompose(expr_id_of(expr), vars, pool, options));
}

PyObject* prove_nonneg_fn(const CallArgs& a) {
  PyObject* expr = expr_arg(a[0], "expr");
  const std::vector<ExprId> vars = id_list(a[1], "vars");
  std::vector<ExprId> constraints;
  // Without this argument the vector stays empty, which is the unconstrained case.
  if (a.optional(2)) constraints = id_list(a[2], "constraints");
  real::SosOptions options;
  if (a.optional(3)) options.basis_degree = u32_of(a[3], "basis_degree");
  // Level is tested by its pointer and not through a.optional, so any non-null argument goes on to
  // u32_of.
  if (a[4]) options.level = u32_of(a[4], "level");
  PyObject* pool_object = as_expr(expr)->pool;
  ExprPool& pool = kernel_pool(pool_object);
  require_depth(pool, expr_id_of(expr));
  return finish(pool_object, real::prove_nonneg(expr_id_of(expr), vars, constraints, pool, options));
}

PyObject* get_kind(PyObject* self, void*) { return slot([&] { return str(cert(self).kind_word()).release(); }); }
PyObject* get_degree(PyObject* self, void*) { return slot([&] { return from_u64(cert(self).degree).release(); }); }
PyObject* get_num_squares(PyObject* self, void*) {
  return slot([&] { return from_u64(cert(self).num_squares()).release(); });
}
PyObject* get_identity(PyObject* self, void*) { return slot([&] { return str(cert(self).identity()).release(); }); }
PyObject* get_claim(PyObject* self, void*) { return slot([&] { return str(cert(self).claim()).release(); }); }
PyObject* get_log(PyObject* self, void*) {
  return slot([&] {
    const auto& log = cert(self).log;
    // The list begins with null slots that are filled in order. PyList_SetItem takes ownership of
    // each string, so the Ref has to release it.
    Ref list = Ref::check(PyList_New(Py_ssize_t(log.size())));
    for (size_t i = 0; i < log.size(); ++i)
      if (PyList_SetItem(list.get(), Py_ssize_t(i), str(log[i]).release()) < 0) throw_error_set();
    return list.release();
  });
}
// Builds the right-hand side in the pool the certificate was created with, so the returned Expr
// can be combined with the expression originally passed in. The work is repeated on each access,
// because nothing is cached here.
PyObject* get_expression(PyObject* self, void*) {
  return slot([&] {
    PyObject* pool_object = pool_of<PositivityCertificate>(self);
    return new_expr(pool_object, cert(self).expression(kernel_pool(pool_object))).release();
  });
}

PyObject* verify(PyObject* self) {
  // The kernel's verify returns a failure description, and an empty result means success. The
  // Python method therefore returns True or raises, and does not return False.
  if (auto failure = cert(self).verify())
    raise_coded(real::sos_error(real::SosErrorKind::VerificationFailed, *failure));
  return boolean(true).release();
}

PyObject* to_lean(PyObject* self) {
  auto text = cert(self).to_lean(kernel_pool(pool_of<PositivityCertificate>(self)));
  // An empty result means there is no Lean text for this certificate, and it becomes None instead
  // of an exception.
  if (!text) return none().release();
  return str(*text).release();
}

PyObject* cert_repr(PyObject* self) {
  return slot([&] {
    const PositivityCertificate& c = cert(self);
    // Gives text such as PositivityCertificate(kind=sos, degree=2, squares=3). Starting from a
    // std::string makes each + a string concatenation.
    return str(std::string("PositivityCertificate(kind=") + c.kind_word() + ", degree=" + std::to_string(c.degree) +
               ", squares=" + std::to_string(c.num_squares()) + ")")
        .release();
  });
}

// Both entries go through noargs_method, so verify and to_lean have no slot wrapper of their own,
// unlike the getters.
PyMethodDef kMethods[] = {
    noargs_method<"verify($self)\n--\n\nRe-run the exact verification: always ``True`` for a returned\n"
                  "certificate (the search refuses rather than return an unverified one);\n"
                  "exposed so that a caller can check independently.",
                  verify>(),
    noargs_method<"to_lean($self)\n--\n\nThe Lean 4 rendering of the identity, or ``None`` when it cannot be\n"
                  "emitted soundly.",
                  to_lean>(),
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef kGetters[] = {
    {"kind", get_kind, nullptr, const_cast<char*>("\"sos\", \"handelman\" or \"putinar\"."), nullptr},
    {"degree", get_degree, nullptr, const_cast<char*>("The basis degree (unconstrained) or Handelman level actually used."), nullptr},
    {"num_squares", get_num_squares, nullptr, const_cast<char*>("Number of squares in the decomposition."), nullptr},
    {"identity", get_identity, nullptr, const_cast<char*>("The certificate identity, e.g. p = 1*(x - y)^2 + 2*(y)^2."), nullptr},
    {"claim", get_claim, nullptr, const_cast<char*>("The claim being certified, e.g. p >= 0 on {g_0 >= 0, g_1 >= 0}."), nullptr},
    {"log", get_log, nullptr, const_cast<char*>("How the search proceeded: the audit trail."), nullptr},
    {"expression", get_expression, nullptr, const_cast<char*>("The right-hand side of the identity as an Expr."), nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// No Py_tp_str is given, so str() on a certificate falls back to cert_repr. Construction from
// Python is refused, which leaves finish as the way certificates are made in this code.
PyType_Slot kSlots[] = {
    {Py_tp_new, reinterpret_cast<void*>(refuse_construction)},
    {Py_tp_dealloc, reinterpret_cast<void*>(value_dealloc<PositivityCertificate>)},
    {Py_tp_repr, reinterpret_cast<void*>(cert_repr)},
    {Py_tp_methods, kMethods},
    {Py_tp_getset, kGetters},
    {0, nullptr},
};
PyType_Spec kSpec = {"quorvane.PositivityCertificate", sizeof(ValueObject<PositivityCertificate>), 0,
                     Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, kSlots};

// Used both by finish, for each new certificate, and by kClasses, so both must get the same type
// object. The static pointer passed to create_type_once is what allows that.
PyObject* certificate_type() {
  static PyObject* type = nullptr;
  return create_type_once(type, kSpec);
}

// These are module-level functions, so they take only CallArgs and no self. Their bodies read
// arguments by position, so the order of the Python parameters must match the indexes a[0]
// onwards.
constexpr FunctionBinding kFunctions[] = {
    bind<"sos_decompose", sos_decompose_fn>(
        "Exact sum-of-squares certificate p = Σ_j σ_j·q_j² of p ≥ 0 over the listed\n"
        "variables, re-verified exactly. Refusals: \"E-SOS-003\" with a witness point\n"
        "when p is negative somewhere; \"E-SOS-002\" when no certificate of the\n"
        "searched shape exists at this basis degree (not a proof that none exists)."),
    bind<"prove_nonneg", prove_nonneg_fn>(
        "Handelman-style certificate p = Σ_α c_α·Π g_i^{α_i} with c_α ≥ 0 that p ≥ 0\n"
        "where every constraint g_i ≥ 0; without constraints it is ``sos_decompose``."),
};

constexpr ClassBinding kClasses[] = {
    {"PositivityCertificate", certificate_type},
};

}  // namespace

// Both tables have static storage, so the returned bindings can go on referring to them after the
// call.
AreaBindings positivity_area() { return {kFunctions, kClasses}; }

}  // namespace quorvane::py
