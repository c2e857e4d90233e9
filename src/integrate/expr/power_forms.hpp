#pragma once
// Rewrites of powers that hold by the definition of the principal power
// b^p = exp(p·log b) (b ≠ 0), for the integration rules and the gate: the
// simplifier merges integer exponents only, and differentiation takes numeric
// exponents only.
#include "kernel/pool.hpp"

namespace quorvane {

// Bottom-up: in every product the factors that are powers of one base with
// rational exponents become one power, b^p·b^q = b^(p+q) (sqrt(b) read as
// b^(1/2), (b^p)^k as b^(p·k) for an integer k); a power of a square root or
// of a rational power is flattened the same way, and a small integer power of
// a number is folded. Where b = 0 the merged form
// may be defined while e is not (x^(1/2)·x^(−1/2) becomes 1): an
// antiderivative of it is one of e wherever e is defined.
ExprId merge_rational_powers(ExprId e, ExprPool& pool);

// merge_rational_powers with every square root read as a power b^(1/2) and
// every small integer power of a number folded, (3/2)^(−1) = 2/3: the form in
// which the gate compares a derivative with its integrand exactly.
ExprId power_normal_form(ExprId e, ExprPool& pool);

// Bottom-up: every power b^e whose exponent is not a number and which
// depends on x becomes exp(e·log b), the form differentiation takes.
ExprId powers_as_exponentials(ExprId e, ExprId x, ExprPool& pool);

}  // namespace quorvane
