#pragma once
// Evaluation of expressions at given symbol values: real doubles, exact
// rationals, complex doubles and rigorous balls. Small interpreters that know
// the arithmetic nodes and a handful of function names each. Every evaluator
// remembers the values of nodes within one call and refuses expressions deeper
// than the depth guard.
#include <absl/container/flat_hash_map.h>
#include <gmpxx.h>

#include <cstdint>
#include <expected>

#include "eval/eval_error.hpp"
#include "eval/interval_eval.hpp"
#include "kernel/pool.hpp"

namespace quorvane {

struct ComplexF64 {
  double re = 0;
  double im = 0;
  bool operator==(const ComplexF64&) const = default;
};

using F64Bindings = absl::flat_hash_map<ExprId, double>;
using ExactBindings = absl::flat_hash_map<ExprId, mpq_class>;
using ComplexBindings = absl::flat_hash_map<ExprId, ComplexF64>;

std::expected<double, EvalError> eval_f64(ExprId expr, const ExprPool& pool, const F64Bindings& bindings);
// eval_f64, with a value that is not finite refused as NonFinite.
std::expected<double, EvalError> evaluate_f64(ExprId expr, const ExprPool& pool, const F64Bindings& bindings);
std::expected<bool, EvalError> eval_f64_predicate(ExprId pred, const ExprPool& pool, const F64Bindings& bindings);

// Exact powers, sums and products whose result would pass this many bits
// (about five million digits) are refused as NonFinite: past it one GMP
// multiplication takes most of a second and cannot be interrupted, and far
// past it GMP aborts on the allocation.
inline constexpr uint64_t kMaxExactPowerBits = uint64_t(1) << 24;

std::expected<mpq_class, EvalError> eval_exact(ExprId expr, const ExprPool& pool, const ExactBindings& bindings);
std::expected<mpq_class, EvalError> evaluate_exact(ExprId expr, const ExprPool& pool,
                                                   const ExactBindings& bindings);
std::expected<bool, EvalError> eval_exact_predicate(ExprId pred, const ExprPool& pool,
                                                    const ExactBindings& bindings);
// base^n; 0^0 = 1; a zero base with n < 0 is DivisionByZero.
std::expected<mpq_class, EvalError> exact_pow(mpq_class base, int64_t n);

std::expected<ComplexF64, EvalError> eval_complex(ExprId expr, const ExprPool& pool, const ComplexBindings& bindings);
// eval_complex, refused as NonFinite unless both parts are finite.
std::expected<ComplexF64, EvalError> evaluate_complex(ExprId expr, const ExprPool& pool,
                                                   const ComplexBindings& bindings);
std::expected<ComplexF64, EvalError> complex_powi(ComplexF64 z, int64_t n);
std::expected<ComplexF64, EvalError> complex_pow(ComplexF64 z, ComplexF64 w);
std::expected<ComplexF64, EvalError> complex_sqrt(ComplexF64 z);

// Ball evaluation with "no enclosure" as the error NoEnclosure.
std::expected<ArbBall, EvalError> evaluate_interval(ExprId expr, const ExprPool& pool, const IntervalEnv& env);

}  // namespace quorvane
