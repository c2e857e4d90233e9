#include "numeric_bounds/verified_integral.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "base/decimal_text.hpp"
#include "budget/budget.hpp"
#include "derivative/diff.hpp"
#include "numeric_bounds/point_tests.hpp"
#include "validated/bounds/gauss_legendre.hpp"
#include "validated/bounds/quadrature.hpp"

namespace quorvane {

namespace {

constexpr uint32_t kMinIntegralWorkingPrec = 53;
constexpr uint64_t kMeanValueSubdivisions = 32;

using Piece = std::expected<ArbBall, ValidatedError>;

struct Interval {
  Mpfr lo, hi;
};

// N, D, N', D' and N'/D' of an integrand written as a quotient, with the
// programs of N, D and N'/D' on complex balls when all three have one.
struct Quotient {
  ExprId n, d, dn, dd, q;
  std::optional<HolomorphicFn> hn, hd, hq;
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

// The narrower of two pieces, either of which may be missing.
std::optional<ArbBall> narrower(std::optional<ArbBall> a, std::optional<ArbBall> b) {
  if (!a || !b) return a ? std::move(a) : std::move(b);
  return mpfr_lessequal_p(a->diameter_upper().get(), b->diameter_upper().get()) ? std::move(a) : std::move(b);
}

std::optional<Quotient> split_quotient(ExprId expr, ExprPool& pool, ExprId var, uint32_t prec) {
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
  Quotient out{n, dd0, dn->value, ddn->value, q, {}, {}, {}};
  if (auto wp = gauss_legendre_precision(prec)) {
    out.hn = HolomorphicFn::compile(pool, n, var, *wp);
    out.hd = HolomorphicFn::compile(pool, dd0, var, *wp);
    out.hq = HolomorphicFn::compile(pool, q, var, *wp);
  }
  return out;
}

std::optional<Mpfr> point_estimate(ExprId expr, ExprPool& pool, ExprId var, mpfr_srcptr p, const BoundOptions& o) {
  auto e = tm_enclosure(expr, pool, point_box(var, p), o.order, o.prec);
  if (!e || !mpfr_number_p(e->mid.get())) return std::nullopt;
  return e->mid;
}

bool removable_point(const Quotient& q, ExprPool& pool, ExprId var, mpfr_srcptr p, const BoundOptions& o) {
  return vanishes_exactly_at(q.d, pool, var, p) && vanishes_exactly_at(q.n, pool, var, p) &&
         enclosure_at_point_contains_zero(q.d, pool, var, p, o.order, o.prec) &&
         enclosure_at_point_contains_zero(q.n, pool, var, p, o.order, o.prec);
}

// The first of lo, hi, the midpoint and the Newton iterates for a zero of D
// started there that is an exact common zero of N and D. The iterates are
// only computed when the three fixed candidates fail.
std::optional<Mpfr> find_removable_point(const Quotient& q, ExprPool& pool, ExprId var, const Interval& iv,
                                         const BoundOptions& o) {
  const mpfr_prec_t wp = std::max<mpfr_prec_t>({mpfr_prec_t(o.prec), iv.lo.prec(), iv.hi.prec()});
  const Mpfr m = interval_midpoint(iv.lo, iv.hi, o.prec);
  for (const Mpfr* p : {&iv.lo, &iv.hi, &m})
    if (removable_point(q, pool, var, p->get(), o)) return *p;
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
    if (removable_point(q, pool, var, next.get(), o)) return next;
    x = std::move(next);
  }
  return std::nullopt;
}

// Through Cauchy's mean value theorem: N'/D' enclosed on (lo, hi), with D'
// bounded away from 0 there. The bounds it needs are searched with a small
// subdivision budget of their own: a piece's work stays a few Taylor models
// of the graph, and a piece the looser bounds leave too wide is split by the
// caller like any other.
std::optional<ArbBall> mean_value_piece(const Quotient& q, ExprPool& pool, ExprId var, const Interval& iv,
                                        const BoundOptions& piece_options) {
  BoundOptions o = piece_options;
  o.max_subdivisions = std::min<uint64_t>(o.max_subdivisions, kMeanValueSubdivisions);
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

// The removable-singularity route on (lo, hi): a zero p of D that is also an
// exact zero of N. Quadrature around p bounds the integrand's extension by
// N'/D' on complex balls; where that is not within the share, the mean value
// enclosure is tried too, and the narrower piece kept.
std::optional<ArbBall> removable_piece(const Quotient& q, const HolomorphicFn* f, ExprPool& pool, ExprId var,
                                       const Interval& iv, const BoundOptions& o, mpfr_srcptr share) {
  const std::optional<Mpfr> p = find_removable_point(q, pool, var, iv, o);
  if (!p) return std::nullopt;
  std::optional<QuadraturePiece> quad;
  if (f && q.hn && q.hd && q.hq) {
    const RemovablePoint r{*q.hn, *q.hd, *q.hq, p->get()};
    quad = gauss_legendre_integral(*f, iv.lo.get(), iv.hi.get(), share, o.prec, &r);
    if (quad && quad->tight) return std::move(quad->value);
  }
  return narrower(quad ? std::optional<ArbBall>(std::move(quad->value)) : std::nullopt,
                  mean_value_piece(q, pool, var, iv, o));
}

// The integrand's enclosure at the piece's midpoint, absent where it is not
// finite there. No sub-piece around the point can be enclosed tighter per
// unit of width, and halving a piece keeps the ratio of its width to its
// share: where this enclosure is wider than the tolerance per unit of width
// (a value past the working precision's resolution, or a function of an
// argument beyond it, as sin of a number of 2^60 bits), or absent, splitting
// would run to the end of the subdivision budget without tightening.
std::optional<ArbBall> midpoint_enclosure(ExprId expr, ExprPool& pool, ExprId var, const Interval& iv,
                                          const BoundOptions& o) {
  const Mpfr m = interval_midpoint(iv.lo, iv.hi, o.prec);
  auto e = tm_enclosure(expr, pool, point_box(var, m.get()), o.order, o.prec);
  if (!e || !ball_is_finite(*e)) return std::nullopt;
  return std::move(*e);
}

// The piece's width times an enclosure of the integrand over it: for a piece
// that no split can tighten, often far narrower than its Taylor model's
// integral (sin of an argument past the working resolution stays in [−1, 1]).
std::optional<ArbBall> range_piece(ExprId expr, ExprPool& pool, ExprId var, const Interval& iv, const BoundOptions& o) {
  auto range = tm_enclosure_on_box(expr, pool, {BoxInterval{var, iv.lo, iv.hi}}, o.order, 0, o.prec, o.plain);
  auto width = exact_half_width(iv.lo.get(), iv.hi.get());
  if (!range || !*range || !ball_is_finite(**range) || !width) return std::nullopt;
  mpfr_mul_2ui(width->get(), width->get(), 1, MPFR_RNDN);
  ArbBall piece = ArbBall::mul(ArbBall::from_float(width->get(), o.prec), **range);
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
                                                           const BoundOptions& requested, double a, double b) {
  // Below double precision every piece's own rounding is wider than a usual
  // tolerance, so the partition would split to its limit (4096 pieces of slow
  // models at 8 bits, against none at 53). The work runs at least at 53 bits
  // and the sum is rounded outward to the requested precision at the end.
  BoundOptions o = requested;
  o.prec = std::max<uint32_t>(requested.prec, kMinIntegralWorkingPrec);
  if (!std::isfinite(a) || !std::isfinite(b))
    return std::unexpected(ValidatedError::invalid(
        "integration bounds must be finite; infinite-limit improper integrals are not supported"));
  if (a > b) return std::unexpected(ValidatedError::invalid("verified_integral requires a <= b"));
  if (o.order < 1 || o.order > kMaxTaylorOrder)
    return std::unexpected(ValidatedError::invalid(fmt::format("Taylor order must be in 1..={}", kMaxTaylorOrder)));
  if (auto ok = check_options(o); !ok) return std::unexpected(ok.error());
  if (a == b) return Enclosure{zero_ball(requested.prec), 0, false};

  // The ends are held exactly, so the pieces tile [a, b] at every precision.
  const Mpfr A = exact_endpoint(a, o.prec), B = exact_endpoint(b, o.prec);
  Mpfr total_width(o.prec), tol(o.prec);
  mpfr_sub(total_width.get(), B.get(), A.get(), MPFR_RNDN);
  mpfr_set_d(tol.get(), o.tol, MPFR_RNDN);
  Mpfr tol_per_width(o.prec);
  mpfr_div(tol_per_width.get(), tol.get(), total_width.get(), MPFR_RNDD);
  const double width_floor = std::ldexp(mpfr_get_d(total_width.get(), MPFR_RNDU), -60);

  std::vector<Interval> stack{{A, B}};
  std::optional<ArbBall> sum;
  uint64_t splits = 0;
  bool exhausted = false;
  RouteState state = RouteState::Untried;
  std::optional<Quotient> quotient;
  // Pieces where the integrand is holomorphic go to Gauss–Legendre quadrature
  // first; the Taylor model is the fallback and decides everything else.
  std::optional<HolomorphicFn> holo;
  // Polynomials up to the order stay with the Taylor model, which holds them exactly.
  if (auto wp = gauss_legendre_precision(o.prec)) holo = HolomorphicFn::compile(pool, expr, var, *wp);
  if (holo && holo->polynomial_degree() && *holo->polynomial_degree() <= o.order) holo.reset();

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
    auto fits = [&](const ArbBall& b) { return mpfr_lessequal_p(b.diameter_upper().get(), share.get()); };
    // Asked only of a piece far wider than its share (a smooth integrand's
    // pieces narrow by 2^(order + 1) a split), so that a usual partition pays
    // no extra evaluation beyond its first few levels.
    auto beyond_resolution = [&](const ArbBall& b) {
      Mpfr far(o.prec);
      mpfr_mul_2ui(far.get(), share.get(), 10, MPFR_RNDN);
      if (mpfr_lessequal_p(b.diameter_upper().get(), far.get())) return false;
      auto point = midpoint_enclosure(expr, pool, var, iv, o);
      return !point || mpfr_greater_p(point->diameter_upper().get(), tol_per_width.get());
    };

    // A tight quadrature piece is taken without a Taylor model; otherwise both
    // are built and the narrower kept.
    std::optional<QuadraturePiece> quad;
    if (holo && mpfr_less_p(iv.lo.get(), iv.hi.get()))
      quad = gauss_legendre_integral(*holo, iv.lo.get(), iv.hi.get(), share.get(), o.prec);
    Piece piece = quad && quad->tight ? Piece(quad->value) : integrate_piece(expr, pool, var, iv, o);
    if (!piece) {
      if (!piece.error().is_domain_or_not_finite()) return std::unexpected(piece.error());
      // An integrand that overflows at the midpoint overflows on every piece around it.
      if (std::holds_alternative<ValidatedError::NotFinite>(piece.error().kind) &&
          !midpoint_enclosure(expr, pool, var, iv, o))
        return std::unexpected(piece.error());
      if (state == RouteState::Untried) {
        quotient = split_quotient(expr, pool, var, o.prec);
        state = quotient ? RouteState::Prepared : RouteState::Unavailable;
      }
      std::optional<ArbBall> removable;
      if (state == RouteState::Prepared && mpfr_less_p(iv.lo.get(), iv.hi.get()))
        removable = removable_piece(*quotient, holo ? &*holo : nullptr, pool, var, iv, o, share.get());
      if (!removable) {
        if (splits >= o.max_subdivisions || mpfr_get_d(w.get(), MPFR_RNDU) <= width_floor)
          return std::unexpected(singular_integrand_error(piece.error(), iv, A, B, o.prec));
        split(iv);
        continue;
      }
      piece = std::move(*removable);
    } else if (quad && (fits(*piece) || splits >= o.max_subdivisions)) {
      // Where the Taylor model would split, it still does: its halves come out
      // no wider than a quadrature piece that merely fits.
      piece = *narrower(std::move(quad->value), std::move(*piece));
    }
    // A piece that no split can tighten is taken as it is, wide but true, and
    // the enclosure marked exhausted, as when the subdivisions run out.
    const bool unsplittable = !fits(*piece) && splits < o.max_subdivisions && beyond_resolution(*piece);
    if (unsplittable) piece = *narrower(std::move(*piece), range_piece(expr, pool, var, iv, o));
    if (fits(*piece) || splits >= o.max_subdivisions || unsplittable) {
      if (!fits(*piece)) exhausted = true;
      sum = sum ? ArbBall::add(*sum, *piece) : *piece;
    } else {
      split(iv);
    }
  }
  if (!sum || !ball_is_finite(*sum)) return std::unexpected(ValidatedError::not_finite("integral enclosure"));
  if (requested.prec < o.prec)
    sum = ArbBall::from_endpoints_outward(sum->lo().get(), sum->hi().get(), requested.prec);
  return Enclosure{std::move(*sum), splits, exhausted};
}

}  // namespace quorvane
