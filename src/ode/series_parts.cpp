/*
 * Expands functions about t = 0 in exact rationals and measures how far a candidate series misses
 * the equation. series_expand_at first tries to read its input as a quotient of polynomials, which
 * series_divide expands, and falls back on repeated differentiation. series_residual_check steps
 * through the orders and asks series_residual_coeff for each one, using the three expansions held
 * by reference in ResidualContext, which must outlive it. Failures are values made by
 * series_error, whose slots are filled into the message when coded() is called.
 */
#include "ode/series_parts.hpp"

#include "budget/budget.hpp"
#include "errors/analysis_codes.hpp"
#include "kernel/children.hpp"
#include "kernel/dag_walk.hpp"
#include "kernel/subs.hpp"
#include "ode/common.hpp"
#include "poly/qpoly.hpp"
#include "poly/qpoly_convert.hpp"
#include "poly/size_estimate.hpp"

namespace quorvane::ode {

SeriesSolveError series_error(SeriesSolveError::Kind kind, std::vector<std::string> slots) {
  return SeriesSolveError{kind, std::move(slots)};
}

// The numeric value of kind goes to the lookup together with the table, so the order of the
// enumerators must agree with kSeriesSolveErrors. At most the first two slots are used.
errors::CodedError SeriesSolveError::coded() const {
  const auto& t = errors::kSeriesSolveErrors;
  const size_t v = static_cast<size_t>(kind);
  switch (slots.size()) {
    case 0: return errors::coded(t, v);
    case 1: return errors::coded(t, v, {slots[0]});
    default: return errors::coded(t, v, {slots[0], slots[1]});
  }
}

std::string SeriesSolveError::message() const { return coded().message; }

namespace {

// Reading past the end gives 0, which is exact for a polynomial but not for a cut-off series, so
// callers must supply enough coefficients for the orders they read. The reference is valid only
// while c lives.
const mpq_class& at(const Coeffs& c, size_t i) {
  static const mpq_class zero(0);
  return i < c.size() ? c[i] : zero;
}

}  // namespace

// Compares coefficients in den·out = num, so out[n] needs the earlier entries of out. For 1/(1 −
// t), den is {1, −1} and out[1] = (0 − (−1)·1)/1 = 1, and so on for each later entry.
Coeffs series_divide(const Coeffs& num, const Coeffs& den, size_t m) {
  Coeffs out(m);
  for (size_t n = 0; n < m; ++n) {
    budget_poll();
    mpq_class s = at(num, n);
    for (size_t k = 1; k <= n && k < den.size(); ++k)
      if (den[k] != 0) s -= den[k] * out[n - k];
    out[n] = s / den[0];
  }
  return out;
}

namespace {

// Sums, products and integer powers of symbols and numbers only (each shared
// node read once).
bool rational_in_shape(const ExprPool& pool, ExprId e) {
  // The callback returns true at a node that breaks the shape, hence the negation. For a power
  // only the base is entered, as the exponent has already been found to be an integer.
  return !walk_dag(e, pool, [&](ExprId, const ExprData& d, auto&& enter) {
    switch (kind_of(d)) {
      case NodeKind::Symbol:
      case NodeKind::Integer:
      case NodeKind::Rational: return false;
      case NodeKind::Pow:
        if (pool.kind(std::get<node::Pow>(d).exp) != NodeKind::Integer) return true;
        enter(std::get<node::Pow>(d).base);
        return false;
      case NodeKind::Add:
      case NodeKind::Mul: for_each_child(d, Children::Operands, enter); return false;
      default: return true;
    }
  });
}

}  // namespace

std::expected<Expansion, SeriesSolveError> series_expand_at(ExprId e, ExprId t, size_t m, ExprPool& pool) {
  const ExprId s = dsolve_simplify(e, pool);
  const bool zero = dsolve_is_zero(s, pool);
  if (zero) return Expansion{Coeffs(m, mpq_class(0)), true};
  if (auto pair = expr_to_qpoly_pair(s, t, pool)) {
    QPoly num = qpoly_trimmed(pair->first), den = qpoly_trimmed(pair->second);
    // Common factors must go before den[0] is tested: t²/t has den[0] = 0 but is just t, and would
    // otherwise be reported as a pole.
    const QPoly g = qpoly_gcd(num, den);
    if (!g.empty() && qpoly_degree(g) > 0) {
      num = qpoly_quo(num, g);
      den = qpoly_quo(den, g);
    }
    if (num.empty()) return Expansion{Coeffs(m, mpq_class(0)), true};
    if (den.empty() || den[0] == 0)
      return std::unexpected(series_error(SeriesSolveError::Kind::NotAnalytic, {"pole at the expansion point"}));
    return Expansion{series_divide(num, den, m), false};
  }
  // Repeated derivatives: coefficient n is the n-th derivative at 0 over n!.
  // Each derivative of a part too large to expand grows past it, and a
  // rational function the exact expansion declined has no rational
  // coefficients to find that way.
  require_expandable(pool, s, {t}, kMaxSearchExpansionBits);
  if (rational_in_shape(pool, s))
    return std::unexpected(series_error(SeriesSolveError::Kind::NotAnalytic,
                                        {"no expansion over the rationals at the expansion point"}));
  Coeffs out;
  // d holds the n-th derivative and fact holds n!. For e^t each value at 0 is 1, giving 1, 1, 1/2,
  // 1/6.
  ExprId d = s;
  mpq_class fact = 1;
  SubsMap at_zero;
  at_zero.emplace(t, pool.integer_i32(0));
  for (size_t n = 0; n < m; ++n) {
    budget_poll();
    if (n > 0) {
      auto dd = dsolve_diff(d, t, pool);
      if (!dd)
        return std::unexpected(series_error(SeriesSolveError::Kind::NotAnalytic, {dd.error().text}));
      d = dsolve_simplify(*dd, pool);
      fact *= n;
    }
    // One irrational value ends the expansion: sin(1 + t) already fails at n = 0, because sin 1 is
    // not rational.
    auto v = rational_value(dsolve_simplify(subs(d, at_zero, pool), pool), pool);
    if (!v)
      return std::unexpected(series_error(SeriesSolveError::Kind::NotAnalytic,
                                          {"Taylor coefficient " + std::to_string(n) + " is not a rational number"}));
    out.push_back(*v / fact);
  }
  return Expansion{std::move(out), false};
}

// With y = t^σ·Σ c_n·t^n, the factor t^(2−σ) leaves whole powers of t. For y'' + y = 0 and c = {1,
// 0, −1/2}, index 2 gives 2·1·(−1/2) + 1 = 0.
mpq_class series_residual_coeff(const ResidualContext& ctx, const SeriesSolution& s, size_t index) {
  const auto& c = s.coeffs;
  auto y = [&](int64_t n) { return n < 0 ? mpq_class(0) : at(c, size_t(n)); };
  auto d1 = [&](int64_t n) { return n < 0 ? mpq_class(0) : mpq_class((n + s.exponent) * at(c, size_t(n))); };
  auto d2 = [&](int64_t n) {
    return n < 0 ? mpq_class(0) : mpq_class((n + s.exponent) * (n + s.exponent - 1) * at(c, size_t(n)));
  };
  const int64_t i = int64_t(index);
  mpq_class w = 0;
  for (int64_t j = 0; j <= i; ++j) {
    if ((j & 63) == 0) budget_poll();
    const mpq_class& pj = at(ctx.P, size_t(j));
    const mpq_class& qj = at(ctx.Q, size_t(j));
    const mpq_class& rj = at(ctx.R, size_t(j));
    // The shifts line up the powers: after the factor t², y'' keeps the power n, y' gains one and
    // y gains two. Negative indices read as 0 in the helpers above.
    if (pj != 0) w += pj * d2(i - j);
    if (qj != 0) w += qj * d1(i - 1 - j);
    if (rj != 0) w += rj * y(i - 2 - j);
  }
  // Only the terms without ln t are added here. Those with ln t form the residual of the
  // logarithm's own series, so that series must itself solve the equation for the result to be the
  // whole residual.
  if (s.log && s.log->coeff != 0) {
    const auto& a = s.log->coeffs;
    const mpq_class gap = s.log->exponent - s.exponent;
    // The logarithm's series starts gap powers after the main one and enters W that much later.
    // With exponents 1 and −1 the shift is 2, so index 5 reads its order 3.
    const int64_t shift = (gap.get_den() == 1 && gap >= 0 && gap.get_num().fits_slong_p()) ? gap.get_num().get_si() : 0;
    const int64_t k = i - shift;
    mpq_class lw = 0;
    for (int64_t j = 0; j <= k; ++j) {
      const mpq_class& pj = at(ctx.P, size_t(j));
      const mpq_class& qj = at(ctx.Q, size_t(j));
      if (pj != 0) lw += pj * (2 * ((k - j) + s.log->exponent) - 1) * at(a, size_t(k - j));
      if (qj != 0 && k - 1 - j >= 0) lw += qj * at(a, size_t(k - 1 - j));
    }
    w += s.log->coeff * lw;
  }
  return w;
}

// The arithmetic is exact, so the comparison is with 0 and not with a tolerance. Keep last within
// the orders the candidate's coefficients settle: beyond them a truncated series normally leaves a
// nonzero remainder.
std::optional<SeriesSolveError> series_residual_check(const ResidualContext& ctx, const SeriesSolution& s,
                                                      size_t last) {
  for (size_t i = 0; i <= last; ++i) {
    const mpq_class v = series_residual_coeff(ctx, s, i);
    if (v != 0)
      return series_error(SeriesSolveError::Kind::ResidualCheckFailed,
                          {"residual coefficient at order " + std::to_string(i) + " is " + v.get_str() +
                           " (exponent " + s.exponent.get_str() + ")"});
  }
  return std::nullopt;
}

}  // namespace quorvane::ode
