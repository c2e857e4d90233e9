#pragma once
// Square roots of polynomials with a square factor that turns sign:
// √(s²·h) = |s|·√h on the real line (√(x⁴ − 2x² + 1) = |x² − 1|), so for
// f = A·√g^n (n odd and positive) an antiderivative is sign(s)·H (H′ = A·s·√h
// and the rest), which jumps by 2·H(r) at each real root r of s, where f is
// finite, unless H − c vanishes at all of them. With h constant and H
// rational that holds when H takes one value c at every such root (exactly,
// through its remainders by the factors of s), and √(s²)·(H − c)/s is then
// continuous with a value at every root: |x − 1| gives √((x − 1)²)·(x − 1)/2.
// Otherwise the square-factor integrator answers σ·(H − c) where that is
// continuous. A sum holding such a root is tried term by term. Run before
// the stages that take √g for a generator of its own: their answers carry
// the jump, which the driver's last check refuses.
#include "integrate/base/integration_context.hpp"
#include "integrate/base/integration_error.hpp"
#include "kernel/pool.hpp"

namespace quorvane {

StrategyOutcome absolute_polynomial_root_rule(ExprId f, ExprId x, IntegrationContext& ctx);

}  // namespace quorvane
