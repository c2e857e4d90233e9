#include "bindings/derived_result.hpp"

#include <fmt/format.h>

#include "bindings/convert.hpp"
#include "bindings/exceptions.hpp"
#include "bindings/derivation_log.hpp"
#include "bindings/expr_objects.hpp"
#include "bindings/expr_text.hpp"
#include "bindings/methods.hpp"
#include "definite/base/parameter_samples.hpp"
#include "definite/checks/sampled_check.hpp"
#include "definite/checks/value_check.hpp"
#include "errors/size_limit_error.hpp"
#include "kernel/structural.hpp"
#include "integrate/gate/verify.hpp"
#include "lean/finset_certificate.hpp"
#include "lean/integral_certificate.hpp"
#include "lean/limit_certificate.hpp"
#include "lean/rewrite_certificate.hpp"

namespace quorvane::py {

namespace {


// The core result is fixed at construction. Its texts are rendered on first
// request and kept: a derivation log can quote large expressions in every
// step, so rendering it eagerly could cost far more than the result itself.
// All the texts a result renders and keeps draw from one budget of
// kPlainTextLimit bytes, in one order whatever is asked first: the value's
// (only while it fits whole), then the steps', then the derivation's. A
// record (to_dict, to_json) thus carries at most the cap in all.
struct DerivedData {
  DerivedExpr core;
  std::optional<ExprId> derivative_var;
  std::optional<AntiderivativePayload> antiderivative;
  std::optional<IntegralPayload> integral;
  ClaimPayload claim;
  mutable std::optional<size_t> value_bytes;  // the value's text, or SIZE_MAX past the cap
  mutable size_t steps_bytes = 0;
  mutable std::optional<std::vector<RenderedStep>> rendered;
  mutable std::optional<std::string> derivation;
  // The gate's verdict on an antiderivative, asked once: the value and the
  // integrand are fixed, and the check of a large answer takes seconds.
  mutable std::optional<Verdict> verdict;
};

struct DerivedResultObject {
  PyObject_HEAD
  PyObject* pool;  // strong reference to the ExprPool object
  DerivedData* data;
  PyObject* value_expr;  // the value as an Expr, made when the result is first passed as an argument
};

DerivedResultObject* as_result(PyObject* o) { return reinterpret_cast<DerivedResultObject*>(o); }
const DerivedData& data_of(PyObject* o) { return *as_result(o)->data; }
const ExprPool& pool_of(PyObject* o) { return kernel_pool(as_result(o)->pool); }

bool is_derived_result(PyObject* o) {
  PyObject* type = derived_result_type();
  if (!type) throw_error_set();
  return PyObject_TypeCheck(o, reinterpret_cast<PyTypeObject*>(type));
}

// The value's whole text, or none past the cap; its size is noted for the
// texts that share the budget after it.
std::optional<std::string> value_text(PyObject* self) {
  const DerivedData& d = data_of(self);
  auto text = text_within_limit(plain_print, pool_of(self), d.core.value);
  d.value_bytes = text ? text->size() : SIZE_MAX;
  return text;
}

// What the value's text leaves of the budget: all of it when the text is past
// the cap (no record carries it then).
size_t left_after_value(PyObject* self) {
  const DerivedData& d = data_of(self);
  if (!d.value_bytes) value_text(self);
  return *d.value_bytes == SIZE_MAX ? kPlainTextLimit : kPlainTextLimit - *d.value_bytes;
}

const std::vector<RenderedStep>& rendered_steps(PyObject* self) {
  const DerivedData& d = data_of(self);
  if (!d.rendered) {
    const size_t budget = left_after_value(self);
    size_t left = budget;
    d.rendered = render_steps(pool_of(self), d.core.steps, left);
    d.steps_bytes = budget - left;
  }
  return *d.rendered;
}

const std::string& derivation_text(PyObject* self) {
  const DerivedData& d = data_of(self);
  if (!d.derivation) {
    const std::vector<RenderedStep>& steps = rendered_steps(self);
    size_t left = left_after_value(self) - d.steps_bytes;
    d.derivation = derivation_log_text(steps, left);
  }
  return *d.derivation;
}

// What a record may still spend on texts it repeats from the steps (the
// verification's side conditions, the blocking steps' expressions): the
// budget less the value's and the steps' texts.
size_t record_left(PyObject* self) {
  rendered_steps(self);
  return left_after_value(self) - data_of(self).steps_bytes;
}

// The text while it fits in what is left (taken from it), else "…" from here on.
std::string repeated(const std::string& text, size_t& left) {
  if (text.size() > left) {
    left = 0;
    return "\u2026";
  }
  left -= text.size();
  return text;
}

// ---- dict building

void set_item(PyObject* dict, const char* key, const Ref& value) {
  if (PyDict_SetItemString(dict, key, value.get()) < 0) throw_error_set();
}
Ref new_dict() { return Ref::check(PyDict_New()); }
Ref str_list(const std::vector<std::string>& items) {
  Ref list = Ref::check(PyList_New(0));
  for (const auto& s : items)
    if (PyList_Append(list.get(), str(s).get()) < 0) throw_error_set();
  return list;
}
Ref get_item(PyObject* dict, const char* key) { return Ref::borrow(PyDict_GetItemString(dict, key)); }

// A limit is certified only where the certificate states it: at +∞ (any
// direction reaches it the same way) or, for the one form stated at 0, at 0
// from both sides.
lean::LeanCertificate limit_certificate(const LimitPayload& p, ExprId value, ExprPool& pool) {
  if (p.point == pool.pos_infinity())
    return lean::lean_limit_certificate(p.f, p.var, value, lean::LimitPoint::PosInfinity, pool);
  const auto* zero = std::get_if<node::Integer>(&pool.node(p.point));
  if (zero && zero->value.inner == 0 && p.dir == LimitDirection::TwoSided)
    return lean::lean_limit_certificate(p.f, p.var, value, lean::LimitPoint::Zero, pool);
  return {};
}

// The certificate of the route the result's payload selects, or none. Only
// one route is tried: a result with a payload is certified for that payload
// or not at all.
std::optional<lean::LeanCertificate> certificate_of(PyObject* self) {
  const DerivedData& d = data_of(self);
  ExprPool& pool = kernel_pool(as_result(self)->pool);
  lean::LeanCertificate c;
  if (const auto* lp = std::get_if<LimitPayload>(&d.claim)) {
    c = limit_certificate(*lp, d.core.value, pool);
  } else if (const auto* sp = std::get_if<SumPayload>(&d.claim)) {
    c = lean::lean_sum_certificate(sp->summand, sp->index, sp->range, d.core.value, pool);
  } else if (const auto* pp = std::get_if<ProductPayload>(&d.claim)) {
    c = lean::lean_product_certificate(pp->term, pp->index, pp->lower, pp->upper, d.core.value, pool);
  } else if (d.antiderivative) {
    c = lean::lean_diff_certificate(d.core.value, d.antiderivative->integrand, d.antiderivative->var, pool);
  } else if (d.integral) {
    // The statement is that the integral equals the value this result claims.
    c = lean::lean_antiderivative_certificate(d.integral->integrand, d.integral->var, d.integral->lower,
                                              d.integral->upper, pool, d.core.value);
  } else if (!d.core.steps.empty()) {
    c = lean::lean_rewrite_certificate(d.core, pool, d.derivative_var);
  }
  if (!lean::acceptable_certificate(c.text)) return std::nullopt;
  return c;
}

Ref certificate_status(PyObject* self, size_t& left) {
  const DerivedData& data = data_of(self);
  const auto cert = certificate_of(self);
  Ref d = new_dict();
  set_item(d.get(), "certifiable", boolean(cert.has_value()));
  const bool claim = !std::holds_alternative<std::monostate>(data.claim);
  const char* reason = cert                                                    ? "emitted"
                       : std::holds_alternative<LimitPayload>(data.claim)      ? "withheld_tendsto_shape"
                       : std::holds_alternative<SumPayload>(data.claim)        ? "withheld_gosper_shape"
                       : std::holds_alternative<ProductPayload>(data.claim)    ? "withheld_product_shape"
                       : data.antiderivative || data.integral                  ? "withheld_integration_shape"
                       : data.core.steps.empty()                               ? "withheld_no_derivation"
                                                                               : "withheld_uncertifiable_step";
  set_item(d.get(), "reason", str(reason));
  Ref blocking = Ref::check(PyList_New(0));
  if (!cert && !claim && !data.antiderivative && !data.integral && !data.core.steps.empty()) {
    const ExprPool& pool = pool_of(self);
    // The texts rendered once for the steps, under their shared budget: a log
    // of large shared graphs would otherwise print each of them again.
    const std::vector<RenderedStep>& texts = rendered_steps(self);
    for (size_t i = 0; i < data.core.steps.size(); ++i) {
      const RewriteStep& st = data.core.steps[i];
      if (lean::lean_step_certifiable(st, data.derivative_var, pool)) continue;
      Ref b = new_dict();
      set_item(b.get(), "index", from_i64(int64_t(i)));
      set_item(b.get(), "rule", str(std::string(st.rule)));
      set_item(b.get(), "before", str(repeated(texts[i].before, left)));
      set_item(b.get(), "after", str(repeated(texts[i].after, left)));
      if (PyList_Append(blocking.get(), b.get()) < 0) throw_error_set();
    }
  }
  set_item(d.get(), "blocking_steps", blocking);
  // A certificate whose proof leans on a catch-all tactic is not known to check.
  set_item(d.get(), "status", str(!cert ? "none" : cert->unchecked ? "unchecked" : "certified"));
  return d;
}

// A definite integral is checked against a rigorous quadrature enclosure of
// the same integral: a numeric gate, and the record says so. With parameters
// the enclosures are of instances, the parameters at values their domains and
// the answer's side conditions admit, and the record names them.
Ref integral_verification(PyObject* self, const IntegralPayload& p, std::vector<std::string> conditions) {
  ExprPool& pool = kernel_pool(as_result(self)->pool);
  const DerivedExpr& core = data_of(self).core;
  const bool parametric = !parameters_of({p.integrand, p.lower, p.upper}, p.var, pool).empty();
  SampledVerdict sampled;
  if (parametric) {
    // The conditions on the parameters; those of the antiderivative's own
    // steps on the variable of integration say nothing about the instances.
    std::vector<SideCondition> facts;
    for (const RewriteStep& st : core.steps)
      for (const SideCondition& c : st.side_conditions)
        if (is_free_of(c.expr, p.var, pool)) add_fact_once(facts, c);
    sampled = check_at_parameter_samples(core.value, p.integrand, p.var, p.lower, p.upper, facts, pool);
  } else {
    sampled.check = check_definite_value(core.value, p.integrand, p.var, p.lower, p.upper, pool);
  }
  const DefiniteCheck check = sampled.check;
  const std::string where = parametric ? "_at_parameter_samples" : "";
  Ref d = new_dict();
  set_item(d.get(), "status", str(check == DefiniteCheck::Enclosed ? "numerically_checked" : "unverified"));
  set_item(d.get(), "evidence", str(check == DefiniteCheck::Enclosed    ? "value_inside_rigorous_quadrature_enclosure" + where
                                    : check == DefiniteCheck::Disagrees ? "value_outside_rigorous_quadrature_enclosure" + where
                                                                        : std::string("none")));
  set_item(d.get(), "externally_verified", boolean(false));
  set_item(d.get(), "artifact_format", none());
  set_item(d.get(), "side_conditions", str_list(conditions));
  set_item(d.get(), "method", str(check == DefiniteCheck::Unchecked ? "derivation_log" : "validated_quadrature" + where));
  // The instances whose enclosure held the value (or, on a disagreement, the one that excluded it).
  set_item(d.get(), "checked_at", str_list(sampled.enclosed_at));
  return d;
}

Ref verification(PyObject* self, size_t& left) {
  std::vector<std::string> conditions;
  for (const RenderedStep& s : rendered_steps(self))
    for (const std::string& c : s.side_conditions) conditions.push_back(repeated(c, left));
  if (const auto& payload = data_of(self).integral) return integral_verification(self, *payload, conditions);
  // An antiderivative is checked here, on the first request (and kept): the
  // record states what the gate shows, not what a strategy claimed.
  const DerivedData& data = data_of(self);
  if (!data.verdict) {
    // Kept only once the check has ended (a budget may stop it).
    const auto& payload = data.antiderivative;
    data.verdict = payload ? verify_antiderivative(data.core.value, payload->integrand, payload->var,
                                                   kernel_pool(as_result(self)->pool), data.core.steps)
                           : Verdict::Rejected;
  }
  const Verdict verdict = *data.verdict;
  const bool certified = certificate_of(self).has_value();
  const char* status = verdict == Verdict::Exact     ? "exactly_verified"
                       : verdict == Verdict::Numeric ? "numerically_checked"
                       : certified                   ? "certificate_available"
                                                     : "unverified";
  const char* evidence = verdict == Verdict::Exact     ? "antiderivative_derivative_identity"
                         : verdict == Verdict::Numeric ? "antiderivative_numeric_samples"
                         : certified                   ? "derivation_log"
                                                       : "none";
  const char* method = verdict == Verdict::Exact     ? "in_kernel_symbolic_residual"
                       : verdict == Verdict::Numeric ? "floating_point_samples"
                                                     : "derivation_log";
  Ref d = new_dict();
  set_item(d.get(), "status", str(status));
  set_item(d.get(), "evidence", str(evidence));
  set_item(d.get(), "externally_verified", boolean(false));
  set_item(d.get(), "artifact_format", certified ? str("lean4") : none());
  set_item(d.get(), "side_conditions", str_list(conditions));
  set_item(d.get(), "method", str(method));
  return d;
}

Ref steps_list(PyObject* self, bool compact) {
  Ref list = Ref::check(PyList_New(0));
  for (const RenderedStep& s : rendered_steps(self)) {
    Ref d = new_dict();
    if (compact) {
      set_item(d.get(), "r", str(s.rule));
      if (!s.side_conditions.empty()) set_item(d.get(), "s", str_list(s.side_conditions));
    } else {
      set_item(d.get(), "rule", str(s.rule));
      set_item(d.get(), "before", str(s.before));
      set_item(d.get(), "after", str(s.after));
      set_item(d.get(), "side_conditions", str_list(s.side_conditions));
    }
    if (PyList_Append(list.get(), d.get()) < 0) throw_error_set();
  }
  return list;
}

// True for "compact", false for "full"; ValueError for anything else.
bool compact_mode(const CallArgs& a) {
  if (!a[0]) return false;
  const std::string mode = to_string(a, 0);
  if (mode == "full") return false;
  if (mode == "compact") return true;
  raise(PyExc_ValueError,
        "DerivedResult.to_dict/to_json: mode must be 'full' or 'compact', got " + debug_quoted(a[0]));
}

// The record holds the whole value or is refused, with the size code and
// before any certificate work: a value that shares its parts can stand for a
// text far past what a record can carry.
std::string record_value_text(PyObject* self) {
  auto text = value_text(self);
  if (text) return std::move(*text);
  errors::CodedError refusal = errors::SizeLimitError::coded();
  refusal.message = fmt::format("the text of the value passes {} bytes; its graph shares subexpressions that "
                                "stand for a far larger tree", kPlainTextLimit);
  refusal.remediation = "read the value through .value and its parts with node()";
  raise_coded(refusal);
}

Ref envelope(PyObject* self, bool compact) {
  const std::string value = record_value_text(self);
  // The record's repeated texts share what its value and steps leave.
  size_t left = record_left(self);
  Ref ver = verification(self, left);
  Ref cert = certificate_status(self, left);
  Ref d = new_dict();
  set_item(d.get(), "kind", str("quorvane.derived_result"));
  set_item(d.get(), "schema_version", from_i64(kSchemaVersion));
  set_item(d.get(), "steps_schema_version", from_i64(kStepsSchemaVersion));
  set_item(d.get(), "value", str(value));
  if (compact) {
    Ref v = new_dict(), c = new_dict();
    set_item(v.get(), "status", get_item(ver.get(), "status"));
    set_item(v.get(), "externally_verified", get_item(ver.get(), "externally_verified"));
    set_item(c.get(), "certifiable", get_item(cert.get(), "certifiable"));
    set_item(c.get(), "reason", get_item(cert.get(), "reason"));
    ver = v;
    cert = c;
  }
  set_item(d.get(), "verification", ver);
  set_item(d.get(), "certificate_status", cert);
  set_item(d.get(), "steps", steps_list(self, compact));
  set_item(d.get(), "has_certificate", boolean(certificate_of(self).has_value()));
  return d;
}

// ---- Python members

PyObject* get_value(PyObject* self, void*) {
  return slot([&] { return new_expr(as_result(self)->pool, data_of(self).core.value).release(); });
}
PyObject* get_derivation(PyObject* self, void*) {
  return slot([&] { return str(derivation_text(self)).release(); });
}
PyObject* get_steps(PyObject* self, void*) { return slot([&] { return steps_list(self, false).release(); }); }
PyObject* get_certificate(PyObject* self, void*) {
  return slot([&] {
    auto c = certificate_of(self);
    return c ? str(c->text).release() : Py_NewRef(Py_None);
  });
}
PyObject* get_verification(PyObject* self, void*) {
  return slot([&] {
    size_t left = record_left(self);
    return verification(self, left).release();
  });
}
PyObject* get_certificate_status(PyObject* self, void*) {
  return slot([&] {
    size_t left = record_left(self);
    return certificate_status(self, left).release();
  });
}

PyObject* to_dict(PyObject* self, const CallArgs& a) {
  const bool compact = compact_mode(a);
  return envelope(self, compact).release();
}

PyObject* to_json(PyObject* self, const CallArgs& a) {
  const bool compact = compact_mode(a);
  Ref env = envelope(self, compact);
  Ref json = Ref::check(PyImport_ImportModule("json"));
  Ref dumps = Ref::check(PyObject_GetAttrString(json.get(), "dumps"));
  return Ref::check(PyObject_CallFunctionObjArgs(dumps.get(), env.get(), nullptr)).release();
}

int result_bool(PyObject* self) {
  PyObject* truth = slot([&] { return boolean(!is_zero_literal(pool_of(self), data_of(self).core.value)).release(); });
  if (!truth) return -1;
  Py_DECREF(truth);
  return truth == Py_True ? 1 : 0;
}

PyObject* result_repr(PyObject* self) {
  return slot([&] {
    return str("DerivedResult(value=" + render_expr_strict(pool_of(self), data_of(self).core.value) + ")").release();
  });
}

PyObject* result_richcompare(PyObject* self, PyObject* other, int op) {
  return slot([&]() -> PyObject* {
    if (op != Py_EQ && op != Py_NE) return Py_NewRef(Py_NotImplemented);
    bool equal = false;
    const ExprId value = data_of(self).core.value;
    if (is_derived_result(other))
      equal = as_result(other)->pool == as_result(self)->pool && data_of(other).core.value == value;
    else if (is_expr(other))
      equal = as_expr(other)->pool == as_result(self)->pool && expr_id_of(other) == value;
    return boolean(equal == (op == Py_EQ)).release();
  });
}

void result_dealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  delete as_result(self)->data;
  Py_XDECREF(as_result(self)->value_expr);
  Py_XDECREF(as_result(self)->pool);
  reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free))(self);
  Py_DECREF(type);
}

PyGetSetDef kGetters[] = {
    {"value", get_value, nullptr, nullptr, nullptr},
    {"derivation", get_derivation, nullptr, nullptr, nullptr},
    {"steps", get_steps, nullptr, nullptr, nullptr},
    {"certificate", get_certificate, nullptr,
     "Lean 4 proof certificate (``.lean`` source), when the derivation log is\n"
     "certifiable without ``sorry`` and without false unwrapped equalities.\n"
     "\n"
     "Returns ``None`` when the log is empty, records an integration (where\n"
     "``integrand = F`` would be false), the Tendsto emitter does not\n"
     "recognise the limit pattern, or the proof would require an admission\n"
     "(B3).",
     nullptr},
    {"verification", get_verification, nullptr,
     "Machine-readable evidence metadata for this derived result.\n"
     "\n"
     "A generated Lean source artifact is not a statement that Lean has\n"
     "checked it. An indefinite integration result is ``exactly_verified``\n"
     "only when its symbolic derivative residual simplifies to zero. A\n"
     "definite integral is checked against rigorous quadrature enclosures; with\n"
     "parameters, at sampled values that their domains and the answer's side\n"
     "conditions admit, which ``checked_at`` lists.",
     nullptr},
    {"certificate_status", get_certificate_status, nullptr,
     "Why this result does (or does not) carry a Lean certificate.\n"
     "\n"
     "Returns a dict with:\n"
     "\n"
     "* ``certifiable`` \u2014 ``True`` iff :attr:`certificate` is not ``None``.\n"
     "* ``reason`` \u2014 stable reason code: ``\"emitted\"``,\n"
     "  ``\"withheld_no_derivation\"`` (nothing was rewritten, so there is\n"
     "  nothing to prove), ``\"withheld_integration_shape\"`` (the integral\n"
     "  falls outside the FTC fragment the emitter can encode),\n"
     "  ``\"withheld_tendsto_shape\"`` (the limit falls outside the\n"
     "  ``Filter.Tendsto`` fragment the emitter can encode),\n"
     "  ``\"withheld_gosper_shape\"`` (the sum falls outside the Finset\n"
     "  telescope fragment), ``\"withheld_product_shape\"`` (the product is\n"
     "  not the `\u220f k = n!` identity), or\n"
     "  ``\"withheld_uncertifiable_step\"``.\n"
     "* ``blocking_steps`` \u2014 for ``withheld_uncertifiable_step``, the list of\n"
     "  ``{\"index\", \"rule\", \"before\", \"after\"}`` records whose rewrite rule has\n"
     "  no sound Lean encoding today. This is a *diagnostic*: an empty list\n"
     "  with ``certifiable=False`` means the whole-derivation gate withheld\n"
     "  for a reason not attributable to a single step.\n"
     "* ``status`` \u2014 ``\"certified\"`` when every step is proved by a\n"
     "  tactic chosen for its shape, ``\"unchecked\"`` when some step leans on a\n"
     "  catch-all tactic that may fail to close its goal, ``\"none\"`` without\n"
     "  a certificate. Neither is a check by Lean.\n"
     "\n"
     "The certifiability boundary this reports is exactly the one tabulated by\n"
     ":func:`quorvane.certificate_coverage`.",
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyMethodDef kMethods[] = {
    method<"to_dict($self, mode=\"full\")\n--\n\n"
           "Stable, versioned dict envelope for machine/agent consumers.\n"
           "\n"
           "``mode=\"full\"`` (default) carries the same information as\n"
           "``.steps`` / ``.verification`` / ``.certificate_status`` combined\n"
           "under one discriminated envelope (``kind=\"quorvane.derived_result\"``,\n"
           "versioned by :attr:`SCHEMA_VERSION` / :attr:`STEPS_SCHEMA_VERSION`).\n"
           "\n"
           "``mode=\"compact\"`` is strictly smaller and intended for hot loops /\n"
           "tight agent context budgets:\n"
           "\n"
           "* ``steps`` entries drop ``before``/``after`` (usually the largest\n"
           "  strings in a derivation \u2014 the single biggest token cost) and use\n"
           "  short keys: ``r`` (rule name) and ``s`` (``side_conditions``,\n"
           "  *omitted entirely* when the list is empty).\n"
           "* ``verification`` is pruned to ``status`` and\n"
           "  ``externally_verified`` only \u2014 the two fields that carry the\n"
           "  honesty signal (whether this result is verified, and whether that\n"
           "  verification happened out-of-process). ``verification[\"status\"]``\n"
           "  is **never** renamed, abbreviated, or omitted in compact mode.\n"
           "* ``certificate_status`` is pruned to ``certifiable`` and\n"
           "  ``reason``; the ``blocking_steps`` diagnostic list (which repeats\n"
           "  ``before``/``after`` expression text) is dropped.\n"
           "\n"
           "Neither mode ever includes the Lean certificate source text \u2014 use\n"
           "the :attr:`certificate` getter for that. ``has_certificate`` (a\n"
           "bool) plus ``certificate_status.reason`` is enough to know whether a\n"
           "certificate exists and why not, without paying for the source.\n"
           "\n"
           "Raises ``ValueError`` for any ``mode`` other than ``\"full\"`` /\n"
           "``\"compact\"``.",
           to_dict>(),
    method<"to_json($self, mode=\"full\")\n--\n\n"
           "``json.dumps(self.to_dict(mode=mode))``, via Python's own ``json``\n"
           "module so the output matches what an agent's own ``json.dumps``\n"
           "would produce. See :meth:`to_dict` for the schema.",
           to_json>(),
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot kSlots[] = {
    {Py_tp_new, reinterpret_cast<void*>(refuse_construction)},
    {Py_tp_dealloc, reinterpret_cast<void*>(result_dealloc)},
    {Py_tp_repr, reinterpret_cast<void*>(result_repr)},
    {Py_tp_richcompare, reinterpret_cast<void*>(result_richcompare)},
    {Py_tp_getset, kGetters},
    {Py_tp_methods, kMethods},
    {Py_nb_bool, reinterpret_cast<void*>(result_bool)},
    {0, nullptr},
};
PyType_Spec kSpec = {"quorvane.DerivedResult", sizeof(DerivedResultObject), 0, Py_TPFLAGS_DEFAULT, kSlots};

}  // namespace

PyObject* derived_result_type() {
  static PyObject* type = nullptr;
  if (type) return type;
  Ref created = Ref::steal(PyType_FromSpec(&kSpec));
  if (!created) return nullptr;
  const std::pair<const char*, long> kAttributes[] = {{"SCHEMA_VERSION", kSchemaVersion},
                                                      {"STEPS_SCHEMA_VERSION", kStepsSchemaVersion}};
  for (auto [name, value] : kAttributes) {
    Ref v = Ref::steal(PyLong_FromLong(value));
    if (!v || PyObject_SetAttrString(created.get(), name, v.get()) < 0) return nullptr;
  }
  type = created.release();
  return type;
}

Ref new_derived_result(PyObject* pool_object, DerivedExpr core, std::optional<ExprId> derivative_var,
                       std::optional<AntiderivativePayload> antiderivative,
                       std::optional<IntegralPayload> integral) {
  PyObject* type = derived_result_type();
  if (!type) throw_error_set();
  auto data =
      std::make_unique<DerivedData>(DerivedData{std::move(core), derivative_var, antiderivative, integral, {}, {}, 0, {}, {}});
  Ref obj = Ref::check(PyType_GenericAlloc(reinterpret_cast<PyTypeObject*>(type), 0));
  as_result(obj.get())->pool = Py_NewRef(pool_object);
  as_result(obj.get())->data = data.release();
  return obj;
}

Ref new_claim_result(PyObject* pool_object, DerivedExpr core, ClaimPayload claim) {
  Ref obj = new_derived_result(pool_object, std::move(core));
  as_result(obj.get())->data->claim = claim;
  return obj;
}

std::optional<std::string> derived_result_lean_text(PyObject* o) {
  if (!is_derived_result(o)) return std::nullopt;
  const DerivedData& d = data_of(o);
  ExprPool& pool = kernel_pool(as_result(o)->pool);
  require_depth(pool, d.core.value);
  // A result with a payload has the `certificate` attribute's text; one
  // without states its rewrite log, even an empty one.
  if (d.antiderivative || d.integral || !std::holds_alternative<std::monostate>(d.claim)) {
    const auto c = certificate_of(o);
    return c ? c->text : std::string();
  }
  const lean::LeanCertificate c = lean::lean_rewrite_certificate(d.core, pool, d.derivative_var);
  return lean::acceptable_certificate(c.text) ? c.text : std::string();
}

PyObject* derived_result_value_expr(PyObject* o) {
  if (!is_derived_result(o)) return nullptr;
  DerivedResultObject* r = as_result(o);
  if (!r->value_expr) r->value_expr = new_expr(r->pool, r->data->core.value).release();
  return r->value_expr;
}

std::optional<DerivedResultView> derived_result_view(PyObject* o) {
  if (!is_derived_result(o)) return std::nullopt;
  return DerivedResultView{as_result(o)->pool, &data_of(o).core, data_of(o).derivative_var};
}

}  // namespace quorvane::py
