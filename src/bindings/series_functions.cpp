// `series` and `limit`: the expansion and limit engines from Python. Both run
// with the interpreter lock released on the calling thread, so the caller's
// budget frame applies and request_cancel() from another thread reaches them.
#include <fmt/format.h>

#include "bindings/areas.hpp"
#include "bindings/convert.hpp"
#include "bindings/derived_result.hpp"
#include "bindings/expr_objects.hpp"
#include "bindings/expr_text.hpp"
#include "bindings/series_class.hpp"
#include "bindings/value_conversions.hpp"
#include "calculus/limit.hpp"
#include "calculus/series.hpp"

namespace quorvane::py {

namespace {

// 1,048,576 terms.
constexpr uint64_t kOrderLimit = uint64_t(1) << 20;

// The bound itself is allowed: 1048576 passes and 1048577 raises ValueError.
void check_order_limit(std::string_view label, uint64_t n) {
  if (n > kOrderLimit) raise(PyExc_ValueError, fmt::format("{} must be at most {} (got {})", label, kOrderLimit, n));
}

// Being noreturn, it can end a function that must return a value, as it does in series_py.
[[noreturn]] void raise_series(const std::string& code, const std::string& message, const std::string& hint) {
  raise_coded(errors::CodedError{errors::ExceptionClass::SeriesError, code, message, hint});
}

// Everything that touches Python objects is done before or after the unlocked block; the core call
// between them works on plain ids and the kernel pool.
PyObject* series_py(const CallArgs& a) {
  PyObject* expr = expr_arg(a[0], "expr");
  PyObject* pool_object = as_expr(expr)->pool;
  const ExprId var = expr_arg_in(pool_object, a[1], "var");
  // The order is read before the point, so when both are bad the error is about the order.
  const uint64_t order64 = to_u64(a, 3);
  // Keeps the later cast to 32 bits lossless. Two limits apply in turn: 5000000000 raises
  // OverflowError here, while 2000000 passes and then raises ValueError in check_order_limit.
  if (order64 > UINT32_MAX) raise(PyExc_OverflowError, "out of range integral type conversion attempted");
  const ExprId point = expr_like_in(pool_object, a[2]);
  const ExprId e = expr_id_of(expr);
  ExprPool& pool = kernel_pool(pool_object);
  require_depth(pool, e);
  check_order_limit("series order", order64);
  // Declared outside the unlocked block so that it is destroyed, and its reference count touched,
  // with the interpreter lock held.
  const Ref keep_pool = Ref::borrow(pool_object);
  // Declared before the block so that the outcome outlives it and is turned into Python objects
  // after the lock has been taken again.
  std::expected<ExprId, SeriesError> r;
  {
    ReleaseGil released;
    r = series_entry(e, var, point, static_cast<uint32_t>(order64), pool);
  }
  if (r) return new_series(pool_object, *r).release();
  const SeriesError& err = r.error();
  // An unreachable order has two causes told apart by the note: a budget that ran out raises the
  // budget's own error, and the internal ceiling raises E-SERIES-003. Without a note the general
  // error at the end is raised.
  if (err.kind == SeriesError::Kind::OrderUnreachable) {
    if (std::optional<SeriesNote> note = take_series_note()) {
      if (note->budget) raise_coded(note->budget->coded());
      raise_series("E-SERIES-003", series_ceiling_message(*note),
                   "ask for a lower order, raise the budget, or rewrite the expression so its repeated derivatives "
                   "close (nested radicals grow by a constant factor per coefficient)");
    }
  }
  raise_series(err.code(), err.message(), err.remediation());
}

// Surrounding blanks are ignored, so " + " means the same as "+". A missing argument, None and any
// text other than the two signs give the two-sided limit; an object that is not a string is a
// TypeError.
LimitDirection direction_arg(PyObject* dir) {
  if (!dir || dir == Py_None) return LimitDirection::TwoSided;
  if (!PyUnicode_Check(dir))
    raise(PyExc_TypeError, "argument 'dir': '" + type_name(dir) + "' object cannot be converted to 'PyString'");
  Ref stripped = Ref::check(PyObject_CallMethod(dir, "strip", nullptr));
  Py_ssize_t n = 0;
  // The characters belong to the stripped string, which must therefore stay alive until the
  // comparisons are done.
  const char* s = PyUnicode_AsUTF8AndSize(stripped.get(), &n);
  if (!s) throw_error_set();
  if (n == 1 && s[0] == '+') return LimitDirection::Plus;
  if (n == 1 && s[0] == '-') return LimitDirection::Minus;
  return LimitDirection::TwoSided;
}

// Follows the same plan as series_py: convert and check with the lock held, compute without it,
// then wrap.
PyObject* limit_py(const CallArgs& a) {
  PyObject* expr = expr_arg(a[0], "expr");
  PyObject* pool_object = as_expr(expr)->pool;
  const ExprId var = expr_arg_in(pool_object, a[1], "var");
  const ExprId point = expr_like_in(pool_object, a[2]);
  const LimitDirection dir = direction_arg(a[3]);
  const ExprId e = expr_id_of(expr);
  ExprPool& pool = kernel_pool(pool_object);
  require_depth(pool, e);
  const Ref keep_pool = Ref::borrow(pool_object);
  std::expected<ExprId, LimitError> r;
  {
    // Released for the core call alone; the closing brace takes the lock back before the outcome
    // is examined.
    ReleaseGil released;
    r = limit(e, var, point, dir, pool);
  }
  // The result has no derivation steps. Its payload stores the question itself, that is
  // expression, variable, point and direction, next to the value.
  if (r) return new_claim_result(pool_object, DerivedExpr{{}, *r}, LimitPayload{e, var, point, dir}).release();
  // When a budget was behind the exceeded depth, its error is raised in place of the LimitError;
  // with no note the code below reports the LimitError.
  if (r.error().kind == LimitError::Kind::DepthExceeded)
    if (std::optional<BudgetError> b = last_limit_note()) raise_coded(b->coded());
  raise_coded(errors::CodedError{errors::ExceptionClass::LimitError, r.error().code(), r.error().message(),
                                 r.error().remediation()});
}

// The indexes used in the wrappers follow the parameter order: a[2] is the point in both, a[3] is
// the order for series and the direction for limit.
constexpr FunctionBinding kFunctions[] = {
    bind<"series", series_py>(
        "The truncated expansion of ``expr`` in ``var`` about ``point`` as a ``Series``:\n"
        "Taylor, Laurent (negative powers at a pole) or Puiseux (fractional powers at\n"
        "a branch point), ending in an explicit O(h^n) remainder, h = var - point.\n"
        "With ``order`` = n and a leading exponent s the terms below h^(n + min(s, 0))\n"
        "are given. Coefficients are exact; they are built by truncated power-series\n"
        "arithmetic with each coefficient simplified once. The expansion honours an\n"
        "active ``Budget`` and otherwise an internal work ceiling; running out of room\n"
        "raises ``SeriesError`` E-SERIES-003 (or ``BudgetExceededError``) and never\n"
        "returns a shorter series. The interpreter lock is released during the call."),

    bind<"limit", limit_py>(
        "The limit of ``expr`` as ``var`` tends to ``point`` (an expression, or\n"
        "+/- infinity), two-sided unless ``dir`` is \"+\" or \"-\", as a ``DerivedResult``;\n"
        "``LimitError`` with a code when it cannot be established (a value is never\n"
        "guessed: an undecided sign or a disagreeing numeric check refuses). The\n"
        "interpreter lock is released for the duration of the core call, as for\n"
        "``integrate``, so that ``request_cancel()`` reaches a running call and the\n"
        "caller's budget applies."),
};

constexpr ClassBinding kClasses[] = {
    {"Series", &series_type},
};

}  // namespace

AreaBindings series_functions_area() { return {kFunctions, kClasses}; }

}  // namespace quorvane::py
