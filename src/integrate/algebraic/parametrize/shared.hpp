#pragma once
// What the substitution strategies for one radical share: finding the
// integrand's single radical, integrating the transformed integrand in the new
// variable, and wrapping a certified antiderivative as the strategy's answer.
#include <absl/functional/function_ref.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include "integrate/base/integration_context.hpp"
#include "kernel/pool.hpp"

namespace quorvane {

// The radical R^(1/n) of an integrand: index n ≥ 2 and radicand R. Two
// radicals are the same when index and radicand id are equal.
struct Radical {
  int64_t index;
  ExprId radicand;
  // The occurrences are cbrt calls: the real cube root, not the principal power.
  bool from_cbrt = false;
  bool operator==(const Radical& o) const { return index == o.index && radicand == o.radicand; }
};

// Caps taken before any work: root indices, and the integer powers of the
// new variable a rewriting may build (∫x^(10¹²)/√(1 − x²) is refused, not expanded).
inline constexpr int64_t kMaxRootIndex = 32;
inline constexpr int64_t kMaxSubstitutedPower = 256;

// Hands each radical of f to on_radical (from_cbrt for a cbrt call), found
// through sums, products and power bases: sqrt(u) and cbrt(u) calls and
// powers with a non-integer rational exponent whose base depends on x (the
// walk does not enter other calls, nor a radical's own base). A power whose
// index does not fit 64 bits is no radical to the walk, which enters its base
// after telling on_oversized. A callback returning true ends the walk.
void for_each_radical(ExprId f, ExprId x, const ExprPool& pool, absl::FunctionRef<bool(const Radical&)> on_radical,
                      absl::FunctionRef<bool()> on_oversized);

// The one distinct radical of f as for_each_radical finds them. None when f
// has no radical or more than one; cbrt(R) and a power R^(k/3) count as two,
// since they differ where R < 0.
std::optional<Radical> single_radical(ExprId f, ExprId x, const ExprPool& pool);

// ∫ h dt re-entered with the nesting mode of a parametrisation, so that the
// rational integrator keeps only sums over roots that can be written out. The
// antiderivative's value, none when the sub-integral failed, or the error of
// a budget stop or a cancel, which must end the strategy as it is.
std::expected<std::optional<ExprId>, IntegrationError> integrate_parametrised(ExprId h, ExprId t,
                                                                                IntegrationContext& ctx);

// A certified candidate F of f through the driver's gate, as a strategy's
// answer with its one step; a candidate the gate rejects is a decline. The
// rule name is kept by reference: a literal.
StrategyOutcome substitution_answer(ExprId F, ExprId f, ExprId x, ExprPool& pool, std::string_view rule);

// The placeholder symbols of the substitutions ("$euler_t$", "$param_s$",
// "$arcsin_w$", …), domain Real.
ExprId placeholder(ExprPool& pool, std::string_view name);

}  // namespace quorvane
