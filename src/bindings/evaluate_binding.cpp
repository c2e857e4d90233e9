// `evaluate` with its four backends and the `EvaluationResult` it returns, and
// `interval_eval`, which raises where `evaluate` reports. The area also
// registers the `ArbBall` class.
#include <absl/container/inlined_vector.h>
#include <gmpxx.h>

#include <algorithm>
#include <expected>
#include <iterator>
#include <limits>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "bindings/arb_ball_class.hpp"
#include "bindings/areas.hpp"
#include "bindings/convert.hpp"
#include "bindings/expr_objects.hpp"
#include "bindings/expr_text.hpp"
#include "bindings/methods.hpp"
#include "bindings/poly_numbers.hpp"
#include "bindings/py_numbers.hpp"
#include "bindings/value_conversions.hpp"
#include "eval/evaluate.hpp"
#include "errors/kernel_codes.hpp"

namespace quorvane::py {

namespace {

constexpr uint32_t kDefaultBallPrecision = 128;
constexpr uint32_t kFloatPrecision = 53;

// ---- EvaluationResult

struct ResultData {
  Ref status, backend, requested_mode, reason, requested_precision_bits, achieved_precision_bits, value, enclosure;
};

// The fields live in the object itself: one allocation per result.
struct ResultObject {
  PyObject_HEAD
  alignas(ResultData) unsigned char storage[sizeof(ResultData)];
};

ResultData& data_of(PyObject* o) {
  return *std::launder(reinterpret_cast<ResultData*>(reinterpret_cast<ResultObject*>(o)->storage));
}

PyObject* evaluation_result_type();

Ref new_result(ResultData d) {
  PyObject* type = evaluation_result_type();
  if (!type) throw_error_set();
  Ref obj = Ref::check(PyType_GenericAlloc(reinterpret_cast<PyTypeObject*>(type), 0));
  new (reinterpret_cast<ResultObject*>(obj.get())->storage) ResultData(std::move(d));
  return obj;
}

void result_dealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  data_of(self).~ResultData();
  reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free))(self);
  Py_DECREF(type);
}

template <Ref ResultData::*Field>
PyObject* get_field(PyObject* self, void*) {
  return Py_NewRef((data_of(self).*Field).get());
}
PyObject* get_is_enclosure(PyObject* self, void*) {
  return Py_NewRef(data_of(self).enclosure.get() != Py_None ? Py_True : Py_False);
}

PyGetSetDef kResultGetters[] = {
    {"value", get_field<&ResultData::value>, nullptr, nullptr, nullptr},
    {"status", get_field<&ResultData::status>, nullptr, nullptr, nullptr},
    {"backend", get_field<&ResultData::backend>, nullptr, nullptr, nullptr},
    {"requested_mode", get_field<&ResultData::requested_mode>, nullptr, nullptr, nullptr},
    {"requested_precision_bits", get_field<&ResultData::requested_precision_bits>, nullptr, nullptr, nullptr},
    {"achieved_precision_bits", get_field<&ResultData::achieved_precision_bits>, nullptr, nullptr, nullptr},
    {"enclosure", get_field<&ResultData::enclosure>, nullptr, nullptr, nullptr},
    {"is_enclosure", get_is_enclosure, nullptr, nullptr, nullptr},
    {"reason", get_field<&ResultData::reason>, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot kResultSlots[] = {
    {Py_tp_new, reinterpret_cast<void*>(refuse_construction)},
    {Py_tp_dealloc, reinterpret_cast<void*>(result_dealloc)},
    {Py_tp_getset, kResultGetters},
    {0, nullptr},
};
PyType_Spec kResultSpec = {"quorvane.EvaluationResult", sizeof(ResultObject), 0, Py_TPFLAGS_DEFAULT, kResultSlots};

PyObject* evaluation_result_type() {
  static PyObject* type = nullptr;
  return create_type_once(type, kResultSpec);
}

// ---- argument reading

PyObject* dict_arg(PyObject* o, std::string_view name) {
  if (!PyDict_Check(o)) argument_error(name, "'" + type_name(o) + "' object cannot be converted to 'PyDict'");
  return o;
}

std::optional<uint32_t> optional_u32(const CallArgs& a, size_t i) {
  if (!a.optional(i)) return std::nullopt;
  const uint64_t v = to_u64(a, i);
  if (v > std::numeric_limits<uint32_t>::max()) raise(PyExc_OverflowError, "out of range integral type conversion attempted");
  return uint32_t(v);
}

// A binding key: an Expr of the expression's pool.
ExprId binding_key(PyObject* pool_object, PyObject* raw_key) {
  PyObject* key = expr_like(raw_key);
  if (!key) raise(PyExc_TypeError, "'" + type_name(raw_key) + "' object cannot be converted to 'Expr'");
  require_same_pool(pool_object, as_expr(key)->pool);
  return expr_id_of(key);
}

// The (key, value) pairs in the dict's order, taken once per call: value
// conversions may call back into Python, which must not change what is being walked.
using BindingItems = absl::InlinedVector<std::pair<Ref, Ref>, 2>;

BindingItems binding_items(PyObject* bindings) {
  BindingItems out;
  out.reserve(size_t(PyDict_Size(bindings)));
  Py_ssize_t pos = 0;
  PyObject *key, *value;
  while (PyDict_Next(bindings, &pos, &key, &value)) out.emplace_back(Ref::borrow(key), Ref::borrow(value));
  return out;
}

// Calls f(key id, value) for every binding, in the dict's order.
template <class F>
void for_each_binding(PyObject* pool_object, const BindingItems& items, F&& f) {
  for (const auto& [key, value] : items) f(binding_key(pool_object, key.get()), value.get());
}

// The exact reading: it stops silently at the first value that is not exact.
// Whether every binding was read.
bool read_exact(PyObject* pool_object, const BindingItems& items, ExactBindings& out) {
  for (const auto& [key, value] : items) {
    const ExprId id = binding_key(pool_object, key.get());
    if (PyFloat_CheckExact(value.get())) return false;  // the usual inexact value, refused without raising
    try {
      out.insert_or_assign(id, extract_exact_binding(value.get()));
    } catch (const ErrorAlreadySet&) {
      PyErr_Clear();
      return false;
    }
  }
  return true;
}

// An interned text made once: the fields of every result share it, and
// keyword values written in Python source are this very object.
PyObject* interned(const char* text) {
  PyObject* s = PyUnicode_InternFromString(text);
  if (!s) throw_error_set();
  return s;  // kept for the life of the process
}

template <FixedName Text>
PyObject* interned_text() {
  static PyObject* s = interned(Text.text);
  return s;
}

template <FixedName Text>
Ref constant_text() {
  return Ref::borrow(interned_text<Text>());
}

Ref from_u32(std::optional<uint32_t> v) { return v ? from_u64(*v) : none(); }

// The backends that read a snapshot of the bindings; the ball backend reads the dict in place.
enum class Backend { Exact, F64, Complex };
enum class Mode { Auto, Exact, F64, Complex, Interval };

constexpr std::string_view kModes[] = {"auto", "exact", "f64", "complex", "interval"};

// The mode the text names, none for an unknown name; a value that is not a str
// is the argument error for "mode". Most calls pass the interned literal and
// match by identity.
std::optional<Mode> mode_of(PyObject* text) {
  PyObject* const names[] = {interned_text<"auto">(), interned_text<"exact">(), interned_text<"f64">(),
                             interned_text<"complex">(), interned_text<"interval">()};
  for (size_t i = 0; i < std::size(names); ++i)
    if (text == names[i]) return Mode(i);
  const std::string name = to_string(text, "mode");
  for (size_t i = 0; i < std::size(kModes); ++i)
    if (name == kModes[i]) return Mode(i);
  return std::nullopt;
}

// Whether some binding value is a ball. A type test calls no Python code, so
// the dict is walked in place.
bool any_ball(PyObject* bindings) {
  Py_ssize_t pos = 0;
  PyObject *key, *value;
  while (PyDict_Next(bindings, &pos, &key, &value))
    if (is_arb_ball(value)) return true;
  return false;
}

// Whether the call goes to the ball backend: by its mode, or by "auto" with a
// precision or a ball value.
bool uses_ball(Mode mode, bool precision_given, PyObject* bindings) {
  return mode == Mode::Interval || (mode == Mode::Auto && (precision_given || any_ball(bindings)));
}

// The backend named by the mode, or chosen by "auto" from the binding values
// when `uses_ball` said no. The exact reading fills `exact` in modes "exact" and "auto".
Backend choose_backend(Mode mode, PyObject* pool_object, const BindingItems& items, ExactBindings& exact) {
  if (mode == Mode::Exact) {
    read_exact(pool_object, items, exact);  // stops silently: later bindings stay unbound
    return Backend::Exact;
  }
  if (mode == Mode::F64) return Backend::F64;
  if (mode == Mode::Complex) return Backend::Complex;
  if (std::any_of(items.begin(), items.end(), [](const auto& kv) { return parse_complex_binding(kv.second.get()).has_value(); }))
    return Backend::Complex;
  return read_exact(pool_object, items, exact) ? Backend::Exact : Backend::F64;
}

// What one backend produced: a value, or the evaluation failure. The backend's
// name is an interned text that lives as long as the process.
struct Outcome {
  PyObject* backend = nullptr;
  std::optional<uint32_t> achieved_precision;
  std::expected<Ref, EvalError> value;
};

Outcome run_exact(ExprId id, const ExprPool& pool, const ExactBindings& table) {
  PyObject* name = interned_text<"exact_rational">();
  auto r = evaluate_exact(id, pool, table);
  if (!r) return {name, std::nullopt, std::unexpected(std::move(r.error()))};
  return {name, std::nullopt, rational_to_pyfraction(*r)};
}

Outcome run_f64(ExprId id, PyObject* pool_object, const BindingItems& items) {
  F64Bindings table;
  for_each_binding(pool_object, items, [&](ExprId k, PyObject* v) {
    const double x = PyFloat_AsDouble(v);
    if (x == -1.0 && PyErr_Occurred()) throw_error_set();
    table.insert_or_assign(k, x);
  });
  PyObject* name = interned_text<"interpreter_f64">();
  auto r = evaluate_f64(id, kernel_pool(pool_object), table);
  if (!r) return {name, kFloatPrecision, std::unexpected(std::move(r.error()))};
  return {name, kFloatPrecision, Ref::check(PyFloat_FromDouble(*r))};
}

// A complex or (re, im) pair, else a real scalar as (v, 0).
ComplexF64 complex_binding(PyObject* v) {
  if (std::optional<ComplexF64> z = parse_complex_binding(v)) return *z;
  const double x = PyFloat_AsDouble(v);
  if (!(x == -1.0 && PyErr_Occurred())) return {x, 0.0};
  PyErr_Clear();
  const long long n = PyLong_AsLongLong(v);
  if (!(n == -1 && PyErr_Occurred())) return {double(n), 0.0};
  PyErr_Clear();
  raise(PyExc_TypeError, "complex bindings must be complex numbers (or real scalars in mode='complex')");
}

Outcome run_complex(ExprId id, PyObject* pool_object, const BindingItems& items) {
  ComplexBindings table;
  for_each_binding(pool_object, items,
                   [&](ExprId k, PyObject* v) { table.insert_or_assign(k, complex_binding(v)); });
  PyObject* name = interned_text<"interpreter_complex_f64">();
  auto r = evaluate_complex(id, kernel_pool(pool_object), table);
  if (!r) return {name, kFloatPrecision, std::unexpected(std::move(r.error()))};
  return {name, kFloatPrecision, Ref::check(PyComplex_FromDoubles(r->re, r->im))};
}

// The ball backend reads the dict in place: the key and value checks and the
// ball copies call no Python code, so the dict cannot change under the walk.
Outcome run_ball(ExprId id, PyObject* pool_object, PyObject* bindings, uint32_t prec) {
  IntervalEnv env(prec);
  Py_ssize_t pos = 0;
  PyObject *key, *value;
  while (PyDict_Next(bindings, &pos, &key, &value)) {
    const ExprId k = binding_key(pool_object, key);
    if (!is_arb_ball(value)) raise(PyExc_TypeError, "interval bindings must be ArbBall values");
    env.bind(k, arb_ball_of(value));
  }
  PyObject* name = interned_text<"mpfr_ball">();
  auto r = evaluate_interval(id, kernel_pool(pool_object), env);
  if (!r) return {name, prec, std::unexpected(std::move(r.error()))};
  return {name, prec, new_arb_ball(std::move(*r))};
}

// ---- evaluate

PyObject* evaluate(const CallArgs& a) {
  PyObject* expr = expr_arg(a[0], "expr");
  PyObject* bindings = dict_arg(a[1], "bindings");
  PyObject* pool_object = as_expr(expr)->pool;
  const ExprId id = expr_id_of(expr);
  PyObject* mode_obj = a[2] ? a[2] : interned_text<"auto">();
  const std::optional<Mode> mode = mode_of(mode_obj);
  const std::optional<uint32_t> requested = optional_u32(a, 3);

  if (!mode) raise(PyExc_ValueError, "mode must be 'auto', 'exact', 'f64', 'complex', or 'interval'");
  if (requested) check_precision_bits(*requested);
  require_depth(kernel_pool(pool_object), id);

  Outcome out;
  if (uses_ball(*mode, requested.has_value(), bindings)) {
    out = run_ball(id, pool_object, bindings, requested.value_or(kDefaultBallPrecision));
  } else {
    const BindingItems items = binding_items(bindings);
    ExactBindings exact;
    switch (choose_backend(*mode, pool_object, items, exact)) {
      case Backend::Exact: out = run_exact(id, kernel_pool(pool_object), exact); break;
      case Backend::F64: out = run_f64(id, pool_object, items); break;
      case Backend::Complex: out = run_complex(id, pool_object, items); break;
    }
  }

  Ref requested_bits = from_u32(requested);
  if (!out.value) {
    Ref reason = str(eval_error_code(out.value.error()));
    return new_result({constant_text<"unsupported">(), constant_text<"none">(), Ref::borrow(mode_obj), std::move(reason),
                       std::move(requested_bits), none(), none(), none()})
        .release();
  }
  const bool is_ball = out.backend == interned_text<"mpfr_ball">();
  Ref achieved = from_u32(out.achieved_precision);
  Ref enclosure = is_ball ? *out.value : none();
  return new_result({constant_text<"ok">(), Ref::borrow(out.backend), Ref::borrow(mode_obj), none(), std::move(requested_bits),
                     std::move(achieved), std::move(*out.value), std::move(enclosure)})
      .release();
}

// ---- interval_eval

PyObject* interval_eval_py(const CallArgs& a) {
  PyObject* expr = expr_arg(a[0], "expr");
  PyObject* bindings = dict_arg(a[1], "bindings");
  PyObject* pool_object = as_expr(expr)->pool;
  const ExprId id = expr_id_of(expr);
  const uint32_t prec = check_precision_bits(optional_u32(a, 2).value_or(kDefaultBallPrecision));
  require_depth(kernel_pool(pool_object), id);
  IntervalEnv env(prec);
  for_each_binding(pool_object, binding_items(bindings), [&](ExprId k, PyObject* v) {
    if (!is_arb_ball(v)) raise(PyExc_TypeError, "'" + type_name(v) + "' object cannot be converted to 'ArbBall'");
    env.bind(k, arb_ball_of(v));
  });
  std::optional<ArbBall> r = interval_eval(env, id, kernel_pool(pool_object));
  // The evaluation code of "no enclosure" (an unbound symbol, an unsupported
  // node, or a value no ball at this precision encloses).
  if (!r)
    raise_coded(errors::CodedError{errors::ExceptionClass::DomainError, std::string(errors::kEvalCodes[9]),
                                   "expression could not be evaluated with ball arithmetic",
                                   "bind every symbol to an ArbBall, or raise the precision"});
  return new_arb_ball(std::move(*r)).release();
}

constexpr FunctionBinding kFunctions[] = {
    bind<"evaluate", evaluate>(),
    bind<"interval_eval", interval_eval_py>(
        "Evaluate a symbolic expression using rigorous interval (ball) arithmetic.\n\n"
        "`bindings` is a dict mapping Expr \u2192 ArbBall."),
};

constexpr ClassBinding kClasses[] = {
    {"EvaluationResult", evaluation_result_type},
    {"ArbBall", arb_ball_type},
};

}  // namespace

AreaBindings evaluation_area() { return {kFunctions, kClasses}; }

}  // namespace quorvane::py
