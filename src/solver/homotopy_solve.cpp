#include "solver/homotopy_solve.hpp"

#include <algorithm>
#include <cmath>

#include "budget/budget.hpp"
#include "ideal/buchberger.hpp"
#include "ideal/fglm.hpp"
#include "ideal/primary.hpp"
#include "poly/qpoly.hpp"
#include "solver/homotopy_univariate.hpp"
#include "solver/ideal_failure.hpp"
#include "solver/homotopy_plan.hpp"
#include "solver/homotopy_paths.hpp"
#include "solver/homotopy_scaling.hpp"
#include "solver/homotopy_shape.hpp"

namespace quorvane::solver {

namespace {

bool lex_less(const CertifiedSolution& a, const CertifiedSolution& b) {
  const auto& x = a.coordinates;
  const auto& y = b.coordinates;
  for (size_t i = 0; i < std::min(x.size(), y.size()); ++i) {
    if (x[i] < y[i]) return true;
    if (!(x[i] == y[i])) return false;  // greater, or a NaN: not less
  }
  return x.size() < y.size();
}

double distance(const RealVec& a, const RealVec& b) {
  double s = 0;
  for (size_t i = 0; i < a.size(); ++i) s += (a[i] - b[i]) * (a[i] - b[i]);
  return std::sqrt(s);
}

double max_abs_residual(const CompiledSystem& f, const RealVec& y) {
  CxVec x;
  for (double v : y) x.push_back({v, 0});
  double m = 0;
  for (const Cx& z : f.values(x)) m = std::max(m, std::fabs(z.re));
  return m;
}

double real_norm(const RealVec& v) {
  double m = 0;
  for (double x : v) m = std::max(m, std::fabs(x));
  return m;
}

double largest_imaginary(const CxVec& x) {
  double m = 0;
  for (const Cx& z : x) m = std::isnan(z.im) ? INFINITY : std::max(m, std::fabs(z.im));
  return m;
}

// One distinct root found: where (in the balanced coordinates u), whether
// the point came from endpoints near a multiple root, its certificate and
// the radius of its proven box (0 when none), and how many paths ended there.
struct Found {
  RealVec u;
  bool approximate = false;
  CertifiedSolution record;
  double radius = 0;
  uint64_t paths = 1;
  uint64_t off_line = 0;      // of them, paths that ended a little off the real line
  std::vector<RealVec> ends;  // the polished endpoints of those paths
};

// The paths to one multiple root end scattered around it and are only
// approximated: they merge within a wide radius.
double cluster_radius(const RealVec& u, double dedup_tol) {
  return std::max(dedup_tol, 1e-2 * std::max(1.0, real_norm(u)));
}

double chebyshev(const RealVec& a, const RealVec& b) {
  double m = 0;
  for (size_t i = 0; i < a.size(); ++i) m = std::max(m, std::fabs(a[i] - b[i]));
  return m;
}

// Whether `c` is a root already found as `s`. Two proven boxes decide it:
// one inside the other is one root (each box holds exactly one); apart, two
// roots; overlapping boxes of which neither holds the other cannot be told
// apart and count as one. A point in a proven box is that box's root. Of
// unproven points, one near a multiple root joins within the cluster's
// radius, and two refined regular points within dedup_tol (in the balanced
// coordinates, so against the size of the roots) are one root.
bool same_root(const Found& c, const Found& s, double dedup_tol) {
  const double d = chebyshev(c.u, s.u);
  if (c.radius > 0 && s.radius > 0) return d < c.radius + s.radius;
  // A proven root is simple: an unproven point outside its box is another
  // root, however near (a double root 0.01 from a simple one is not it).
  if (s.radius > 0) return d <= s.radius;
  if (c.radius > 0) return d <= c.radius;
  if (c.approximate || s.approximate)
    return distance(c.u, s.u) < cluster_radius(s.approximate ? s.u : c.u, dedup_tol);
  return c.radius == 0 && s.radius == 0 && distance(c.u, s.u) < dedup_tol;
}

// The root Newton past doubles settles on from start, deflated by every root
// proven so far, with its own proof: none when no box proves it or `same`
// pairs it with a root already listed.
template <class SameRoot>
std::optional<Found> prove_root_near(const RealVec& start, const std::vector<Found>& roots,
                                     const Certifier& certifier, const HomotopyOpts& opts, SameRoot&& same) {
  std::vector<RealVec> proven;
  for (const Found& f : roots)
    if (f.radius > 0) proven.push_back(f.u);
  const std::optional<RealVec> point = certifier.newton_past_doubles(start, opts.certify_prec_bits, proven);
  if (!point) return std::nullopt;
  Found root;
  root.record = certifier.certify(*point, opts.certify_prec_bits, root.radius);
  root.u = root.record.coordinates;
  if (!(root.radius > 0) || std::any_of(roots.begin(), roots.end(), [&](const Found& s) { return same(root, s); }))
    return std::nullopt;
  return root;
}

// Several paths on one proven root: doubles sent them all to one of roots
// too close to tell apart there (F in doubles is all rounding between them).
// From where those paths ended, Newton past doubles on F deflated by every
// root proven so far finds a root they hid; it joins the list only with its
// own proof, in a box apart from every other root's, and takes one of those
// paths over.
void separate_hidden_roots(std::vector<Found>& roots, const Certifier& certifier, const HomotopyOpts& opts) {
  for (size_t i = 0; i < roots.size(); ++i) {
    if (!(roots[i].radius > 0)) continue;
    std::vector<RealVec> ends = std::move(roots[i].ends);
    for (const RealVec& start : ends) {
      if (roots[i].paths < 2) break;
      budget_poll();
      auto hidden = prove_root_near(start, roots, certifier, opts,
                                    [&](const Found& h, const Found& s) { return same_root(h, s, opts.dedup_tol); });
      if (!hidden) continue;
      --roots[i].paths;
      roots.push_back(std::move(*hidden));
    }
  }
  // A lone unproven point (one path that ended near what looked like a
  // multiple root, or one regular path no box proved) may be a simple root
  // beside another that doubles blur, 1 ± 1e-15: Newton past doubles,
  // deflated by the roots proven so far, settles on it, and the root it
  // proves takes the point's place.
  for (size_t i = 0; i < roots.size(); ++i) {
    if (roots[i].radius > 0 || roots[i].paths != 1) continue;
    for (const RealVec& start : roots[i].ends) {
      budget_poll();
      auto settled = prove_root_near(start, roots, certifier, opts, [&](const Found& h, const Found& s) {
        return s.radius > 0 && same_root(h, s, opts.dedup_tol);
      });
      if (!settled) continue;
      settled->ends = std::move(roots[i].ends);
      roots[i] = std::move(*settled);
      break;
    }
  }
}

// The record in the caller's coordinates x_j = 2^(k_j)·u_j; multiplying by
// a power of two carries a proven box over exactly.
CertifiedSolution in_caller_coordinates(const Found& f, const SystemScaling& scaling, uint32_t prec) {
  CertifiedSolution s = f.record;
  for (size_t j = 0; j < f.u.size(); ++j) {
    s.coordinates[j] = std::ldexp(f.u[j], scaling.variable[j]);
    const ArbBall power = ArbBall::exact(prec, std::ldexp(1.0, scaling.variable[j]));
    s.enclosures[j] =
        f.radius > 0 ? ArbBall::mul(f.record.enclosures[j], power) : ArbBall::make(prec, s.coordinates[j], 1e-6);
  }
  return s;
}

// The basis holds a non-zero constant: the equations have no solution.
bool is_unit(const std::vector<ideal::GbPoly>& basis) {
  return std::any_of(basis.begin(), basis.end(), [](const ideal::GbPoly& g) {
    return g.terms.size() == 1 && ideal::total_degree(g.terms.begin()->first) == 0;
  });
}

// The grevlex basis of the equations when they have finitely many solutions
// (the unit ideal has none; otherwise every variable needs a pure power among
// the leading monomials), absent when they have infinitely many.
std::expected<std::optional<std::vector<ideal::GbPoly>>, HomotopyError> finite_solutions_basis(
    const std::vector<ideal::GbPoly>& target) {
  const size_t n = target.front().n_vars;
  std::vector<ideal::GbPoly> basis;
  try {
    basis = value_or_unwind(ideal::buchberger(target, ideal::MonomialOrder::Grevlex));
  } catch (const IdealRefusal& r) {
    return std::unexpected(HomotopyError::wrap(ideal::SolveError::not_polynomial(r.text)));
  }
  if (is_unit(basis)) return std::vector{ideal::GbPoly::constant(mpq_class(1), n)};
  if (!ideal::is_zero_dimensional(basis, n)) return std::nullopt;
  return basis;
}

// How far a root of the eliminant is narrowed at most for its point.
constexpr uint32_t kMaxShapeBits = uint32_t(1) << 16;

// Whether every ball is narrow against the size of its coordinate (2^k_j,
// the balancing scale, for a coordinate at or near 0): a proof around the
// point can then hold it.
bool narrow_enough(const std::vector<ArbBall>& balls, const SystemScaling& scaling) {
  for (size_t j = 0; j < balls.size(); ++j) {
    const Mpfr& mid = balls[j].mid;
    if (!mpfr_number_p(mid.get()) || !mpfr_number_p(balls[j].rad.get())) return false;
    Mpfr size(64), bound(64);
    mpfr_abs(size.get(), mid.get(), MPFR_RNDD);
    mpfr_set_si_2exp(bound.get(), 1, scaling.variable[j], MPFR_RNDD);
    mpfr_add(size.get(), size.get(), bound.get(), MPFR_RNDD);
    mpfr_div_2ui(size.get(), size.get(), 80, MPFR_RNDD);
    if (mpfr_greater_p(balls[j].rad.get(), size.get())) return false;
  }
  return true;
}

// A solution's coordinates x_j = g_j(root) as balls, the root narrowed
// until they are narrow enough: g_j may have huge coefficients, and its
// image of a root known to 2^-128 is then no coordinate at all. The flag
// tells whether they got narrow before the cap.
std::pair<std::vector<ArbBall>, bool> shape_point(const ExactUnivariateRoots& exact, ExactRealRoot root,
                                                  const std::vector<std::vector<mpq_class>>& back,
                                                  const SystemScaling& scaling) {
  for (uint32_t bits = root.ball.prec;; bits *= 2) {
    budget_poll();
    std::vector<ArbBall> balls;
    for (const std::vector<mpq_class>& g : back) balls.push_back(evaluate_at(g, root.ball, root.ball.prec));
    const bool narrow = narrow_enough(balls, scaling);
    if (narrow || bits >= kMaxShapeBits) return {std::move(balls), narrow};
    narrow_exact_root(exact, root, bits * 2);
  }
}

// Whether g(t0) = k exactly at the root t0 of its square-free factor f: at a
// rational root by evaluation, else when gcd(f, g − k), which divides f and
// so is square-free, changes sign across t0's isolating interval (f has no
// other root there).
bool takes_integer_at(const ExactUnivariateRoots& exact, const ExactRealRoot& root, const std::vector<mpq_class>& g,
                      const mpz_class& k) {
  QPoly shifted = g;
  if (shifted.empty()) shifted.emplace_back(0);
  shifted[0] -= k;
  if (root.interval.lo == root.interval.hi) return qpoly_eval(shifted, root.interval.lo) == 0;
  QPoly f;
  for (const mpz_class& c : exact.factors[root.factor].coefficients()) f.emplace_back(c);
  const QPoly d = qpoly_gcd(f, shifted);
  if (qpoly_degree(d) < 1) return false;
  return sgn(qpoly_eval(d, root.interval.lo)) * sgn(qpoly_eval(d, root.interval.hi)) < 0;
}

// A coordinate whose ball holds an integer is that integer exactly or not,
// decided exactly: on 0 and the integers the domains of the unknowns turn, so
// a coordinate that is 0 gets the ball {0}, never one of radius 10^-35 that
// no domain test can place.
void settle_integer_coordinates(const ExactUnivariateRoots& exact, const ExactRealRoot& root,
                                const std::vector<std::vector<mpq_class>>& back, std::vector<ArbBall>& balls,
                                uint32_t prec) {
  for (size_t j = 0; j < balls.size(); ++j) {
    budget_poll();
    const ArbBall& b = balls[j];
    if (!mpfr_number_p(b.mid.get()) || mpfr_cmp_d(b.rad.get(), 0.25) >= 0) continue;
    if (mpfr_regular_p(b.mid.get()) && mpfr_get_exp(b.mid.get()) > 64) continue;
    Mpfr nearest(b.mid.prec() + 1);
    mpfr_round(nearest.get(), b.mid.get());
    mpz_class k;
    mpfr_get_z(k.get_mpz_t(), nearest.get(), MPFR_RNDN);
    const Mpfr lo = b.lo(), hi = b.hi();
    if (mpfr_cmp_z(lo.get(), k.get_mpz_t()) > 0 || mpfr_cmp_z(hi.get(), k.get_mpz_t()) < 0) continue;
    if (takes_integer_at(exact, root, back[j], k)) balls[j] = ArbBall::from_integer(k, prec);
  }
}

// The real solutions from exact isolation of a shape form's eliminant
// (homotopy_shape.hpp; one equation in one variable is its own eliminant):
// each coordinate's ball is the image under g_j of the root's isolating
// ball, narrowed until it pins the coordinate down. A simple root is
// certified only by a Krawczyk box around the point refined from there,
// which holds those balls (so it is the same root) and the coordinates
// returned. A multiple root, or a simple one no box proves, is an unproven
// point whose ball (widened to reach its coordinates) is proven to hold the
// root, with its multiplicity exact; from the radical's eliminant
// (`of_radical`) every root is simple there, and one no box proves for the
// system is one of its multiple roots. The path counts are those of the
// start: one path per root counted with multiplicity.
NumericalSolutions shape_solutions(const ExactUnivariateRoots& exact, const std::vector<std::vector<mpq_class>>& back,
                                   uint64_t paths, const SystemScaling& scaling, const Certifier& certifier,
                                   const CompiledSystem& original, uint32_t prec, bool of_radical) {
  NumericalSolutions out;
  out.paths = paths;
  out.singular = exact.on_multiple_roots;
  for (const ExactRealRoot& r : exact.real) {
    auto [balls, narrow] = shape_point(exact, r, back, scaling);
    settle_integer_coordinates(exact, r, back, balls, prec);
    RealVec x;
    for (const ArbBall& b : balls) x.push_back(b.mid_f64());
    CertifiedSolution s;
    if (r.multiplicity == 1 && narrow) {
      Found f;
      RealVec u;
      std::vector<ArbBall> hold;
      for (size_t j = 0; j < x.size(); ++j) {
        u.push_back(std::ldexp(x[j], -scaling.variable[j]));
        hold.push_back(ArbBall::mul(balls[j], ArbBall::exact(prec, std::ldexp(1.0, -scaling.variable[j]))));
      }
      f.record = certifier.certify(u, prec, f.radius, hold);
      f.u = f.record.coordinates;
      if (f.radius > 0) s = in_caller_coordinates(f, scaling, prec);
    }
    if (!s.smale_certified) {
      s.coordinates = x;
      for (size_t j = 0; j < x.size(); ++j) s.enclosures.push_back(ArbBall::hull(balls[j], ArbBall::exact(prec, x[j])));
      s.root_enclosed = true;
      if (of_radical) ++out.enclosed_multiple;
      else if (r.multiplicity > 1) out.clusters.push_back({s.coordinates, r.multiplicity, true});
      else ++out.unproven;
    }
    s.max_residual = max_abs_residual(original, s.coordinates);
    out.solutions.push_back(std::move(s));
  }
  std::stable_sort(out.solutions.begin(), out.solutions.end(), lex_less);
  return out;
}

// The lex basis of a grevlex basis in its n slots; absent when FGLM gives up.
std::optional<std::vector<ideal::GbPoly>> lex_basis(const std::vector<ideal::GbPoly>& grevlex) {
  if (is_unit(grevlex)) return grevlex;
  try {
    return value_or_unwind(ideal::fglm(grevlex, grevlex.front().n_vars));
  } catch (const IdealRefusal&) {
    return std::nullopt;
  }
}

// The system's shape form from its grevlex basis: in its own variables, or
// else with a separating variable (two choices of it, as one may fail to
// separate); absent when neither gives one.
std::optional<ShapeForm> system_shape_form(const std::vector<ideal::GbPoly>& grevlex) {
  const size_t n = grevlex.front().n_vars;
  if (auto lex = lex_basis(grevlex))
    if (auto shape = shape_form(*lex, n, n)) return shape;
  if (n < 2) return std::nullopt;
  for (long shift : {2L, 5L}) {
    budget_poll();
    std::vector<ideal::GbPoly> extended;
    try {
      extended = value_or_unwind(
          ideal::buchberger(with_separating_variable(grevlex, n, shift), ideal::MonomialOrder::Grevlex));
    } catch (const IdealRefusal&) {
      return std::nullopt;
    }
    if (auto lex = lex_basis(extended))
      if (auto shape = shape_form(*lex, n + 1, n)) return shape;
  }
  return std::nullopt;
}

// The grevlex basis of the radical: the same points, each a simple root.
// Absent when the ideal layer refuses it (a budget runs out as one).
std::optional<std::vector<ideal::GbPoly>> radical_basis(const std::vector<ideal::GbPoly>& grevlex) {
  auto r = ideal::radical(grevlex, ideal::MonomialOrder::Grevlex);
  if (!r) {
    if (std::holds_alternative<BudgetError>(r.error().kind)) unwind(r.error());
    return std::nullopt;
  }
  if (r->polys.empty()) return std::nullopt;
  return std::move(r->polys);
}

// The system's real solutions exactly, from its grevlex basis, through its
// shape form; absent when there is none or the isolation gives up. Multiple
// roots in several unknowns may put no lex basis in shape form ((u + 1)²(u − 2)
// beside (v + 2)²(v − 5)): with `radical` the radical's, which has the same
// points, is asked then, each point enclosed as a simple root.
std::optional<NumericalSolutions> exact_real_solutions(const std::vector<ideal::GbPoly>& grevlex, uint64_t paths,
                                                       const SystemScaling& scaling, const Certifier& certifier,
                                                       const CompiledSystem& original, uint32_t prec, bool radical) {
  std::optional<ShapeForm> shape = system_shape_form(grevlex);
  bool of_radical = false;
  if (!shape && radical && grevlex.front().n_vars > 1)
    if (const auto simple = radical_basis(grevlex)) {
      shape = system_shape_form(*simple);
      of_radical = true;
    }
  if (!shape) return std::nullopt;
  const std::optional<ExactUnivariateRoots> exact = exact_univariate_roots(shape->eliminant, prec);
  if (!exact) return std::nullopt;
  return shape_solutions(*exact, shape->back, paths, scaling, certifier, original, prec, of_radical);
}

}  // namespace

std::expected<NumericalSolutions, HomotopyError> solve_numerical(const std::vector<ExprId>& equations,
                                                                 const std::vector<ExprId>& vars,
                                                                 const ExprPool& pool, const HomotopyOpts& opts) {
  if (opts.certify_prec_bits < kMinCertifyPrecBits || opts.certify_prec_bits > kMaxCertifyPrecBits)
    return std::unexpected(HomotopyError::precision(opts.certify_prec_bits));
  auto plan = plan_homotopy(equations, vars, pool, opts);
  if (!plan) return std::unexpected(plan.error());
  // Paths are tracked, endpoints refined, merged and proven in the balanced
  // system (homotopy_scaling.hpp); only the results go back to x.
  const SystemScaling scaling = balance_system(plan->target);
  const std::vector<ideal::GbPoly> balanced = scaled_system(plan->target, scaling);
  const CompiledSystem compiled = CompiledSystem::from(balanced);
  const Certifier certifier(balanced, compiled);
  const CompiledSystem original = CompiledSystem::from(plan->target);
  if (vars.size() == 1) {
    if (plan->target[0].is_zero()) return std::unexpected(HomotopyError::not_finite());
    if (auto exact = exact_univariate_roots(plan->target[0], opts.certify_prec_bits))
      return shape_solutions(*exact, {{mpq_class(0), mpq_class(1)}}, plan->degrees[0], scaling, certifier, original,
                             opts.certify_prec_bits, false);
  }
  PathEnds ends = track_plan(*plan, compiled, opts);
  NumericalSolutions out;
  out.paths = ends.ends.size();
  out.failed = ends.failed;
  out.diverged = ends.diverged;
  out.jumped = ends.jumped;
  std::vector<Found> candidates;
  for (auto& x : ends.ends) {
    if (!x) continue;
    budget_poll();
    // An endpoint near a multiple root settles only slowly under Newton and
    // only to about the root of the precision; its imaginary parts are
    // judged against that. Whether it is a simple root after all (an
    // ill-conditioned one) the proof decides.
    const bool regular = refine_endpoint(compiled, *x);
    if (!regular) *x = approach_multiple_root(compiled, std::move(*x));
    const double im = largest_imaginary(*x), near_tol = 1e-3 * std::max(1.0, norm_inf(*x));
    // Two real roots closer than doubles resolve are, to F in doubles, a
    // complex pair: a regular endpoint a little off the real line is kept as
    // a real root only when one is proven within reach of its real part,
    // else it is the complex root it looks like.
    const bool off_line = regular && !(im < 1e-6);
    if (!(im < (regular ? 1e-6 : near_tol)) && !(off_line && im < near_tol)) {
      out.singular += regular ? 0 : 1;
      continue;
    }
    RealVec re;
    for (const Cx& z : *x) re.push_back(z.re);
    auto polished = certifier.newton_polish(re, opts.max_newton_iters, opts.refine_tol);
    bool finite = polished.has_value();
    for (size_t i = 0; finite && i < polished->size(); ++i) finite = std::isfinite((*polished)[i]);
    if (!finite && off_line) {
      polished = re;  // the proof below decides
    } else if (!finite) {
      (regular ? out.unpolished : out.singular) += 1;
      continue;
    }
    // The polished point may be a simple root next to another, which doubles
    // cannot separate (F in doubles is all rounding there): Newton past
    // doubles settles on one before the proof.
    const std::optional<RealVec> sharper = certifier.newton_past_doubles(*polished, opts.certify_prec_bits);
    Found f;
    f.record = certifier.certify(sharper ? *sharper : *polished, opts.certify_prec_bits, f.radius);
    f.u = f.record.coordinates;
    f.approximate = !regular && f.radius == 0;
    if (off_line && !(f.radius > 0 && chebyshev(f.u, re) <= 4 * im)) continue;
    f.off_line = off_line ? 1 : 0;
    f.ends.push_back(std::move(*polished));
    candidates.push_back(std::move(f));
  }
  if (out.paths > 0 && out.failed + out.diverged == out.paths)
    return std::unexpected(HomotopyError::tracker("no continuation path reached t = 1"));
  // Proven roots first, so that an approximate point near one joins it.
  std::stable_partition(candidates.begin(), candidates.end(), [](const Found& f) { return f.radius > 0; });
  std::vector<Found> roots;
  for (Found& c : candidates) {
    budget_poll();
    auto it = std::find_if(roots.begin(), roots.end(), [&](const Found& s) { return same_root(c, s, opts.dedup_tol); });
    if (it == roots.end()) {
      roots.push_back(std::move(c));
    } else {
      ++it->paths;
      it->approximate = it->approximate || c.approximate;
      it->off_line += c.off_line;
      it->ends.insert(it->ends.end(), c.ends.begin(), c.ends.end());
    }
  }
  separate_hidden_roots(roots, certifier, opts);
  // A path off the real line that still shares its proven root with another
  // hid no second root there: it ended at the complex root it looked like.
  for (Found& f : roots)
    if (f.radius > 0) f.paths -= std::min(f.off_line, f.paths - 1);
  // Paths beyond the first on one proven simple root: one of them jumped
  // there from the path of a root now missing.
  uint64_t on_simple_roots = 0;
  for (const Found& f : roots) on_simple_roots += f.radius > 0 ? f.paths - 1 : 0;
  out.jumped = std::max(out.jumped, on_simple_roots);
  for (const Found& f : roots) {
    budget_poll();
    out.solutions.push_back(in_caller_coordinates(f, scaling, opts.certify_prec_bits));
    out.solutions.back().max_residual = max_abs_residual(original, out.solutions.back().coordinates);
    if (f.radius > 0) continue;
    // One regular path at a point no box proves: a real root, or a complex
    // pair nearer the real line than the proof resolves. It is named.
    if (!(f.approximate || f.paths > 1)) {
      ++out.unproven;
      continue;
    }
    out.singular += f.paths;
    if (f.paths > 1) out.clusters.push_back({out.solutions.back().coordinates, f.paths});
  }
  // A path that ended at a proven simple root, or at a regular complex one,
  // cannot lie on a curve of solutions (the Jacobian is singular all along
  // one); any other ending, and a polyhedral start, which sees only the roots
  // off the coordinate planes, leave the dimension to the exact test. Where
  // some point is unproven, the real solutions are taken exactly instead
  // when the basis allows (a complex pair 1e-7 off the real line looks real
  // to the paths, and a simple root beside another like a multiple one).
  const bool all_regular = out.failed + out.diverged + out.jumped + out.unpolished + out.singular + out.unproven == 0;
  if (!(all_regular && std::holds_alternative<TotalDegreeStart>(plan->start))) {
    auto basis = finite_solutions_basis(plan->target);
    if (!basis) return std::unexpected(basis.error());
    if (!*basis) return std::unexpected(HomotopyError::not_finite());
    if (!all_regular)
      if (auto exact = exact_real_solutions(**basis, out.paths, scaling, certifier, original, opts.certify_prec_bits,
                                            opts.enclose_every_point))
        return *exact;
  }
  std::stable_sort(out.solutions.begin(), out.solutions.end(), lex_less);
  return out;
}

}  // namespace quorvane::solver
