#include "integrate/risch/rde/poly.hpp"

#include "base/internal_error.hpp"
#include "budget/budget.hpp"
#include "integrate/risch/fields/field_ops.hpp"

namespace quorvane {

// The leading coefficient c = k·lc(s) is a unit, so deg y = deg a − deg s and
// the coefficients of x^d … x^e determine y uniquely from the top down; the
// remaining low coefficients of the equation are then checked exactly. Written
// once for Q and K: `Ops` supplies the field operations.
namespace {

using risch_detail::KOps;
using risch_detail::QOps;

template <class Ops, class Poly>
Poly back_substitute(const Ops& ops, int64_t k, const Poly& s, const Poly& a, const typename Ops::Elem& inv_c) {
  const size_t d = s.size() - 1, e = a.size() - 1, n = e - d;
  Poly y(n + 1, ops.zero());
  const auto kk = ops.from_int(k);
  for (size_t i = n + 1; i-- > 0;) {
    budget_poll();
    const size_t j = i + d;
    auto r = j <= e ? a[j] : ops.zero();
    if (j + 1 <= n) r = ops.sub(r, ops.mul(ops.from_int(int64_t(j + 1)), y[j + 1]));
    for (size_t m = 0; m < d; ++m)
      if (j - m <= n) r = ops.sub(r, ops.mul(kk, ops.mul(s[m], y[j - m])));
    y[i] = ops.mul(r, inv_c);
  }
  return y;
}

}  // namespace

std::optional<QPoly> solve_poly_rde(int64_t k, const QPoly& s, const QPoly& a) {
  const QPoly S = qpoly_trimmed(s), A = qpoly_trimmed(a);
  if (A.empty()) return QPoly{};
  if (S.empty()) return fpoly_antiderivative_q(A);
  if (k == 0) fatal("solve_poly_rde called with k=0: caller bug");
  if (A.size() < S.size()) return std::nullopt;
  const QOps ops;
  const mpq_class kq = ops.from_int(k);
  QPoly y = qpoly_trimmed(back_substitute(ops, k, S, A, 1 / (kq * S.back())));
  const QPoly check = qpoly_add(qpoly_derivative(y), qpoly_scale(qpoly_mul(S, y), kq));
  if (check != A) return std::nullopt;
  return y;
}

KPolyRdeOutcome solve_poly_rde_k(const NumberField& field, int64_t k, const KPoly& s, const KPoly& a) {
  // Coefficients reduced modulo m first, so the final comparison is exact.
  const auto reduced = [&](const KPoly& p) {
    KPoly r;
    r.reserve(p.size());
    for (const auto& c : p) r.push_back(field.reduce(c));
    return kpoly_trim(std::move(r));
  };
  const KPoly S = reduced(s), A = reduced(a);
  if (A.empty()) return KPolyRdeSolved{};
  if (S.empty()) return KPolyRdeSolved{field.poly_integrate(A)};
  if (k == 0) fatal("solve_poly_rde_k called with k=0: caller bug");
  if (A.size() < S.size()) return RdeNoSolution{};
  const KOps ops{field};
  const KElem kk = field.from_int(k);
  const auto inv_c = field.inv(field.mul(kk, S.back()));
  if (!inv_c) return RdeUndecided{AlgRdeError::IrreducibilityUnproved};
  KPoly y = kpoly_trim(back_substitute(ops, k, S, A, *inv_c));
  const KPoly check = field.poly_add(field.poly_derivative(y), field.poly_scale(field.poly_mul(S, y), kk));
  if (!kpoly_eq(check, A)) return RdeNoSolution{};
  return KPolyRdeSolved{std::move(y)};
}

}  // namespace quorvane
