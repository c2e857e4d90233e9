// `telescope2d`, `telescope_md` and their certificate classes: multi-index
// creative telescoping with exactly verified certificates, and the boundary
// verdict of a sum over a box. The interpreter lock is held throughout.
#include <string>
#include <utility>
#include <vector>

#include "bindings/areas.hpp"
#include "bindings/convert.hpp"
#include "bindings/exceptions.hpp"
#include "bindings/expr_objects.hpp"
#include "bindings/expr_text.hpp"
#include "bindings/methods.hpp"
#include "bindings/poly_objects.hpp"
#include "kernel/display.hpp"
#include "multisum/telescope.hpp"

namespace quorvane::py {

namespace {

using multisum::BoundaryVerdict;
using multisum::MdCertificate;

// Payload shared by both Python certificate classes. Besides the certificate itself it keeps the
// term, n and the indices, because a later boundary_status call has to hand them to the kernel
// again. Every ExprId in here is meaningful only together with the pool stored beside it in the
// Python object, so the two must never be separated.
struct CertificateValue {
  MdCertificate cert;
  ExprId term, n;
  std::vector<ExprId> indices;
  bool two_index = false;
};

// Serves both certificate classes, which is possible because their specs wrap the same
// ValueObject<CertificateValue>. The result is a reference into self and is usable only while self
// is alive.
const CertificateValue& cert_of(PyObject* self) { return value_of<CertificateValue>(self); }
PyObject* pool_obj(PyObject* self) { return pool_of<CertificateValue>(self); }

// Puts the separator before every item but the first, so an empty list gives an empty string and
// the reprs show it as [].
std::string printed_list(const ExprPool& pool, const std::vector<ExprId>& ids) {
  std::string out;
  for (size_t i = 0; i < ids.size(); ++i) out += (i ? ", " : "") + plain_text(pool, ids[i]);
  return out;
}

// An Expr of the certificate's pool, or an int in the signed 64-bit range.
ExprId expr_or_int(PyObject* pool_object, PyObject* o, const std::string& name) {
  // A Python bool is a subclass of int and passes this check, so True becomes the integer 1.
  if (PyLong_Check(o)) {
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(o, &overflow);
    // The conversion returns -1 both for a real -1 and for a failure, so -1 is accepted only when
    // no exception is pending. An int such as 2**70 sets overflow instead, does not return here
    // and ends in the TypeError at the bottom.
    if (!overflow && !(v == -1 && PyErr_Occurred())) return kernel_pool(pool_object).integer_i64(v);
    // Drops any pending conversion error, so that the TypeError raised below is the only exception
    // the caller gets.
    PyErr_Clear();
  } else if (expr_like(o)) {
    return expr_arg_in(pool_object, o, name);
  }
  raise(PyExc_TypeError, name + " must be an quorvane Expr or an int, got " + type_name(o));
}

// Builds the dict that both boundary_status methods return: the status word, whether a recurrence
// for the sum follows, and a one-item list holding the sentence. PyDict_SetItemString takes its
// own references, so the local Refs still release theirs on return.
Ref verdict_dict(const BoundaryVerdict& v, const std::string& sentence) {
  const char* status = std::holds_alternative<BoundaryVerdict::Vanishes>(v.value)  ? "vanishes"
                       : std::holds_alternative<BoundaryVerdict::Nonzero>(v.value) ? "nonzero"
                                                                                   : "unknown";
  Ref d = Ref::check(PyDict_New());
  Ref s = str(status);
  PyDict_SetItemString(d.get(), "status", s.get());
  // Only an unknown verdict gives False. A nonzero boundary still gives True: summing the
  // telescoped identity over the box then leaves a known right-hand side other than zero.
  PyDict_SetItemString(d.get(), "implies_sum_recurrence",
                       std::holds_alternative<BoundaryVerdict::Unknown>(v.value) ? Py_False : Py_True);
  Ref list = Ref::check(PyList_New(1));
  // PyList_SetItem takes over the reference, hence release() here and get() in the dict calls.
  PyList_SetItem(list.get(), 0, str(sentence).release());
  PyDict_SetItemString(d.get(), "side_conditions", list.get());
  return d;
}

// --- Telescoping2dCertificate ---

PyObject* get_order(PyObject* self, void*) { return PyLong_FromUnsignedLongLong(cert_of(self).cert.order); }
// Getters run their body inside slot because the interpreter calls them directly, while methods
// get their wrapper from method<> or noargs_method<> in the tables.
PyObject* get_coeffs(PyObject* self, void*) {
  return slot([&] { return exprs_to_pylist(pool_obj(self), cert_of(self).cert.coeffs).release(); });
}
// Entry 0 belongs to j because telescope2d_fn passes the indices as {j, k}. Changing that order
// would swap cert1 and cert2.
PyObject* get_cert1(PyObject* self, void*) {
  return slot([&] { return new_expr(pool_obj(self), cert_of(self).cert.certs[0]).release(); });
}
PyObject* get_cert2(PyObject* self, void*) {
  return slot([&] { return new_expr(pool_obj(self), cert_of(self).cert.certs[1]).release(); });
}

// Takes the box as four separate limits and pairs them as (j_lo, j_hi), (k_lo, k_hi). The pairs
// are matched with v.indices by position, so they must keep the {j, k} order that telescope2d_fn
// stored.
PyObject* boundary2d(PyObject* self, const CallArgs& a) {
  const CertificateValue& v = cert_of(self);
  PyObject* pool_object = pool_obj(self);
  const char* names[] = {"j_lo", "j_hi", "k_lo", "k_hi"};
  ExprId lim[4];
  // Converts in parameter order, so the first bad limit is the one reported, under its own name.
  // Plain ints become nodes of the certificate's pool, which lets limits 0 and 5 be used beside
  // symbolic expressions.
  for (int i = 0; i < 4; ++i) lim[i] = expr_or_int(pool_object, a[i], names[i]);
  ExprPool& pool = kernel_pool(pool_object);
  const BoundaryVerdict verdict =
      multisum::boundary_status(v.cert, v.term, v.n, v.indices, {{lim[0], lim[1]}, {lim[2], lim[3]}}, pool);
  // The labels are the fixed letters j and k, whatever the caller's index symbols are called;
  // boundary_md prints the real index expressions instead. Limits 0 and 5 give "j = 0..5".
  const std::string jt = "j = " + plain_text(pool, lim[0]) + ".." + plain_text(pool, lim[1]);
  const std::string kt = "k = " + plain_text(pool, lim[2]) + ".." + plain_text(pool, lim[3]);
  return verdict_dict(verdict, multisum::telescoping2d_boundary_reason(verdict, jt, kt)).release();
}

PyObject* repr2d(PyObject* self) {
  return slot([&] {
    const CertificateValue& v = cert_of(self);
    const ExprPool& pool = kernel_pool(pool_obj(self));
    return str("Telescoping2dCertificate(order=" + std::to_string(v.cert.order) + ", coeffs=[" +
               printed_list(pool, v.cert.coeffs) + "], cert1=" + plain_text(pool, v.cert.certs[0]) +
               ", cert2=" + plain_text(pool, v.cert.certs[1]) + ")")
        .release();
  });
}

PyMethodDef k2dMethods[] = {
    method<"boundary_status($self, j_lo, j_hi, k_lo, k_hi)\n--\n\n"
           "Decide whether the boundary terms vanish for the box j_lo..j_hi, k_lo..k_hi (integer constants).",
           boundary2d>(),
    {nullptr, nullptr, 0, nullptr},
};
PyGetSetDef k2dGetters[] = {
    {"order", get_order, nullptr, const_cast<char*>("The recurrence order J."), nullptr},
    {"coeffs", get_coeffs, nullptr, const_cast<char*>("a_0(n) … a_J(n)."), nullptr},
    {"cert1", get_cert1, nullptr, const_cast<char*>("The certificate of j."), nullptr},
    {"cert2", get_cert2, nullptr, const_cast<char*>("The certificate of k."), nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};
// Construction from Python is refused, so an instance can come only from run, after telescope_md
// has returned a certificate. The deallocator is instantiated for CertificateValue and must stay
// in step with the size given in the spec below.
PyType_Slot k2dSlots[] = {
    {Py_tp_doc, const_cast<char*>("A verified double-sum telescoping certificate "
                                  "sum_i a_i(n)*F(n+i,j,k) = Delta_j(cert1*F) + Delta_k(cert2*F).")},
    {Py_tp_new, reinterpret_cast<void*>(refuse_construction)},
    {Py_tp_dealloc, reinterpret_cast<void*>(value_dealloc<CertificateValue>)},
    {Py_tp_repr, reinterpret_cast<void*>(repr2d)},
    {Py_tp_methods, k2dMethods},
    {Py_tp_getset, k2dGetters},
    {0, nullptr},
};
PyType_Spec k2dSpec = {"quorvane.Telescoping2dCertificate", sizeof(ValueObject<CertificateValue>), 0,
                       Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, k2dSlots};

// The static pointer keeps the type object across calls. Module registration through kClasses and
// object creation in run both come through here, so instances have the very type that the module
// exports.
PyObject* telescoping2d_type() {
  static PyObject* type = nullptr;
  return create_type_once(type, k2dSpec);
}

// --- TelescopingMdCertificate ---

PyObject* md_coeffs(PyObject* self) { return exprs_to_pylist(pool_obj(self), cert_of(self).cert.coeffs).release(); }
// On this class coeffs and certs are methods, called as c.certs(), whereas the two-index class
// exposes its parts as attributes.
PyObject* md_certs(PyObject* self) { return exprs_to_pylist(pool_obj(self), cert_of(self).cert.certs).release(); }

// Works in passes: first the shape of every pair, then the number of pairs, then the conversion of
// the limits. A malformed pair late in the list is therefore reported before a bad limit in an
// earlier pair.
PyObject* boundary_md(PyObject* self, const CallArgs& a) {
  const CertificateValue& v = cert_of(self);
  PyObject* pool_object = pool_obj(self);
  PyObject* limits = a[0];
  // A str is itself a sequence and would pass PySequence_Check, so it is excluded by name.
  if (PyUnicode_Check(limits) || !PySequence_Check(limits)) argument_error("limits", "Can't extract `str` to `Vec`");
  // The size may come from a Python-level __len__ that raises; the call then returns -1 with the
  // exception already set, and that exception is passed on.
  const Py_ssize_t count = PySequence_Size(limits);
  if (count < 0) throw_error_set();
  std::vector<std::pair<PyObject*, PyObject*>> raw;
  // raw holds borrowed pointers into the tuples. A sequence may build each tuple on demand, with
  // no other owner, so keep holds them until the limits have been converted in the later loop.
  std::vector<Ref> keep;
  for (Py_ssize_t i = 0; i < count; ++i) {
    Ref item = Ref::check(PySequence_GetItem(limits, i));
    if (!PyTuple_Check(item.get())) argument_error("limits", "'" + type_name(item.get()) + "' object cannot be converted to 'PyTuple'");
    if (PyTuple_Size(item.get()) != 2)
      raise(PyExc_ValueError, "expected tuple of length 2, but got tuple of length " + std::to_string(PyTuple_Size(item.get())));
    raw.emplace_back(PyTuple_GetItem(item.get(), 0), PyTuple_GetItem(item.get(), 1));
    keep.push_back(std::move(item));
  }
  // Limits are matched to indices by position, so the counts must agree exactly: three indices
  // with two pairs raise here. The check also keeps the later access to v.indices[t] in range.
  if (raw.size() != v.indices.size())
    raise(PyExc_ValueError, "expected " + std::to_string(v.indices.size()) +
                                " (lo, hi) limit pairs, one per bound index, got " + std::to_string(raw.size()));
  std::vector<std::pair<ExprId, ExprId>> pairs;
  for (size_t t = 0; t < raw.size(); ++t) {
    const ExprId lo = expr_or_int(pool_object, raw[t].first, "limits[" + std::to_string(t) + "][0]");
    const ExprId hi = expr_or_int(pool_object, raw[t].second, "limits[" + std::to_string(t) + "][1]");
    pairs.emplace_back(lo, hi);
  }
  ExprPool& pool = kernel_pool(pool_object);
  const BoundaryVerdict verdict = multisum::boundary_status(v.cert, v.term, v.n, v.indices, pairs, pool);
  // One text per index in stored order, naming the index expression itself: index i with limits 0
  // and n reads "i = 0..n".
  std::vector<std::string> texts;
  for (size_t t = 0; t < pairs.size(); ++t)
    texts.push_back(plain_text(pool, v.indices[t]) + " = " + plain_text(pool, pairs[t].first) + ".." +
                    plain_text(pool, pairs[t].second));
  return verdict_dict(verdict, multisum::telescoping_boundary_reason(verdict, texts)).release();
}

PyObject* repr_md(PyObject* self) {
  return slot([&] {
    const CertificateValue& v = cert_of(self);
    const ExprPool& pool = kernel_pool(pool_obj(self));
    return str("TelescopingMdCertificate(order=" + std::to_string(v.cert.order) + ", coeffs=[" +
               printed_list(pool, v.cert.coeffs) + "], certs=[" + printed_list(pool, v.cert.certs) + "])")
        .release();
  });
}

PyMethodDef kMdMethods[] = {
    noargs_method<"coeffs($self)\n--\n\na_0(n) … a_J(n).", md_coeffs>(),
    noargs_method<"certs($self)\n--\n\nThe certificates c_1 … c_m, in the order of the indices.", md_certs>(),
    method<"boundary_status($self, limits)\n--\n\n"
           "Decide whether the boundary terms vanish for the box given as one (lo, hi) pair per index.",
           boundary_md>(),
    {nullptr, nullptr, 0, nullptr},
};
PyGetSetDef kMdGetters[] = {
    {"order", get_order, nullptr, const_cast<char*>("The recurrence order J."), nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};
// Uses the same payload, deallocator and refusal of construction as the two-index class; the
// differences lie in the repr, the methods and the getters.
PyType_Slot kMdSlots[] = {
    {Py_tp_doc, const_cast<char*>("A verified multi-sum telescoping certificate "
                                  "sum_i a_i(n)*F(n+i,x) = sum_t Delta_t(c_t*F).")},
    {Py_tp_new, reinterpret_cast<void*>(refuse_construction)},
    {Py_tp_dealloc, reinterpret_cast<void*>(value_dealloc<CertificateValue>)},
    {Py_tp_repr, reinterpret_cast<void*>(repr_md)},
    {Py_tp_methods, kMdMethods},
    {Py_tp_getset, kMdGetters},
    {0, nullptr},
};
PyType_Spec kMdSpec = {"quorvane.TelescopingMdCertificate", sizeof(ValueObject<CertificateValue>), 0,
                       Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, kMdSlots};

// Has its own static pointer, separate from that of telescoping2d_type, so the two classes stay
// distinct although their payload is the same.
PyObject* telescoping_md_type() {
  static PyObject* type = nullptr;
  return create_type_once(type, kMdSpec);
}

// Reads three optional limits from consecutive argument positions starting at first. An omitted
// argument is null and leaves the default in place. The default for max_cert_degree comes from the
// caller because the two functions differ: telescope2d reads positions 4 to 6 with default 3,
// telescope_md positions 3 to 5 with default 2.
multisum::TelescopingOpts opts_of(const CallArgs& a, size_t first, uint64_t cert_default) {
  multisum::TelescopingOpts o;
  o.max_cert_degree = cert_default;
  if (a[first]) o.max_order = to_u64(a, first);
  if (a[first + 1]) o.max_a_degree = to_u64(a, first + 1);
  if (a[first + 2]) o.max_cert_degree = to_u64(a, first + 2);
  return o;
}

// Common path of both module functions. The two-index case uses the general solver with two
// indices; the flag only selects the Python class of the result. The ids passed in must already
// belong to the pool of term_obj, which the callers ensure through expr_arg_in and
// expr_list_arg_in.
PyObject* run(PyObject* term_obj, ExprId n, std::vector<ExprId> indices, const multisum::TelescopingOpts& opts,
              bool two_index) {
  PyObject* pool_object = as_expr(term_obj)->pool;
  ExprPool& pool = kernel_pool(pool_object);
  const ExprId term = expr_id_of(term_obj);
  require_depth(pool, term);
  auto r = multisum::telescope_md(term, n, indices, pool, opts);
  if (!r) raise_coded(r.error().coded());
  // indices is moved only now, since telescope_md above still needed it. Its order is kept as
  // given, and later boundary calls rely on that order to match limits with indices.
  CertificateValue v{std::move(*r), term, n, std::move(indices), two_index};
  // The pool travels with the value, because the stored ids cannot be printed or evaluated without
  // it.
  return new_value_object(two_index ? telescoping2d_type() : telescoping_md_type(), std::move(v), pool_object).release();
}

// The pool of term is the reference for n, j and k. The arguments are converted one statement at a
// time, so errors come in parameter order.
PyObject* telescope2d_fn(const CallArgs& a) {
  PyObject* term = expr_arg(a[0], "term");
  PyObject* pool_object = as_expr(term)->pool;
  const ExprId n = expr_arg_in(pool_object, a[1], "n");
  const ExprId j = expr_arg_in(pool_object, a[2], "j");
  const ExprId k = expr_arg_in(pool_object, a[3], "k");
  return run(term, n, {j, k}, opts_of(a, 4, 3), true);
}

// As telescope2d_fn, but the indices arrive as one list, so the optional limits start one position
// earlier.
PyObject* telescope_md_fn(const CallArgs& a) {
  PyObject* term = expr_arg(a[0], "term");
  PyObject* pool_object = as_expr(term)->pool;
  const ExprId n = expr_arg_in(pool_object, a[1], "n");
  std::vector<ExprId> indices = expr_list_arg_in(pool_object, a[2], "indices");
  return run(term, n, std::move(indices), opts_of(a, 3, 2), false);
}

constexpr FunctionBinding kFunctions[] = {
    bind<"telescope2d", telescope2d_fn>(
        "quorvane.experimental: a verified certificate sum_i a_i(n)*F(n+i,j,k) = Delta_j(c1*F) + Delta_k(c2*F)."),
    bind<"telescope_md", telescope_md_fn>(
        "quorvane.experimental: a verified certificate sum_i a_i(n)*F(n+i,x) = sum_t Delta_t(c_t*F) over any number "
        "of bound indices."),
};

// Holds the functions that create the types, not type objects, so the table can be constexpr and
// no Python object is made during static initialisation.
constexpr ClassBinding kClasses[] = {
    {"Telescoping2dCertificate", telescoping2d_type},
    {"TelescopingMdCertificate", telescoping_md_type},
};

}  // namespace

AreaBindings multisum_area() { return {kFunctions, kClasses}; }

}  // namespace quorvane::py
