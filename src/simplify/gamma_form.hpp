#pragma once
// factorial, binomial and pochhammer as quotients of Γ: x! = Γ(x + 1),
// binomial(a, b) = Γ(a + 1)/(Γ(b + 1)·Γ(a − b + 1)) and
// pochhammer(x, m) = Γ(x + m)/Γ(x). The readers of hypergeometric terms see
// these functions through this one rewrite. The quotients have poles where the
// functions themselves may not (binomial(−1, 0) = 1 but Γ(0)/Γ(0)): a caller
// that evaluates over a range decides those poles there.
#include <cstdint>
#include <optional>
#include <vector>

#include "kernel/pool.hpp"

namespace quorvane {

struct GammaPower {
  ExprId argument;
  int32_t exponent;
};

// The Γ powers whose product is the call: one for gamma/1 and factorial/1,
// three for binomial/2, two for pochhammer/2; none for any other head.
std::optional<std::vector<GammaPower>> gamma_powers_of(ExprPool& pool, const node::Func& call);

// e with every factorial, binomial and pochhammer call (nested ones included)
// replaced by its Γ quotient; not simplified.
ExprId rewrite_to_gamma(ExprPool& pool, ExprId e);

}  // namespace quorvane
