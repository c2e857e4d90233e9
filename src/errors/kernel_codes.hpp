#pragma once
// Code tables of the expression kernel (budgets, expression depth,
// differentiation, evaluation), of integration and of residues.
#include <array>
#include <string_view>

#include "errors/coded_error.hpp"

namespace quorvane::errors {

// BudgetError: wall clock, steps, cancelled. The caller raises it as
// BudgetExceededError.
inline constexpr CodeRow kBudgetRows[] = {
    {"E-BUDGET-001", "budget exceeded: wall-clock limit {} elapsed ({} elapsed)", "raise Budget(wall_ms=...), or accept a heuristic/numeric result for this candidate instead of an exact one"},
    {"E-BUDGET-002", "budget exceeded: step limit {} reached ({} steps taken)", "raise Budget(max_steps=...), or accept a partial/heuristic result for this candidate instead of an exact one"},
    {"E-BUDGET-003", "budget: operation was cancelled",
     "call quorvane.clear_cancel() (Python) or quorvane::clear_cancel() before starting the next candidate"},
};
inline constexpr ErrorTable kBudgetErrors{ExceptionClass::BudgetExceededError, kBudgetRows};

// The expression-depth error; its slots are the depth reached and the limit.
inline constexpr CodeRow kDepthLimitRows[] = {
    {"E-DEPTH-001", "expression nesting depth {} exceeds the limit of {}; recursing over it would overflow the stack", "rebuild the expression with less nesting (a balanced n-ary Add is shallow where a chain of binary ones is not), or process it in smaller pieces"},
};
inline constexpr ErrorTable kDepthLimitErrors{ExceptionClass::DepthLimitError, kDepthLimitRows};

// A symbol domain named by text that is none of the domains; the slot is the text.
inline constexpr CodeRow kSymbolDomainRows[] = {
    {"E-DOMAIN-001", "unknown symbol domain '{}'", "name one of real, complex, integer, positive, nonnegative (or nonneg), nonzero, in any case, or pass a quorvane.Domain"},
};
inline constexpr ErrorTable kSymbolDomainErrors{ExceptionClass::QuorvaneError, kSymbolDomainRows};

inline constexpr CodeRow kDiffRows[] = {
    {"E-DIFF-001", "cannot differentiate unknown function '{}'", "register the function in PrimitiveRegistry, or use diff_forward with a custom rule"},
    {"E-DIFF-002", "cannot differentiate power with non-integer exponent", "symbolic exponents require the chain rule; use diff_forward for non-integer powers"},
    {"E-DIFF-003", "diff_forward: unknown function '{}'", "register the function in PrimitiveRegistry with diff_forward implemented"},
    {"E-DIFF-004", "diff_forward: non-integer exponent", "substitute concrete values first; diff_forward requires integer exponents"},
};
inline constexpr ErrorTable kDiffErrors{ExceptionClass::DiffError, kDiffRows};

// IntegrationError: not implemented, division by zero, unsupported algebraic
// extension, no elementary antiderivative. A not-implemented error may carry a
// budget failure instead; see coded_integration (wrapped_errors.hpp).
inline constexpr CodeRow kIntegrationRows[] = {
    {"E-INT-001", "integrate: not implemented: {}", "only power, linearity, sin/cos/exp rules and algebraic (sqrt) rules are implemented; use a numeric integrator for arbitrary functions"},
    {"E-INT-002", "integrate: division by zero", std::nullopt},
    {"E-INT-003", "integrate: algebraic extension of degree {} is not supported (only degree-2 / sqrt extensions are supported)", "only sqrt(P(x)) radicals are supported; higher-degree radicals (cbrt, nth-root) are not"},
    {"E-INT-004", "integrate: no elementary antiderivative exists: {}", "this integrand has no closed-form antiderivative in terms of elementary functions; use a numeric integrator or elliptic-integral library"},
};
inline constexpr ErrorTable kIntegrationErrors{ExceptionClass::IntegrationError, kIntegrationRows};

// Residue failures, raised as the root class. Rows 0 to 3 follow the residue
// error's variants; row 4 is the binding's refusal of a point that is not an
// exact constant (its slot is the Python type name of the value passed).
inline constexpr CodeRow kResidueRows[] = {
    {"E-RESIDUE-001", "residue: not a rational function of the variable", "input must be a rational function of the variable over ℚ"},
    {"E-RESIDUE-002", "residue: zero denominator", "denominator must be non-zero"},
    {"E-RESIDUE-003", "residue: pole order {} too high", "pole order exceeds supported bound; essential singularities are out of scope"},
    {"E-RESIDUE-004", "residue: division by zero during extraction", "division by zero during Laurent coefficient extraction"},
    {"E-RESIDUE-005", "residue: the point must be an exact constant in ℚ(i), got {}", "pass an int, a fractions.Fraction, a complex with integral parts, or a (re, im) pair of rationals. A symbolic Expr is not accepted — residue evaluates at one point, so substitute a value first"},
};
inline constexpr ErrorTable kResidueErrors{ExceptionClass::QuorvaneError, kResidueRows};

// Codes of evaluation failures, by the position of the failure's kind. They
// are returned in the result of `evaluate`, never raised; see eval_error_code.
inline constexpr std::array<std::string_view, 10> kEvalCodes{
    "E-EVAL-001", "E-EVAL-002", "E-EVAL-003", "E-EVAL-004", "E-EVAL-005",
    "E-EVAL-006", "E-EVAL-007", "E-EVAL-008", "E-EVAL-009", "E-EVAL-010",
};
inline constexpr std::string_view kEvalBranchCutCode = "E-EVAL-011";

}  // namespace quorvane::errors
