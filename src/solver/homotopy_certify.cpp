#include "solver/homotopy_certify.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include "budget/budget.hpp"

namespace quorvane::solver {

namespace {

double real_norm(const RealVec& v) {
  double m = 0;
  for (double x : v)
    if (std::fabs(x) > m) m = std::fabs(x);
  return m;
}

CxVec complexify(const RealVec& y) {
  CxVec x;
  x.reserve(y.size());
  for (double v : y) x.push_back({v, 0});
  return x;
}

using Balls = std::vector<ArbBall>;

ArbBall eval_ball(const ideal::GbPoly& p, const Balls& x, uint32_t prec) {
  ArbBall sum = ArbBall::small_int(prec, 0);
  for (const auto& [e, c] : p.terms) {
    ArbBall term = ArbBall::from_rational(c, prec);
    for (size_t j = 0; j < e.size(); ++j)
      if (e[j]) term = ArbBall::mul(term, ArbBall::powi(x[j], int64_t(e[j])));
    sum = ArbBall::add(sum, term);
  }
  return sum;
}

// a strictly inside the interior of b: a's ends rounded outward against b's
// ends rounded inward, so the comparison holds for the exact sets.
bool strictly_inside(const ArbBall& a, const ArbBall& b) {
  Mpfr inner_lo(b.prec), inner_hi(b.prec);
  mpfr_sub(inner_lo.get(), b.mid.get(), b.rad.get(), MPFR_RNDU);
  mpfr_add(inner_hi.get(), b.mid.get(), b.rad.get(), MPFR_RNDD);
  return mpfr_greater_p(a.lo().get(), inner_lo.get()) && mpfr_less_p(a.hi().get(), inner_hi.get());
}

// p(mid + h) written out in powers of h, coefficients taken at the point
// mid (each binomial expansion of a monomial in balls). Over a box around
// mid, p's own monomials are each as wide as the box times their size, and
// where p nearly vanishes (J at a nearly singular root) their sum is far
// wider than p's true variation there, which the shifted terms give.
ShiftedPoly shift_to(const ideal::GbPoly& p, const Balls& mid, uint32_t prec) {
  std::map<ideal::Exponents, ArbBall> shifted;
  for (const auto& [e, c] : p.terms) {
    budget_poll();
    // c·Π (mid_j + h_j)^e_j, one variable at a time by the binomial theorem.
    ShiftedPoly terms{{ideal::Exponents(e.size(), 0), ArbBall::from_rational(c, prec)}};
    for (size_t j = 0; j < e.size(); ++j) {
      if (e[j] == 0) continue;
      ShiftedPoly next;
      for (uint32_t k = 0; k <= e[j]; ++k) {
        mpz_class binomial;
        mpz_bin_uiui(binomial.get_mpz_t(), e[j], k);
        const ArbBall factor = ArbBall::mul(ArbBall::from_integer(binomial, prec), ArbBall::powi(mid[j], e[j] - k));
        for (const auto& [exponents, coefficient] : terms) {
          ideal::Exponents h = exponents;
          h[j] = k;
          next.emplace_back(std::move(h), ArbBall::mul(coefficient, factor));
        }
      }
      terms = std::move(next);
    }
    for (auto& [h, coefficient] : terms) {
      auto [it, fresh] = shifted.try_emplace(h, coefficient);
      if (!fresh) it->second = ArbBall::add(it->second, coefficient);
    }
  }
  return {shifted.begin(), shifted.end()};
}

// A shifted polynomial over the offsets h (balls centred at 0).
ArbBall eval_offsets(const ShiftedPoly& p, const Balls& offset, uint32_t prec) {
  ArbBall sum = ArbBall::small_int(prec, 0);
  for (const auto& [h, coefficient] : p) {
    ArbBall term = coefficient;
    for (size_t j = 0; j < h.size(); ++j)
      if (h[j]) term = ArbBall::mul(term, ArbBall::powi(offset[j], int64_t(h[j])));
    sum = ArbBall::add(sum, term);
  }
  return sum;
}

// An upper bound of |p − mid(c)| as a double.
double distance_up(const ArbBall& c, mpfr_srcptr p) {
  if (!mpfr_number_p(p) || !mpfr_number_p(c.mid.get())) return INFINITY;
  Mpfr above(64), below(64);
  mpfr_sub(above.get(), p, c.mid.get(), MPFR_RNDU);
  mpfr_sub(below.get(), c.mid.get(), p, MPFR_RNDU);
  return std::max(mpfr_get_d(above.get(), MPFR_RNDU), mpfr_get_d(below.get(), MPFR_RNDU));
}

// a inside b, for the exact sets: b's ends rounded inward.
bool ball_inside(const ArbBall& a, const ArbBall& b) {
  Mpfr inner_lo(b.prec), inner_hi(b.prec);
  mpfr_sub(inner_lo.get(), b.mid.get(), b.rad.get(), MPFR_RNDU);
  mpfr_add(inner_hi.get(), b.mid.get(), b.rad.get(), MPFR_RNDD);
  return mpfr_greaterequal_p(a.lo().get(), inner_lo.get()) && mpfr_lessequal_p(a.hi().get(), inner_hi.get());
}

// Whether the box holds the point and every ball of `hold`.
bool holds(const Balls& box, const RealVec& point, std::span<const ArbBall> hold) {
  for (size_t j = 0; j < box.size(); ++j) {
    if (!ball_inside(ArbBall::exact(box[j].prec, point[j]), box[j])) return false;
    if (j < hold.size() && !ball_inside(hold[j], box[j])) return false;
  }
  return true;
}

// real_linear_solve with every row first divided by its largest entry: the
// same solution, but a row of exactly computed tiny entries (the Jacobian at
// a root 1e-10 from its neighbours) is not taken for a singular one.
bool equilibrated_solve(RealMat a, RealVec& b) {
  for (size_t i = 0; i < a.size(); ++i) {
    double m = 0;
    for (double v : a[i]) m = std::max(m, std::fabs(v));
    if (!(m > 0) || !std::isfinite(m)) return false;
    for (double& v : a[i]) v /= m;
    b[i] /= m;
  }
  return real_linear_solve(a, b);
}

}  // namespace

bool real_linear_solve(RealMat& a, RealVec& b) {
  const size_t n = b.size();
  for (size_t k = 0; k < n; ++k) {
    double best = -1;
    size_t r = n;
    for (size_t i = k; i < n; ++i)
      if (std::fabs(a[i][k]) > best) {
        best = std::fabs(a[i][k]);
        r = i;
      }
    if (r == n || best < 1e-18) return false;
    std::swap(a[k], a[r]);
    std::swap(b[k], b[r]);
    const double p = a[k][k];
    for (size_t j = k; j < n; ++j) a[k][j] /= p;
    b[k] /= p;
    for (size_t i = 0; i < n; ++i) {
      if (i == k) continue;
      const double f = a[i][k];
      if (std::fabs(f) < 1e-28) continue;
      for (size_t j = k; j < n; ++j) a[i][j] -= f * a[k][j];
      b[i] -= f * b[k];
    }
  }
  return true;
}

Certifier::Certifier(const std::vector<ideal::GbPoly>& target, const CompiledSystem& compiled)
    : target_(target), compiled_(compiled) {
  for (const auto& f : target) {
    std::vector<ideal::GbPoly> row;
    for (size_t j = 0; j < f.n_vars; ++j) {
      row.push_back(partial_derivative(f, j));
      for (size_t k = 0; k < f.n_vars; ++k) second_.push_back(CompiledPoly::from(partial_derivative(row.back(), k)));
    }
    derivatives_.push_back(std::move(row));
  }
}

RealVec Certifier::residual(const RealVec& y) const {
  RealVec r;
  for (const Cx& z : compiled_.values(complexify(y))) r.push_back(z.re);
  return r;
}

RealMat Certifier::exact_jacobian(const RealVec& y, uint32_t prec) const {
  Balls c;
  for (double v : y) c.push_back(ArbBall::exact(prec, v));
  RealMat j(y.size(), RealVec(y.size()));
  for (size_t i = 0; i < y.size(); ++i)
    for (size_t k = 0; k < y.size(); ++k) j[i][k] = eval_ball(derivatives_[i][k], c, prec).mid_f64();
  return j;
}

RealMat Certifier::jacobian(const RealVec& y) const {
  RealMat m;
  for (const CxVec& row : compiled_.jacobian(complexify(y))) {
    RealVec r;
    for (const Cx& z : row) r.push_back(z.re);
    m.push_back(std::move(r));
  }
  return m;
}

std::optional<RealVec> Certifier::newton_polish(RealVec y, uint64_t m, double tol) const {
  for (uint64_t it = 0; it < m; ++it) {
    RealVec r = residual(y);
    const double rn = real_norm(r);
    if (rn < tol * compiled_.term_scale(complexify(y))) return y;
    RealMat j = jacobian(y);
    for (double& v : r) v = -v;
    if (!real_linear_solve(j, r)) return std::nullopt;
    for (double lambda = 1;; lambda /= 2) {
      if (lambda < 1e-14) return std::nullopt;
      RealVec z = y;
      for (size_t i = 0; i < z.size(); ++i) z[i] += lambda * r[i];
      if (real_norm(residual(z)) < rn) {
        y = std::move(z);
        break;
      }
    }
  }
  return y;
}

std::optional<RealVec> Certifier::newton_past_doubles(const RealVec& x, uint32_t prec,
                                                      std::span<const RealVec> deflated) const {
  const size_t n = x.size();
  const uint32_t p = std::max<uint32_t>(prec, 128);
  Balls c;
  for (double v : x) c.push_back(ArbBall::exact(p, v));
  for (int step = 0; step < 60; ++step) {
    budget_poll();
    RealVec delta(n);
    RealMat j(n, RealVec(n));
    for (size_t i = 0; i < n; ++i) {
      delta[i] = -eval_ball(target_[i], c, p).mid_f64();
      for (size_t k = 0; k < n; ++k) j[i][k] = eval_ball(derivatives_[i][k], c, p).mid_f64();
    }
    // The deflated map G = s·F, s = Π 1/‖x − r‖, has the Jacobian
    // s·(J + F·gᵀ) with g = ∇log s = −Σ (x − r)/‖x − r‖²; the factor s
    // cancels from the Newton step. The differences x − r are taken at p bits,
    // where they are exact enough however close the roots lie.
    RealVec g(n, 0);
    for (const RealVec& r : deflated) {
      RealVec d(n);
      double squared = 0;
      for (size_t k = 0; k < n; ++k) {
        d[k] = ArbBall::sub(c[k], ArbBall::exact(p, r[k])).mid_f64();
        squared += d[k] * d[k];
      }
      if (!(squared > 0) || !std::isfinite(squared)) return std::nullopt;
      for (size_t k = 0; k < n; ++k) g[k] -= d[k] / squared;
    }
    if (!deflated.empty())
      for (size_t i = 0; i < n; ++i)
        for (size_t k = 0; k < n; ++k) j[i][k] -= delta[i] * g[k];
    if (!equilibrated_solve(std::move(j), delta)) return std::nullopt;
    double moved = 0, size = 0;
    for (size_t i = 0; i < n; ++i) {
      c[i] = ArbBall::from_float(ArbBall::add(c[i], ArbBall::exact(p, delta[i])).mid.get(), p);
      moved = std::max(moved, std::fabs(delta[i]));
      size = std::max(size, std::fabs(c[i].mid_f64()));
    }
    if (!std::isfinite(moved) || !std::isfinite(size)) return std::nullopt;
    if (!(moved > 0x1.0p-100 * (1 + size))) break;
  }
  RealVec out;
  for (const ArbBall& b : c) out.push_back(b.mid_f64());
  return out;
}

std::optional<double> Certifier::smale_alpha(const RealVec& x, const RealMat& inverse, double beta) const {
  const size_t n = x.size();
  double big_n = 0;
  for (size_t k = 0; k < n; ++k) {
    double s = 0;
    for (size_t i = 0; i < n; ++i) s += std::fabs(inverse[i][k]);
    big_n = std::max(big_n, s);
  }
  const CxVec cx = complexify(x);
  double big_m = 0;
  for (const auto& p : second_) {
    const Cx v = p.eval(cx);
    const double a = std::max(std::fabs(v.re), std::fabs(v.im));
    if (a > big_m) big_m = a;
  }
  return big_n * big_m * std::max(1.0, std::sqrt(double(n))) * beta;
}

Balls Certifier::refined_centre(const RealVec& x, const RealMat& y, uint32_t prec) const {
  const size_t n = x.size();
  Balls c;
  for (size_t j = 0; j < n; ++j) c.push_back(ArbBall::exact(prec, x[j]));
  for (int round = 0; round < 6; ++round) {
    budget_poll();
    Balls fx;
    for (const auto& f : target_) fx.push_back(eval_ball(f, c, prec));
    Balls next;
    for (size_t i = 0; i < n; ++i) {
      ArbBall k = c[i];
      for (size_t l = 0; l < n; ++l) k = ArbBall::sub(k, ArbBall::mul(ArbBall::exact(prec, y[i][l]), fx[l]));
      next.push_back(ArbBall::from_float(k.mid.get(), prec));
    }
    c = std::move(next);
  }
  return c;
}

std::optional<Balls> Certifier::krawczyk(const Balls& mid, const RealMat& y, const RealVec& r, uint32_t prec,
                                         const std::vector<ShiftedPoly>* shifted) const {
  const size_t n = mid.size();
  Balls box, offset;
  for (size_t j = 0; j < n; ++j) {
    box.push_back(ArbBall::add(mid[j], ArbBall::make(prec, 0, r[j])));
    offset.push_back(ArbBall::sub(box.back(), mid[j]));
  }
  Balls fx;
  for (const auto& f : target_) fx.push_back(eval_ball(f, mid, prec));
  std::vector<Balls> jx(n);
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j < n; ++j)
      jx[i].push_back(shifted ? eval_offsets((*shifted)[i * n + j], offset, prec)
                              : eval_ball(derivatives_[i][j], box, prec));
  for (size_t i = 0; i < n; ++i) {
    budget_poll();
    ArbBall k = mid[i];
    for (size_t l = 0; l < n; ++l) k = ArbBall::sub(k, ArbBall::mul(ArbBall::exact(prec, y[i][l]), fx[l]));
    for (size_t j = 0; j < n; ++j) {
      ArbBall c = ArbBall::small_int(prec, i == j ? 1 : 0);
      for (size_t l = 0; l < n; ++l) c = ArbBall::sub(c, ArbBall::mul(ArbBall::exact(prec, y[i][l]), jx[l][j]));
      k = ArbBall::add(k, ArbBall::mul(c, offset[j]));
    }
    if (!strictly_inside(k, box[i])) return std::nullopt;
  }
  return box;
}

std::optional<RealMat> Certifier::inverse_jacobian(const RealVec& y, uint32_t prec) const {
  const size_t n = y.size();
  const RealMat j = exact_jacobian(y, prec);
  RealMat inverse(n, RealVec(n, 0));
  for (size_t k = 0; k < n; ++k) {
    RealVec e(n, 0);
    e[k] = 1;
    if (!equilibrated_solve(j, e)) return std::nullopt;
    for (size_t i = 0; i < n; ++i) inverse[i][k] = e[i];
  }
  return inverse;
}

std::optional<double> Certifier::alpha_at(const RealVec& y, uint32_t prec) const {
  const std::optional<RealMat> inverse = inverse_jacobian(y, prec);
  if (!inverse) return std::nullopt;
  // The Newton step from F at y in balls: F in doubles is all rounding at a
  // root whose neighbours lie closer than doubles resolve.
  Balls c;
  for (double v : y) c.push_back(ArbBall::exact(prec, v));
  RealVec f;
  for (const auto& p : target_) f.push_back(eval_ball(p, c, prec).mid_f64());
  double beta = 0;
  for (const RealVec& row : *inverse) {
    double step = 0;
    for (size_t l = 0; l < f.size(); ++l) step += row[l] * f[l];
    beta = std::max(beta, std::fabs(step));
  }
  return smale_alpha(y, *inverse, beta);
}

CertifiedSolution Certifier::certify(const RealVec& x, uint32_t prec, double& proven_radius,
                                     std::span<const ArbBall> hold) const {
  const size_t n = x.size();
  proven_radius = 0;
  CertifiedSolution s;
  s.coordinates = x;
  s.max_residual = real_norm(residual(x));
  // The centre is refined past doubles first: doubles give an
  // ill-conditioned root to a few digits only, and a box wide enough for
  // those digits is too wide for the interval Jacobian. The coordinates
  // returned are that centre rounded to doubles (not the precision of the
  // proof's balls); the box reaches them (and whatever it must hold),
  // and beyond that the tightest of growing margins that passes wins. J comes
  // from the exact derivatives in balls of at least 128 bits: at a root whose
  // neighbours lie closer than doubles resolve, J in doubles is all rounding,
  // and so would be the preconditioner of the proof. F and J at a point are
  // as wide as their terms times the rounding, which J⁻¹ magnifies at a
  // nearly singular root past the box (and past the last bits of the
  // centre): the refinement and the proof run again at twice and four times
  // the precision where they fail.
  const uint32_t fine_prec = std::max<uint32_t>(prec, 128);
  for (uint32_t level = 0; level < 3; ++level) {
    const uint32_t p = prec << level, q = fine_prec << level;
    const std::optional<RealMat> start = inverse_jacobian(x, q);
    if (!start) continue;
    const Balls fine = refined_centre(x, *start, q);
    Balls centre;
    RealVec returned, reach(n);
    for (size_t j = 0; j < n; ++j) {
      centre.push_back(ArbBall::from_float(fine[j].mid.get(), p));
      returned.push_back(fine[j].mid_f64());
      Mpfr point(53);
      mpfr_set_d(point.get(), returned[j], MPFR_RNDN);
      reach[j] = distance_up(centre[j], point.get());
      if (j < hold.size())
        reach[j] = std::max({reach[j], distance_up(centre[j], hold[j].lo().get()),
                             distance_up(centre[j], hold[j].hi().get())});
    }
    const std::optional<RealMat> inverse = inverse_jacobian(returned, q);
    if (!inverse) continue;
    const double scale = 1 + real_norm(returned);
    // J over the box from its monomials first, which is cheap and passes at
    // a well-conditioned root; where no box passes so, from J written out in
    // powers of the offset from the centre.
    std::vector<ShiftedPoly> shifted;
    for (bool taylor : {false, true}) {
      if (taylor)
        for (const auto& row : derivatives_)
          for (const ideal::GbPoly& d : row) shifted.push_back(shift_to(d, centre, p));
      for (double w : {1e-30, 1e-24, 1e-18, 1e-12, 1e-9, 1e-6, 1e-3}) {
        RealVec r(n);
        for (size_t j = 0; j < n; ++j) r[j] = reach[j] + w * scale;
        std::optional<Balls> box = krawczyk(centre, *inverse, r, p, taylor ? &shifted : nullptr);
        if (!box || !holds(*box, returned, hold)) continue;
        s.smale_certified = s.root_enclosed = true;
        s.coordinates = returned;
        s.enclosures = std::move(*box);
        s.max_residual = real_norm(residual(returned));
        s.smale_alpha = alpha_at(returned, q);
        for (size_t i = 0; i < n; ++i) {
          const ArbBall& b = s.enclosures[i];
          const double far = std::fabs(b.mid_f64() - s.coordinates[i]) + b.rad_f64();
          proven_radius = std::max(proven_radius, far * (1 + 0x1.0p-40));
        }
        return s;
      }
    }
  }
  s.smale_alpha = alpha_at(x, fine_prec);
  for (double v : x) s.enclosures.push_back(ArbBall::make(prec, v, 1e-6));
  return s;
}

}  // namespace quorvane::solver
