#include "integrate/risch/rde/algebraic_degree.hpp"

#include <algorithm>
#include <numeric>

#include "budget/budget.hpp"

namespace quorvane {

namespace {

// The order at infinity deg num − deg den of a nonzero element of Q(x).
int64_t order_at_infinity(const RatFn& r) { return qpoly_degree(r.num) - qpoly_degree(r.den); }

// The coefficient of x^order_at_infinity(r) at infinity (the denominator is monic).
mpq_class leading_at_infinity(const RatFn& r) { return r.num.back(); }

// c_k = x^(k·t)·a_k turns A into A' (with −k·t/x on the diagonal) and b into b'.
AlgRdeSystem shifted(const AlgRdeSystem& s, int64_t t) {
  const size_t n = s.a.size();
  AlgRdeSystem out = s;
  for (size_t k = 0; k < n; ++k) {
    budget_poll();
    const int64_t wk = int64_t(k) * t;
    for (size_t i = 0; i < n; ++i) out.a[k][i] = ratfn_times_x_power(s.a[k][i], wk - int64_t(i) * t);
    if (wk != 0) out.a[k][k] = RatFn::sub(out.a[k][k], RatFn::make({mpq_class(long(wk))}, {0, 1}));
    out.b[k] = ratfn_times_x_power(s.b[k], wk);
  }
  return out;
}

// The bound on the orders at infinity of every c_k, or why there is none.
std::expected<int64_t, AlgRdeError> shifted_bound(const AlgRdeSystem& s) {
  const size_t n = s.a.size();
  std::optional<int64_t> delta_b, delta_a;
  for (const RatFn& r : s.b)
    if (!r.is_zero()) delta_b = std::max(delta_b.value_or(INT64_MIN), order_at_infinity(r));
  if (!delta_b) return 0;
  for (const auto& row : s.a)
    for (const RatFn& r : row)
      if (!r.is_zero()) delta_a = std::max(delta_a.value_or(INT64_MIN), order_at_infinity(r));
  const int64_t above = std::max<int64_t>(*delta_b + 1, 0);
  if (!delta_a || *delta_a <= -2) return above;
  QMatrix lead(n, std::vector<mpq_class>(n));
  for (size_t k = 0; k < n; ++k)
    for (size_t i = 0; i < n; ++i)
      if (!s.a[k][i].is_zero() && order_at_infinity(s.a[k][i]) == *delta_a) lead[k][i] = leading_at_infinity(s.a[k][i]);
  if (*delta_a >= 0) {
    // A'·c dominates c': its leading term Λ·v vanishes only for a singular Λ.
    if (sgn(q_matrix_det(lead)) == 0) return std::unexpected(AlgRdeError::NoCompleteBound);
    return *delta_b - *delta_a;
  }
  // δ_A = −1: c' and A'·c meet at order ν − 1 with the coefficient (ν·I + Λ)·v,
  // which vanishes only when −ν is an eigenvalue of Λ.
  const mpq_class rho = eigenvalue_norm_bound(lead);
  if (rho >= kMaxAlgDegreeSearch + 1) return std::unexpected(AlgRdeError::ResidueSearchCap);
  const int64_t search = mpz_class(rho.get_num() / rho.get_den()).get_si();
  int64_t beta = above;
  for (int64_t e = beta + 1; e <= search; ++e) {
    budget_poll();
    QMatrix m = lead;
    for (size_t k = 0; k < n; ++k) m[k][k] += mpq_class(long(e));
    if (sgn(q_matrix_det(m)) == 0) beta = e;
  }
  return beta;
}

// For q = y^m − a(x), a a polynomial of degree d coprime to m: the weighted
// degree m·ν(a_k) + k·d is −m times the valuation at the one place at
// infinity, so W(Y' + f·Y) follows from W(Y), W(f) and gives a bound on Y.
std::optional<int64_t> radical_bound(const AlgField& field, size_t n, const AlgElem& f, const AlgElem& g) {
  const auto a = alg_field_radicand(field);
  if (!a) return std::nullopt;
  const int64_t m = int64_t(n), d = qpoly_degree(*a);
  if (d < 1 || std::gcd(m, d) != 1) return std::nullopt;
  const auto wg = weighted_degree_at_infinity(g, n, m, d);
  if (!wg) return std::nullopt;
  const auto wf = weighted_degree_at_infinity(f, n, m, d);
  int64_t r;
  if (wf && *wf > -m)
    r = *wg - *wf;  // f·Y dominates Y'
  else if (wf && *wf == -m)
    return std::nullopt;  // Y' and f·Y may cancel at any weight
  else
    r = std::max<int64_t>(*wg + m, 0);  // Y' dominates unless W(Y) = 0
  return r >= 0 ? r / m : -((-r + m - 1) / m);
}

}  // namespace

std::optional<int64_t> weighted_degree_at_infinity(const AlgElem& h, size_t end, int64_t r, int64_t s) {
  std::optional<int64_t> out;
  for (size_t k = 0; k < std::min(end, h.size()); ++k)
    if (!h[k].is_zero()) out = std::max(out.value_or(INT64_MIN), order_at_infinity(h[k]) * r + int64_t(k) * s);
  return out;
}

std::expected<int64_t, AlgRdeError> alg_rde_degree_bound(const AlgField& field, const AlgRdeSystem& s,
                                                         const AlgElem& f, const AlgElem& g) {
  std::optional<int64_t> best;
  AlgRdeError failure = AlgRdeError::NoCompleteBound;
  // ν(a_k) = ν(c_k) − k·t ≤ ν(c_k): every shift's bound holds for a.
  for (int64_t t = 0; t <= 4; ++t) {
    const auto beta = shifted_bound(shifted(s, t));
    if (beta)
      best = std::min(best.value_or(INT64_MAX), *beta);
    else
      failure = beta.error();
  }
  if (const auto rad = radical_bound(field, s.a.size(), f, g)) best = std::min(best.value_or(INT64_MAX), *rad);
  if (!best) return std::unexpected(failure);
  return *best;
}

}  // namespace quorvane
