/*
 * Solves a linear recurrence in closed form: the general homogeneous solution plus, for a non-zero
 * right-hand side, a polynomial particular one. The equation is normalized first, and both halves
 * are computed from that normal form. Without initial values the result keeps its free constants.
 * With them, the order-1 or order-2 fit first decides in exact arithmetic whether the constants
 * are determined, then builds them as expressions and substitutes them into the sum. A failure at
 * one of these stages is returned as an RsolveErrorKind and ends the solve.
 */
#include "sum/rsolve.hpp"

#include "base/internal_error.hpp"
#include "budget/budget.hpp"
#include "kernel/subs.hpp"
#include "sum/rsolve_solution.hpp"

namespace quorvane {

namespace {

// Initial indices are capped so that r^k stays buildable.
constexpr int64_t kMaxInitialIndex = int64_t(1) << 20;

RsolveErrorKind initial_values_error(std::string m) { return {RsolveErrorKind::InitialValues, std::move(m)}; }

ExprId eval_at_integer(ExprPool& pool, ExprId x, ExprId n, int64_t k) {
  const ExprId kn = pool.integer_i64(k);
  return simplified(pool, subs(x, SubsMap{{n, kn}}, pool));
}

ExprId minus(ExprPool& pool, ExprId e) {
  const ExprId m1 = pool.integer_i32(-1);
  return pool.mul({e, m1});
}

ExprId quotient(ExprPool& pool, ExprId a, ExprId b) {
  const ExprId m1 = pool.integer_i32(-1);
  const ExprId inv = pool.intern(node::Pow{b, m1});
  return pool.mul({a, inv});
}

const RsolveErrorKind kUndetermined =
    initial_values_error("the initial values do not determine the constants (the fitting system is singular)");

// The solution is C0·r^n + P(n), so C0 = (w − P(k)) / r^k. For f(n) = 2·f(n − 1) with f(3) = 24, a
// is {1, −2}, r is 2, and C0 = 24/8 = 3.
std::expected<ExprId, RsolveErrorKind> fit_order1(ExprPool& pool, ExprId S, const std::vector<ExprId>& cs,
                                                  const RecurrenceNormalForm& F, ExprId P, ExprId n, int64_t k,
                                                  ExprId w) {
  const mpq_class r = -F.a[1] / F.a[0];
  // r^k = 0 (r = 0, k > 0) leaves C0 free: no division by it.
  const auto rk = QuadNumber::pow({r, 0}, k, mpz_class(0));
  // pow has no value for r = 0 with a negative k, and gives zero for r = 0 with a positive k; the
  // constant cannot be found in either case.
  if (!rk || rk->is_zero()) return std::unexpected(kUndetermined);
  const ExprId Q = eval_at_integer(pool, P, n, k);
  const ExprId rho = simplified(pool, pool.from_rational(rk->a));
  const ExprId value = quotient(pool, simplified(pool, pool.add({w, minus(pool, Q)})), rho);
  return simplified(pool, subs(S, SubsMap{{cs[0], value}}, pool));
}

std::expected<ExprId, RsolveErrorKind> fit_order2(ExprPool& pool, ExprId S, const std::vector<ExprId>& cs,
                                                  const RecurrenceNormalForm& F, ExprId P, ExprId n,
                                                  const InitialValues& iv) {
  auto roots = order2_roots(F.a);
  if (!roots) return std::unexpected(roots.error());
  // The map keeps its keys distinct and ascending, so k1 < k2. Reading two entries relies on
  // rsolve having matched the count of values to the order.
  const auto [k1, w1] = *iv.begin();
  const auto [k2, w2] = *std::next(iv.begin());
  // The determinant of the basis at k1, k2, decided exactly in Q(√m).
  auto basis_at = [&](int64_t k) -> std::optional<std::pair<QuadNumber, QuadNumber>> {
    auto p1 = QuadNumber::pow(roots->r1, k, roots->m);
    auto p2 = QuadNumber::pow(roots->r2, k, roots->m);
    if (!p1 || !p2) return std::nullopt;
    // A double root is rational, and its second basis function is n·r^n, which is k·r^k at n = k.
    if (roots->repeated) return std::pair{*p1, QuadNumber{p1->a * k, p1->b * k}};
    return std::pair{*p1, *p2};
  };
  const auto at1 = basis_at(k1), at2 = basis_at(k2);
  if (!at1 || !at2) return std::unexpected(kUndetermined);
  // For distinct roots the two products are conjugates, so their difference has a = 0 and testing
  // both parts for zero stays exact even when m is a perfect square. Roots 2 and −2 with values at
  // k = 0 and 2 give rows (1, 1) and (4, 4): the determinant is 0 and the constants stay open.
  QuadNumber det = QuadNumber::mul(at1->first, at2->second, roots->m);
  const QuadNumber cb = QuadNumber::mul(at2->first, at1->second, roots->m);
  det.a -= cb.a;
  det.b -= cb.b;
  if (det.is_zero()) return std::unexpected(kUndetermined);

  const auto [b1, b2] = order2_basis(pool, *roots, n);
  const ExprId Q1 = eval_at_integer(pool, P, n, k1), Q2 = eval_at_integer(pool, P, n, k2);
  const ExprId y1 = simplified(pool, pool.add({w1, minus(pool, Q1)}));
  const ExprId y2 = simplified(pool, pool.add({w2, minus(pool, Q2)}));
  // Cramer's rule on A·c0 + B·c1 = y1 and C·c0 + D·c1 = y2, where y is the given value less the
  // particular part. With r1 = 3, r2 = 2, P = 0, f(0) = 2 and f(1) = 5, the determinant is 1·2 −
  // 3·1 = −1, c0 = (2·2 − 5·1)/−1 = 1 and c1 = (1·5 − 3·2)/−1 = 1. The quotients below divide by
  // this symbolic determinant, so the exact test above must come first.
  const ExprId A = eval_at_integer(pool, b1, n, k1), B = eval_at_integer(pool, b2, n, k1);
  const ExprId C = eval_at_integer(pool, b1, n, k2), D = eval_at_integer(pool, b2, n, k2);
  const ExprId AD = pool.mul({A, D});
  const ExprId CB = minus(pool, pool.mul({C, B}));
  const ExprId det_e = simplified(pool, pool.add({AD, CB}));
  const ExprId y1D = pool.mul({y1, D});
  const ExprId y2B = minus(pool, pool.mul({y2, B}));
  const ExprId x0 = simplified(pool, pool.add({y1D, y2B}));
  const ExprId Ay2 = pool.mul({A, y2});
  const ExprId Cy1 = minus(pool, pool.mul({C, y1}));
  const ExprId x1 = simplified(pool, pool.add({Ay2, Cy1}));
  const ExprId c0 = quotient(pool, x0, det_e);
  const ExprId c1 = quotient(pool, x1, det_e);
  return simplified(pool, subs(S, SubsMap{{cs[0], c0}, {cs[1], c1}}, pool));
}

}  // namespace

std::expected<ExprId, RsolveErrorKind> rsolve(ExprPool& pool, ExprId equation, ExprId n, std::string_view sequence,
                                              const std::optional<InitialValues>& initials) {
  budget_poll();
  auto F = normalize_recurrence(pool, equation, n, sequence);
  if (!F) return std::unexpected(F.error());
  ExprId P = pool.integer_i32(0);
  if (!F->rhs.empty()) {
    if (F->order != 1 && F->order != 2)
      return std::unexpected(rsolve_unsupported("non-homogeneous order > 2 is not implemented"));
    auto p = particular_solution(*F);
    if (!p) return std::unexpected(p.error());
    P = polynomial_expr(pool, *p, n);
  }
  auto H = homogeneous_solution(pool, *F, n);
  if (!H) return std::unexpected(H.error());
  // P is part of S and is also handed to the fits, which subtract P(k) from the given value before
  // solving for the constants.
  const ExprId S = simplified(pool, pool.add({H->H, P}));
  if (!initials) return S;

  const uint64_t N = initials->size();
  // The fits index the constants and the map entries without further checks, so the count has to
  // equal the order before they run.
  if (N != F->order)
    return std::unexpected(initial_values_error("need " + std::to_string(F->order) + " initial values for order " +
                                                std::to_string(F->order) + ", got " + std::to_string(N)));
  for (const auto& [k, w] : *initials)
    if (k > kMaxInitialIndex || k < -kMaxInitialIndex)
      return std::unexpected(initial_values_error("initial index beyond ±2^20"));
  if (F->order == 1) return fit_order1(pool, S, H->constants, *F, P, n, initials->begin()->first, initials->begin()->second);
  if (F->order == 2) return fit_order2(pool, S, H->constants, *F, P, n, *initials);
  return std::unexpected(initial_values_error("initial values for order > 2 not implemented"));
}

}  // namespace quorvane
