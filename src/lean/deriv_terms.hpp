#pragma once
// `HasDerivAt` proof terms for the inner functions the chain rule meets
// (x, c·x, x + c, c·x + d, x^n and their constant multiples), and the tactic
// for powers of sin, cos and exp of the variable.
#include <optional>
#include <string>

#include "lean/lean_scope.hpp"

namespace quorvane::lean {

std::optional<std::string> has_deriv_term(LeanScope& scope, ExprId u, ExprId x);
std::optional<std::string> affine_has_deriv_term(LeanScope& scope, ExprId u, ExprId x);
std::optional<std::string> product_has_deriv_term(LeanScope& scope, ExprId u, ExprId x);
// "hasDerivAt_pow {n} {x}" for x^n with n > 1.
std::optional<std::string> var_power_lemma(LeanScope& scope, ExprId id, ExprId x);
std::optional<std::string> function_has_deriv_term(LeanScope& scope, ExprId u, ExprId x);
std::optional<LeanTactic> elementary_power_tactic(LeanScope& scope, ExprId before, ExprId x);
// "Real.hasDerivAt_sin" for "sin" and likewise for cos and exp; empty otherwise.
std::string elementary_lemma(Head function);

}  // namespace quorvane::lean
