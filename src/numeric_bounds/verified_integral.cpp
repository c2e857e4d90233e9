#include "numeric_bounds/verified_integral.hpp"

#include <fmt/format.h>

#include <cmath>

#include "base/decimal_text.hpp"
#include "budget/budget.hpp"
#include "derivative/diff.hpp"
#include "numeric_bounds/point_tests.hpp"
#include "validated/bounds/quadrature.hpp"

namespace quorvane {

namespace {

using Piece = std::expected<ArbBall, ValidatedError>;

struct Interval {
  Mpfr lo, hi;
};

// N, D, N', D' and N'/D' of an integrand written as a quotient.
struct Quotient {
  ExprId n, d, dn, dd, q;
};

enum class RouteState { Untried, Prepared, Unavailable };

Piece integrate_piece(ExprId expr, ExprPool& pool, ExprId var, const Interval& iv, const BoundOptions& o) {
  auto ctx = check_box(pool, {BoxInterval{var, iv.lo, iv.hi}}, o.order, o.prec);
  if (!ctx) return std::unexpected(ctx.error());
  auto model = taylor_model_of(*ctx, expr);
  if (!model) return std::unexpected(model.error());
  auto unit = integrate_normalized_1d(*model);
  if (!unit) return unit;
  // The model's variable is exactly centre + half_width·t, so the integral is
  // half_width times the integral over [-1, 1].
  ArbBall piece = ArbBall::mul(*unit, ArbBall::from_float(ctx->half_widths[0].get(), o.prec));
  if (!ball_is_finite(piece)) return std::unexpected(ValidatedError::not_finite("integral piece"));
  return piece;
}

std::optional<Quotient> split_quotient(ExprId expr, ExprPool& pool, ExprId var) {
  std::vector<ExprId> factors;
  const ExprData& d = pool.node(expr);
  if (const auto* m = std::get_if<node::Mul>(&d)) factors = m->children;
  else if (std::holds_alternative<node::Pow>(d)) factors = {expr};
  else return std::nullopt;
  std::vector<ExprId> num, den;
  for (ExprId f : factors) {
    if (const auto* p = std::get_if<node::Pow>(&pool.node(f))) {
      if (const auto* k = std::get_if<node::Integer>(&pool.node(p->exp)); k && k->value.inner < 0) {
        den.push_back(pool.pow(p->base, pool.integer(BigInt(mpz_class(-k->value.inner)))));
        continue;
      }
    }
    num.push_back(f);
  }
  if (den.empty()) return std::nullopt;
  auto product = [&](const std::vector<ExprId>& v) {
    return v.empty() ? pool.integer_i32(1) : v.size() == 1 ? v[0] : pool.mul(v);
  };
  const ExprId n = product(num), dd0 = product(den);
  auto dn = diff(n, var, pool);
  if (!dn) return std::nullopt;
  auto ddn = diff(dd0, var, pool);
  if (!ddn) return std::nullopt;
  const ExprId q = pool.mul({dn->value, pool.pow(ddn->value, pool.integer_i32(-1))});
  return Quotient{n, dd0, dn->value, ddn->value, q};
}

std::optional<Mpfr> point_estimate(ExprId expr, ExprPool& pool, ExprId var, mpfr_srcptr p, const BoundOptions& o) {
  auto e = tm_enclosure(expr, pool, point_box(var, p), o.order, o.prec);
  if (!e || !mpfr_number_p(e->mid.get())) return std::nullopt;
  return e->mid;
}

// The removable-singularity route on (lo, hi): a zero p of D that is also an
// exact zero of N, with D' bounded away from 0 on the interval.
std::optional<ArbBall> removable_piece(const Quotient& q, ExprPool& pool, ExprId var, const Interval& iv,
                                       const BoundOptions& o) {
  const mpfr_prec_t wp = std::max<mpfr_prec_t>({mpfr_prec_t(o.prec), iv.lo.prec(), iv.hi.prec()});
  const Mpfr m = interval_midpoint(iv.lo, iv.hi, o.prec);
  std::vector<Mpfr> candidates{iv.lo, iv.hi, m};
  Mpfr x = m;
  for (int step = 0; step < 6; ++step) {
    auto f = point_estimate(q.d, pool, var, x.get(), o);
    auto g = point_estimate(q.dd, pool, var, x.get(), o);
    if (!f || !g || mpfr_zero_p(g->get()) || !mpfr_number_p(g->get())) break;
    Mpfr next(wp), s(wp);
    mpfr_div(s.get(), f->get(), g->get(), MPFR_RNDN);
    mpfr_sub(next.get(), x.get(), s.get(), MPFR_RNDN);
    if (!mpfr_number_p(next.get()) || mpfr_less_p(next.get(), iv.lo.get()) || mpfr_greater_p(next.get(), iv.hi.get()) ||
        mpfr_equal_p(next.get(), x.get()))
      break;
    candidates.push_back(next);
    x = std::move(next);
  }
  bool found = false;
  for (const Mpfr& p : candidates) {
    if (vanishes_exactly_at(q.d, pool, var, p.get()) && vanishes_exactly_at(q.n, pool, var, p.get()) &&
        enclosure_at_point_contains_zero(q.d, pool, var, p.get(), o.order, o.prec) &&
        enclosure_at_point_contains_zero(q.n, pool, var, p.get(), o.order, o.prec)) {
      found = true;
      break;
    }
  }
  if (!found) return std::nullopt;
  const std::vector<BoxInterval> box{BoxInterval{var, iv.lo, iv.hi}};
  for (ExprId e : {q.n, q.d})
    if (!bound_on_box_checked(e, pool, box, o)) return std::nullopt;
  auto dd = bound_on_box_checked(q.dd, pool, box, o);
  if (!dd || dd->ball.contains_zero()) return std::nullopt;
  auto e = bound_on_box_checked(q.q, pool, box, o);
  if (!e) return std::nullopt;
  auto width = exact_half_width(iv.lo.get(), iv.hi.get());
  if (!width) return std::nullopt;
  mpfr_mul_2ui(width->get(), width->get(), 1, MPFR_RNDN);
  ArbBall piece = ArbBall::mul(ArbBall::from_float(width->get(), o.prec), e->ball);
  if (!ball_is_finite(piece)) return std::nullopt;
  return piece;
}

ValidatedError singular_integrand_error(const ValidatedError& err, const Interval& iv, const Mpfr& a, const Mpfr& b,
                                        uint32_t prec) {
  const auto* dv = std::get_if<ValidatedError::DomainViolation>(&err.kind);
  if (!dv) return err;
  const char* where = mpfr_lessequal_p(iv.lo.get(), a.get())    ? "the left endpoint"
                      : mpfr_greaterequal_p(iv.hi.get(), b.get()) ? "the right endpoint"
                                                                  : "an interior point";
  const Mpfr mid = interval_midpoint(iv.lo, iv.hi, prec);
  return ValidatedError::domain(fmt::format(
      "the integrand is singular at {} x ≈ {} ({}). This is a statement about the *integrand*, not about the integral: "
      "an integrable singularity still has a finite integral, which this routine cannot certify. Removable "
      "singularities written as N(x)/D(x) with N(p) = D(p) = 0 exactly and D'(p) ≠ 0 are handled automatically "
      "(their continuous extension is integrated); this one is not of that form",
      where, positional_shortest(mpfr_get_d(mid.get(), MPFR_RNDN)), dv->text));
}

}  // namespace

std::expected<Enclosure, ValidatedError> verified_integral(ExprId expr, ExprPool& pool, ExprId var,
                                                           const BoundOptions& o, double a, double b) {
  if (!std::isfinite(a) || !std::isfinite(b))
    return std::unexpected(ValidatedError::invalid(
        "integration bounds must be finite; infinite-limit improper integrals are not supported"));
  if (a > b) return std::unexpected(ValidatedError::invalid("verified_integral requires a <= b"));
  if (o.order < 1 || o.order > kMaxTaylorOrder)
    return std::unexpected(ValidatedError::invalid(fmt::format("Taylor order must be in 1..={}", kMaxTaylorOrder)));
  if (auto ok = check_options(o); !ok) return std::unexpected(ok.error());
  if (a == b) return Enclosure{zero_ball(o.prec), 0, false};

  // The ends are held exactly, so the pieces tile [a, b] at every precision.
  const Mpfr A = exact_endpoint(a, o.prec), B = exact_endpoint(b, o.prec);
  Mpfr total_width(o.prec), tol(o.prec);
  mpfr_sub(total_width.get(), B.get(), A.get(), MPFR_RNDN);
  mpfr_set_d(tol.get(), o.tol, MPFR_RNDN);
  const double width_floor = std::ldexp(mpfr_get_d(total_width.get(), MPFR_RNDU), -60);

  std::vector<Interval> stack{{A, B}};
  std::optional<ArbBall> sum;
  uint64_t splits = 0;
  bool exhausted = false;
  RouteState state = RouteState::Untried;
  std::optional<Quotient> quotient;

  auto split = [&](const Interval& iv) {
    const Mpfr m = interval_midpoint(iv.lo, iv.hi, o.prec);
    stack.push_back({m, iv.hi});
    stack.push_back({iv.lo, m});
    ++splits;
  };

  while (!stack.empty()) {
    budget_poll();
    Interval iv = std::move(stack.back());
    stack.pop_back();
    Mpfr w(o.prec), share(o.prec);
    mpfr_sub(w.get(), iv.hi.get(), iv.lo.get(), MPFR_RNDN);
    mpfr_div(share.get(), w.get(), total_width.get(), MPFR_RNDN);
    mpfr_mul(share.get(), share.get(), tol.get(), MPFR_RNDN);

    Piece piece = integrate_piece(expr, pool, var, iv, o);
    if (!piece) {
      if (!piece.error().is_domain_or_not_finite()) return std::unexpected(piece.error());
      if (state == RouteState::Untried) {
        quotient = split_quotient(expr, pool, var);
        state = quotient ? RouteState::Prepared : RouteState::Unavailable;
      }
      std::optional<ArbBall> removable;
      if (state == RouteState::Prepared && mpfr_less_p(iv.lo.get(), iv.hi.get()))
        removable = removable_piece(*quotient, pool, var, iv, o);
      if (!removable) {
        if (splits >= o.max_subdivisions || mpfr_get_d(w.get(), MPFR_RNDU) <= width_floor)
          return std::unexpected(singular_integrand_error(piece.error(), iv, A, B, o.prec));
        split(iv);
        continue;
      }
      piece = std::move(*removable);
    }
    const Mpfr d = piece->diameter_upper();
    if (mpfr_lessequal_p(d.get(), share.get()) || splits >= o.max_subdivisions) {
      if (!mpfr_lessequal_p(d.get(), share.get())) exhausted = true;
      sum = sum ? ArbBall::add(*sum, *piece) : *piece;
    } else {
      split(iv);
    }
  }
  if (!sum || !ball_is_finite(*sum)) return std::unexpected(ValidatedError::not_finite("integral enclosure"));
  return Enclosure{std::move(*sum), splits, exhausted};
}

}  // namespace quorvane
