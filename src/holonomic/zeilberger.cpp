/*
 * Searches for a recurrence in n for the sum over k of a hypergeometric term, by Zeilberger's
 * method. The term is parsed into a normal form and its k-shift quotient taken; each order J then
 * gets its own data once, when the search plan first reaches it. A candidate (J, d) becomes a
 * linear system over Q(n), and a solution counts only after the telescoping identity has been
 * checked exactly. The first candidate to pass is returned as expressions, together with whether
 * the lower orders were proved impossible.
 */
#include "holonomic/zeilberger.hpp"

#include <string>

#include "budget/budget.hpp"
#include "holonomic/gosper_form.hpp"
#include "holonomic/hyper_term.hpp"
#include "holonomic/to_expr.hpp"
#include "kernel/display.hpp"
#include "poly/size_estimate.hpp"

namespace quorvane::holonomic {

namespace {

using Err = ZeilbergerError;

// What one order J needs for all its candidates: the n-shift quotients, their
// common denominator L, Gosper's form of T(k+1)/T(k) = (A0/B0)·p(k+1)/p(k), and
// the columns C·p_i of Gosper's equation A(k) X(k+1) - B(k-1) X(k) = C(k) p(k).
struct OrderData {
  // Stays false when build_order returns early without an error; the search then skips this order
  // but cannot call it refuted.
  bool usable = false;
  std::vector<QnkFrac> quotients;
  QnPoly common_den;
  // b_prev holds B already shifted to k - 1, the form in which both the equation and the
  // certificate use it.
  QnPoly a_poly, b_prev, c_poly;
  std::vector<QnPoly> rhs_polys;
  // Degree past which Gosper's equation has no further polynomial solution;
  // known only when the normal form is complete.
  std::optional<int64_t> degree_bound;
};

std::expected<OrderData, Err> build_order(const HyperTerm& f, const QnkFrac& rho, int64_t J) {
  OrderData od;
  auto r = n_shift_quotients(f, J);
  if (!r) return std::unexpected(r.error());
  od.quotients = std::move(*r);
  QnPoly l = QnPoly::one();
  for (const auto& q : od.quotients) l = QnPoly::lcm(l, q.den);
  if (l.is_zero()) return od;
  auto p = qnk_clear_denominators(od.quotients, l);
  if (!p) return od;
  // With T = F/L, the ratio T(k+1)/T(k) is rho·L(k)/L(k+1), which is why L enters the numerator
  // unshifted and the denominator shifted by one.
  const QnPoly a0 = QnPoly::mul(rho.num, l);
  const QnPoly b0 = QnPoly::mul(rho.den, QnPoly::shift(l, 1));
  QnPoly a, b, c;
  bool complete = false;
  // A zero k-shift quotient has no Gosper form, so trivial polynomials stand in; complete stays
  // false and no degree bound is claimed.
  if (a0.is_zero()) {
    a = {};
    b = QnPoly::one();
    c = QnPoly::one();
  } else {
    if (b0.is_zero()) return od;
    GosperForm g = gosper_form(a0, b0);
    // The constant kappa is folded into A, so later steps need not carry it.
    a = QnPoly::scale(g.a, g.kappa);
    b = std::move(g.b);
    c = std::move(g.c);
    complete = g.complete;
  }
  od.common_den = std::move(l);
  od.a_poly = std::move(a);
  od.b_prev = QnPoly::shift(b, -1);
  od.c_poly = std::move(c);
  // The largest degree over all columns is taken because the a_i are still unknown, and the bound
  // has to hold for any combination of them.
  int64_t rhs_degree = -1;
  for (const auto& pi : *p) {
    od.rhs_polys.push_back(QnPoly::mul(od.c_poly, pi));
    rhs_degree = std::max<int64_t>(rhs_degree, od.rhs_polys.back().degree());
  }
  if (complete) od.degree_bound = gosper_degree_bound(od.a_poly, od.b_prev, rhs_degree);
  od.usable = true;
  return od;
}

// Gosper's equation of candidate (J, d) as a linear system over Q(n) in
// x_0..x_d, a_0..a_{J-1} (a_J = 1).
std::optional<std::vector<RatUniFrac>> solve_candidate(const OrderData& od, size_t J, size_t d) {
  std::vector<QnPoly> columns;
  // The column of x_m is A(k)·(k+1)^m - B(k-1)·k^m, the left side of the equation for X = k^m.
  for (size_t m = 0; m <= d; ++m) {
    const QnPoly km = QnPoly::monomial(uint32_t(m));
    columns.push_back(QnPoly::sub(QnPoly::mul(od.a_poly, QnPoly::shift(km, 1)), QnPoly::mul(od.b_prev, km)));
  }
  // The unknown a_i move to the left with a minus sign, while the column of a_J = 1 stays as the
  // right side. For J = 1, d = 2 the unknowns are x_0, x_1, x_2, a_0, in the order certify reads
  // them back.
  for (size_t i = 0; i < J; ++i) columns.push_back(QnPoly::neg(od.rhs_polys[i]));
  const QnPoly& rhs = od.rhs_polys[J];
  // One row is needed for every power of k that occurs on either side; a lower top would drop
  // equations and admit false solutions.
  int64_t top = 0;
  for (const auto& c : columns) top = std::max<int64_t>(top, c.degree());
  for (const auto& c : od.rhs_polys) top = std::max<int64_t>(top, c.degree());
  std::vector<std::vector<RatUniFrac>> rows(size_t(top + 1));
  std::vector<RatUniFrac> b(size_t(top + 1));
  for (size_t r = 0; r <= size_t(top); ++r) {
    rows[r].reserve(columns.size());
    for (const auto& c : columns) rows[r].push_back(c.coeff(r));
    b[r] = rhs.coeff(r);
  }
  return solve_qn_system(std::move(rows), std::move(b));
}

struct Verified {
  std::vector<QPoly> coeffs;
  QnkFrac certificate;
};

// The certificate of a solution, scaled with the coefficients to integer
// polynomials, accepted only when the telescoping identity holds exactly.
std::optional<Verified> certify(const OrderData& od, const QnkFrac& rho, const std::vector<RatUniFrac>& sol,
                                size_t J, size_t d) {
  // The first d + 1 entries are the coefficients of X; the remaining J are a_0..a_{J-1}, to which
  // a_J = 1 is appended.
  QnPoly x(std::vector<RatUniFrac>(sol.begin(), sol.begin() + std::ptrdiff_t(d + 1)));
  x.trim();
  std::vector<RatUniFrac> a(sol.begin() + std::ptrdiff_t(d + 1), sol.end());
  a.push_back(RatUniFrac::one());
  // The certificate is R = B(k-1)·X/(C·L), so that R·F is the function whose difference in k
  // equals the combined term.
  const QnkFrac r = QnkFrac::reduce(QnPoly::mul(od.b_prev, x), QnPoly::mul(od.c_poly, od.common_den));
  std::vector<QPoly> scaled = RatUniFrac::common_denominator(a);
  // As a_J was 1, its scaled value is the very factor applied to all coefficients, and the
  // certificate has to be multiplied by it too.
  const RatUniFrac s = RatUniFrac::from_poly(scaled[J]);
  if (s.is_zero()) return std::nullopt;
  const QnkFrac rp = QnkFrac::reduce(QnPoly::scale(r.num, s), r.den);
  QnkFrac sum = QnkFrac::zero();
  for (size_t i = 0; i <= J; ++i) {
    budget_poll();
    const RatUniFrac ai = RatUniFrac::from_poly(scaled[i]);
    if (ai.is_zero()) continue;
    sum = QnkFrac::add(sum, QnkFrac::mul(QnkFrac::from_scalar(ai), od.quotients[i]));
  }
  // After division by F(n, k), the identity to check is sum a_i·F(n+i, k)/F(n, k) = R(k+1)·rho -
  // R(k).
  const QnkFrac telescoped = QnkFrac::sub(QnkFrac::mul(QnkFrac::shift(rp, 1), rho), rp);
  if (!QnkFrac::sub(sum, telescoped).is_zero()) return std::nullopt;
  return Verified{std::move(scaled), rp};
}

std::vector<std::pair<size_t, size_t>> search_plan(size_t max_order, size_t max_degree, bool minimal) {
  std::vector<std::pair<size_t, size_t>> plan;
  // Every degree of one order is tried before the next order, so a lower order within the degree
  // limit is preferred.
  if (minimal) {
    for (size_t j = 1; j <= max_order; ++j)
      for (size_t d = 0; d <= max_degree; ++d) plan.emplace_back(j, d);
    return plan;
  }
  // Otherwise one more order costs as much as three degrees, and pairs go by the total c = d + 3(j
  // - 1): at c = 3 come (1, 3) and then (2, 0). max_order must be at least 1, or the unsigned
  // subtraction wraps.
  const size_t top = max_degree + 3 * (max_order - 1);
  for (size_t c = 0; c <= top; ++c)
    for (size_t j = 1; j <= max_order; ++j)
      if (3 * (j - 1) <= c && c - 3 * (j - 1) <= max_degree) plan.emplace_back(j, c - 3 * (j - 1));
  return plan;
}

bool is_symbol(const ExprPool& pool, ExprId id) { return std::holds_alternative<node::Symbol>(pool.node(id)); }

}  // namespace

std::expected<ZeilbergerCore, ZeilbergerError> zeilberger(ExprPool& pool, ExprId term, ExprId n, ExprId k,
                                                           const ZeilbergerOpts& opts, bool minimal) {
  if (n == k) return std::unexpected(Err::invalid("the outer index n and the summation index k must be distinct symbols"));
  if (!is_symbol(pool, n) || !is_symbol(pool, k))
    return std::unexpected(Err::invalid("the outer index n and the summation index k must be symbols"));
  if (opts.max_order == 0 || opts.max_degree == 0)
    return std::unexpected(Err::invalid("max_order and max_degree must both be at least 1"));
  if (opts.max_order > kMaxSearchOrder || opts.max_degree > kMaxSearchDegree)
    return std::unexpected(Err::exhausted("max_order " + std::to_string(opts.max_order) + " and max_degree " +
                                          std::to_string(opts.max_degree) + " are past the supported limits of " +
                                          std::to_string(kMaxSearchOrder) + " and " +
                                          std::to_string(kMaxSearchDegree)));
  // The term is expanded as a rational function of n and k.
  if (auto refusal = literal_exponent_refusal(pool, term)) return std::unexpected(*refusal);
  require_expandable(pool, term, {n, k}, kMaxSearchExpansionBits);
  auto f = parse_hyper_term(pool, term, n, k);
  if (!f) return std::unexpected(f.error());
  auto rho = k_shift_quotient(*f);
  if (!rho) return std::unexpected(rho.error());

  const size_t max_order = size_t(opts.max_order), max_degree = size_t(opts.max_degree);
  std::vector<OrderData> orders;
  // refuted[j-1]: order j was proved to have no telescoper.
  std::vector<bool> refuted(max_order, false);
  uint64_t probes = 0;
  for (auto [J, d] : search_plan(max_order, max_degree, minimal)) {
    budget_poll();
    while (orders.size() < J) {
      auto od = build_order(*f, *rho, int64_t(orders.size() + 1));
      if (!od) return std::unexpected(od.error());
      orders.push_back(std::move(*od));
    }
    // The reference is taken after the loop above, since growing the vector can move its elements.
    const OrderData& od = orders[J - 1];
    if (!od.usable || refuted[J - 1]) continue;
    // Past the degree bound a candidate only repeats the one at the bound.
    if (od.degree_bound && int64_t(d) > std::max<int64_t>(*od.degree_bound, 0)) continue;
    // Counts the linear systems attempted, not the candidates skipped above.
    ++probes;
    auto sol = solve_candidate(od, J, d);
    std::optional<Verified> v;
    if (sol) v = certify(od, *rho, *sol, J, d);
    if (!v) {
      // An order is refuted only when the system has no solution at its degree bound. A solution
      // that certify rejects proves nothing, nor does a max_degree below the bound.
      if (od.degree_bound && int64_t(d) >= std::max<int64_t>(*od.degree_bound, 0) && !sol) refuted[J - 1] = true;
      continue;
    }
    ZeilbergerCore out;
    for (const auto& c : v->coeffs) out.coeffs.push_back(ratunipoly_to_expr(pool, n, c));
    out.order = J;
    out.certificate = qnkfrac_to_expr(pool, n, k, v->certificate);
    out.probes = probes;
    out.order_is_minimal = true;
    // One lower order left unrefuted is enough to withdraw the claim; for J = 1 there is none, and
    // the flag stays true.
    for (size_t j = 1; j < J; ++j) out.order_is_minimal = out.order_is_minimal && refuted[j - 1];
    push_step(out.derivation, RewriteStep{"zeilberger_certificate", term, out.certificate, {}});
    return out;
  }
  // Reached when the plan runs out, which says nothing about larger orders or degrees.
  return std::unexpected(Err::exhausted("no verified P-recursive relation of order <= " + std::to_string(max_order) +
                                        " with certificate degree <= " + std::to_string(max_degree) +
                                        " in k was found for " + message_text(pool, term)));
}

}  // namespace quorvane::holonomic
