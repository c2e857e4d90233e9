#pragma once
// Certificates of sums and products over integer ranges, stated with Finset.
// A sum is certified by the telescoping of its antidifference (the summand and
// the antidifference rational in the index, or with integer-based powers of
// it); the product ∏ k for k from 1 is certified as the factorial. Each states
// the value the result claims; anything else has no certificate.
#include <optional>
#include <utility>

#include "lean/certificate.hpp"
#include "kernel/pool.hpp"

namespace quorvane::lean {

// Σ F over k: `claimed` is the antidifference G (G(k+1) − G(k) = F(k)) when
// `range` is absent, else the value of the sum from range->first to range->second.
LeanCertificate lean_sum_certificate(ExprId F, ExprId k, std::optional<std::pair<ExprId, ExprId>> range,
                                     ExprId claimed, ExprPool& pool);

// ∏ term over k from lo to hi, claimed to equal `claimed`.
LeanCertificate lean_product_certificate(ExprId term, ExprId k, ExprId lo, ExprId hi, ExprId claimed,
                                         const ExprPool& pool);

}  // namespace quorvane::lean
