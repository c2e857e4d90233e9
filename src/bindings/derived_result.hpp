#pragma once
// `DerivedResult`: the value of a derivation, its log, and the log's texts
// rendered once at construction. Built by the bindings of the derivation-
// producing functions; Python code cannot construct one.
#include <optional>
#include <utility>
#include <variant>

#include "bindings/py.hpp"
#include "calculus/limit.hpp"
#include "kernel/step_log.hpp"

namespace quorvane::py {

// Versions of the record layout of to_dict / to_json and of its step entries.
inline constexpr long kSchemaVersion = 1;
inline constexpr long kStepsSchemaVersion = 1;

PyObject* derived_result_type();  // borrowed; created on first use

// What an indefinite integration computed: the value is an antiderivative of
// `integrand` in `var`.
struct AntiderivativePayload {
  ExprId integrand;
  ExprId var;
};

// What a definite integration computed: the value is ∫ integrand d var from
// lower to upper.
struct IntegralPayload {
  ExprId integrand;
  ExprId var;
  ExprId lower;
  ExprId upper;
};

// What a limit computed: the value is the limit of f as var tends to point
// from the direction asked.
struct LimitPayload {
  ExprId f;
  ExprId var;
  ExprId point;
  LimitDirection dir;
};

// What a sum computed: with a range, the value is Σ summand for index from
// range->first to range->second; without, an antidifference of summand.
struct SumPayload {
  ExprId summand;
  ExprId index;
  std::optional<std::pair<ExprId, ExprId>> range;
};

// What a definite product computed: ∏ term for index from lower to upper.
struct ProductPayload {
  ExprId term;
  ExprId index;
  ExprId lower;
  ExprId upper;
};

using ClaimPayload = std::variant<std::monostate, LimitPayload, SumPayload, ProductPayload>;

// A new DerivedResult of that pool object; `derivative_var` is set by the
// differentiation bindings only, `antiderivative` by `integrate` only,
// `integral` by `integrate_definite` only.
Ref new_derived_result(PyObject* pool_object, DerivedExpr core, std::optional<ExprId> derivative_var = {},
                       std::optional<AntiderivativePayload> antiderivative = {},
                       std::optional<IntegralPayload> integral = {});
// A new DerivedResult whose certificate states the claim of that payload.
Ref new_claim_result(PyObject* pool_object, DerivedExpr core, ClaimPayload claim);

// The Lean text `to_lean` gives for a DerivedResult (empty when there is no
// certificate); nullopt for other objects. DepthLimitError for a too-deep value.
std::optional<std::string> derived_result_lean_text(PyObject* o);

// The value of a DerivedResult as an Expr (borrowed: it lives as long as the
// result); nullptr for other objects.
PyObject* derived_result_value_expr(PyObject* o);

// The core log, value and derivative variable of a DerivedResult; nullopt for other objects.
struct DerivedResultView {
  PyObject* pool_object;  // borrowed
  const DerivedExpr* core;
  std::optional<ExprId> derivative_var;
};
std::optional<DerivedResultView> derived_result_view(PyObject* o);

}  // namespace quorvane::py
