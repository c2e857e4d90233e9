#pragma once
// The shared double-precision evaluator: the IEEE value of an expression under
// a binding of symbols to doubles, with every function the registry can
// evaluate. Plain double arithmetic, no error bound. A missing value means
// "cannot be evaluated here" (an unbound symbol, a function without a double
// value, an undecided condition, a quantifier or order term); callers treat it
// as a point where nothing can be told numerically.
//
// The snapshot evaluators run the same rules over a private copy of the nodes
// (the interpreter of compiled functions), so they never touch a pool.
#include <absl/container/flat_hash_map.h>

#include <cstdint>
#include <expected>
#include <optional>

#include "eval/evaluate.hpp"
#include "kernel/pool.hpp"
#include "primitive/registry.hpp"

namespace quorvane {

enum class Truth : uint8_t { False, True, Undecided };

// Values of the nodes evaluated so far at one set of bindings.
using F64Memo = absl::flat_hash_map<ExprId, double>;
// Private copies of the nodes reachable from a root.
using NodeSnapshot = absl::flat_hash_map<ExprId, ExprData>;

enum class EvalExprError : uint8_t { NotEvaluable, NonFinite };

// The process-wide registry the evaluators read; built once, with probing.
const PrimitiveRegistry& evaluation_registry();

// The value, NaN and infinities included, or none. Fresh memo per call.
std::optional<double> try_eval_f64(ExprId expr, const F64Bindings& bindings, const ExprPool& pool);
// The same with the caller's memo, for several expressions at one point.
std::optional<double> eval_f64_node(ExprId expr, const F64Bindings& bindings, const ExprPool& pool, F64Memo& memo);
// The truth of a condition: exact decision of constant predicates first.
Truth eval_condition(ExprId expr, const F64Bindings& bindings, const ExprPool& pool, F64Memo& memo);
// A finite value, or why there is none.
std::expected<double, EvalExprError> eval_expr(ExprId expr, const F64Bindings& bindings, const ExprPool& pool);

// Snapshot twins. `eval_snapshot_node` evaluates Symbol to Piecewise;
// `eval_snapshot_operand` the same without Piecewise (relation operands inside
// snapshot conditions); an id missing from the snapshot gives nothing.
std::optional<double> eval_snapshot_node(ExprId expr, const F64Bindings& bindings, const NodeSnapshot& snapshot,
                                         F64Memo& memo);
std::optional<double> eval_snapshot_operand(ExprId expr, const F64Bindings& bindings, const NodeSnapshot& snapshot,
                                            F64Memo& memo);
Truth eval_snapshot_condition(ExprId expr, const F64Bindings& bindings, const NodeSnapshot& snapshot, F64Memo& memo);

// Powers with the exponent node -1, 2 or 3 are the quotient 1/b, the product
// b*b and the product (b*b)*b: the arithmetic that C source and native code
// write for them, so every form computes the same double. Other powers are the
// C library's pow. `small_integer_exponent` recognises those exponent nodes.
std::optional<int> small_integer_exponent(const ExprData* exp);
double power_f64(double base, double exp, std::optional<int> small);

// Whether sqrt(a) = sqrt(b) * sqrt(c)^-1 holds numerically in `var`: the count
// of agreeing sample points (0 to 10), or none at the first disagreement.
std::optional<unsigned> sqrt_split_agreement(ExprId a, ExprId b, ExprId c, ExprId var, ExprPool& pool);

}  // namespace quorvane
