#pragma once
// Certificates of limits: a `Filter.Tendsto` statement closed by one fixed
// library lemma. The repertoire is small and every entry is a limit at +∞,
// except sin x / x → 1, which is stated at 0 (punctured, both sides). A limit
// asked at any other point, or outside the repertoire, has no certificate.
#include "lean/certificate.hpp"
#include "kernel/pool.hpp"

namespace quorvane::lean {

enum class LimitPoint { PosInfinity, Zero };

// lim f = L as x tends to `point`; the empty certificate when the claim at that
// point is not one the repertoire proves.
LeanCertificate lean_limit_certificate(ExprId f, ExprId x, ExprId L, LimitPoint point, const ExprPool& pool);

}  // namespace quorvane::lean
