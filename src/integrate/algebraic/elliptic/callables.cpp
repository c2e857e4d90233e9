/*
 * Wraps coefficient lists and expressions as functions of a double t that return either a finite
 * value or nothing. The polynomial versions own their coefficient lists by move and use Horner
 * evaluation; the expression versions keep expression ids and a reference to the pool. Shared
 * conventions are that poor denominators or radicands are refused before dividing, and that an
 * overflowing quotient is caught by finite.
 */
#include "integrate/algebraic/elliptic/callables.hpp"

#include <cmath>
#include <optional>
#include <utility>

#include "integrate/algebraic/elliptic/constants.hpp"

namespace quorvane {

namespace {

std::optional<double> finite(double v) {
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

}  // namespace

F64Evaluator higher_kind_target(F64Coefficients p, F64Coefficients n, F64Coefficients d) {
  return [p = std::move(p), n = std::move(n), d = std::move(d)](double t) -> std::optional<double> {
    const double pt = horner_f64(p, t), dt = horner_f64(d, t);
    // Written as negated comparisons so that a NaN from Horner evaluation is refused as well; P(t)
    // must also be positive for the square root.
    if (p.empty() || !(pt > 1e-6) || !(std::fabs(dt) >= 1e-12)) return std::nullopt;
    return finite(std::sqrt(pt) * (horner_f64(n, t) / dt));
  };
}

F64Evaluator first_kind_target(F64Coefficients p, double c) {
  return [p = std::move(p), c](double t) -> std::optional<double> {
    const double pt = horner_f64(p, t);
    if (p.empty() || !(pt > 1e-6)) return std::nullopt;
    return finite(c / std::sqrt(pt));
  };
}

F64Evaluator polynomial_quotient(F64Coefficients q1, F64Coefficients q2) {
  return [q1 = std::move(q1), q2 = std::move(q2)](double t) -> std::optional<double> {
    const double den = horner_f64(q1, t);
    if (!(std::fabs(den) >= 1e-6)) return std::nullopt;
    return finite(horner_f64(q2, t) / den);
  };
}

F64Evaluator finite_value(ExprId e, ExprId x, const ExprPool& pool) {
  // The pool is captured by reference, so it must outlive the returned evaluator.
  return [e, x, &pool](double t) -> std::optional<double> {
    auto v = eval_f64_with_registry(e, x, pool, t);
    return v ? finite(*v) : std::nullopt;
  };
}

F64Evaluator positive_or_flagged(ExprId e, ExprId x, const ExprPool& pool, bool any_sign) {
  return [e, x, &pool, any_sign](double t) -> std::optional<double> {
    auto v = eval_f64_with_registry(e, x, pool, t);
    // any_sign lifts only the 1e-4 threshold; a missing or non-finite value is still refused.
    if (!v || !std::isfinite(*v) || !(any_sign || *v > 1e-4)) return std::nullopt;
    return v;
  };
}

F64Evaluator thresholded_magnitude(ExprId a, ExprId b, ExprId x, const ExprPool& pool) {
  return [a, b, x, &pool](double t) -> std::optional<double> {
    auto v = eval_f64_with_registry(a, x, pool, t);
    // a serves only as a gate: b is not evaluated unless a is finite and above 0.001.
    if (!v || !std::isfinite(*v) || !(*v > 0.001)) return std::nullopt;
    auto w = eval_f64_with_registry(b, x, pool, t);
    // The bound also excludes NaN and infinity, so no separate finiteness test is needed for b.
    if (!w || !(std::fabs(*w) < 1e6)) return std::nullopt;
    return std::fabs(*w);
  };
}

ConstantMaker constant_recogniser() {
  return [](ExprPool& pool, double v) { return recognize_constant(pool, v); };
}

}  // namespace quorvane
