#pragma once
// Certificates of integration results. An antiderivative is certified by
// differentiating it: the derivative-mode certificate of that log, and the
// claim itself stated as a theorem. A definite integral over a known kernel
// family (sin, cos, exp of linear arguments, powers, 1/(1 + x²), their sums
// and constant multiples, and log x on a positive interval) is certified by
// the second fundamental theorem for interval integrals.
#include <optional>

#include "lean/certificate.hpp"
#include "kernel/pool.hpp"

namespace quorvane::lean {

// F claimed to be an antiderivative of f in x.
LeanCertificate lean_diff_certificate(ExprId F, ExprId f, ExprId x, ExprPool& pool);

// ∫ₐᵇ f dx. With `value`, the statement is that the integral equals it (the
// closing arithmetic is then not known to succeed: the certificate is unchecked);
// without, it equals F(b) − F(a) for the antiderivative the certificate builds.
LeanCertificate lean_antiderivative_certificate(ExprId f, ExprId x, ExprId a, ExprId b, ExprPool& pool,
                                                std::optional<ExprId> value = std::nullopt);

}  // namespace quorvane::lean
