#include "calculus/algebraic_singularity.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <absl/container/flat_hash_set.h>

#include "calculus/expand.hpp"
#include "calculus/series.hpp"
#include "eval/float_eval.hpp"
#include "kernel/node_meter.hpp"
#include "kernel/subs.hpp"
#include "poly/qpoly.hpp"
#include "simplify/entry_points.hpp"
#include "kernel/pi.hpp"

namespace quorvane {

namespace {

// Radicands of square roots in e (Pow with exponent of denominator 2, sqrt).
void radicands(const ExprPool& pool, ExprId e, std::vector<ExprId>& out, absl::flat_hash_set<ExprId>& seen,
               unsigned depth = 0) {
  // Each node once: a shared subexpression may stand for exponentially many.
  if (depth > 512 || !seen.insert(e).second) return;
  const ExprData& d = pool.node(e);
  if (auto* p = std::get_if<node::Pow>(&d)) {
    if (auto k = number_value(pool, p->exp); k && k->get_den() == 2) out.push_back(p->base);
    radicands(pool, p->base, out, seen, depth + 1);
    return;
  }
  if (auto* f = std::get_if<node::Func>(&d)) {
    if (pool.head(e) == Head::sqrt && f->args.size() == 1) out.push_back(f->args[0]);
    for (ExprId a : f->args) radicands(pool, a, out, seen, depth + 1);
    return;
  }
  if (auto* a = std::get_if<node::Add>(&d))
    for (ExprId c : a->children) radicands(pool, c, out, seen, depth + 1);
  if (auto* m = std::get_if<node::Mul>(&d))
    for (ExprId c : m->children) radicands(pool, c, out, seen, depth + 1);
}

// Coefficients (constant first) of a polynomial in z with rational coefficients.
std::optional<std::vector<mpq_class>> poly_coeffs(ExprId e, ExprId z, ExprPool& pool) {
  auto c = rational_taylor_coefficients(e, z, 66, pool);
  if (!c) return std::nullopt;
  // A polynomial of degree at most 64: the tail must vanish.
  if (sgn((*c)[65]) != 0 || sgn((*c)[64]) != 0) return std::nullopt;
  return trim_rational_coeffs(*c);
}

// Gamma(-a) for a half-integer a, as q * sqrt(pi) with q rational.
mpq_class gamma_half_integer_over_sqrt_pi(const mpq_class& a) {
  // x = -a = m + 1/2
  const mpq_class x = -a;
  mpq_class g(1);  // Gamma(1/2) / sqrt(pi)
  mpq_class cur(1, 2);
  if (x >= cur) {
    while (cur < x) {
      g *= cur;
      cur += 1;
    }
  } else {
    while (cur > x) {
      cur -= 1;
      g /= cur;
    }
  }
  return g;
}

}  // namespace

std::optional<std::expected<AsymptoticReport, AsymptoticError>> algebraic_coefficient_asymptotics(ExprId gf, ExprId z,
                                                                                                 ExprId n,
                                                                                                 ExprPool& pool) {
  using K = AsymptoticError::Kind;
  std::vector<ExprId> rads;
  absl::flat_hash_set<ExprId> seen;
  radicands(pool, gf, rads, seen);
  if (rads.empty()) return std::nullopt;
  // Candidate singularities: the roots of the radicands; the smallest modulus
  // must be a unique positive real rational root.
  std::vector<std::complex<double>> roots;
  for (ExprId r : rads) {
    auto pc = poly_coeffs(r, z, pool);
    if (!pc) return std::nullopt;
    std::vector<double> dc;
    for (const mpq_class& c : *pc) dc.push_back(c.get_d());
    auto rs = complex_roots_weierstrass(dc);
    if (!rs) return std::nullopt;
    roots.insert(roots.end(), rs->begin(), rs->end());
  }
  if (roots.empty()) return std::nullopt;
  std::sort(roots.begin(), roots.end(), [](auto a, auto b) { return std::abs(a) < std::abs(b); });
  const std::complex<double> r0 = roots[0];
  const double tol = std::max(std::abs(r0), 1.0) * 1e-6;
  if (std::fabs(r0.imag()) > tol || r0.real() <= 0) return std::nullopt;
  for (size_t i = 1; i < roots.size(); ++i)
    if (std::fabs(std::abs(roots[i]) - std::abs(r0)) <= tol && std::abs(roots[i] - r0) > tol) return std::nullopt;
  const mpq_class rho = nearby_rational(r0.real());
  bool exact_root = false;
  for (ExprId r : rads)
    if (auto pc = poly_coeffs(r, z, pool); pc && sgn(qpoly_eval(*pc, rho)) == 0) exact_root = true;
  if (!exact_root) return std::nullopt;

  // The exact coefficients near 0 must exist and be rational (the gate's reference).
  auto exact = rational_taylor_coefficients(gf, z, 49, pool);
  if (!exact) return std::nullopt;

  // gf(rho (1 - s)) as a series in s, exponents in steps of 1/2.
  const ExprId s = pool.symbol("__asy_s", Domain::Positive);
  const ExprId rho_e = pool.from_rational(rho);
  SubsMap m;
  m.insert_or_assign(z, pool.mul({rho_e, pool.add({pool.integer_i32(1), pool.mul({pool.integer_i32(-1), s})})}));
  const ExprId g = simplify(subs(gf, m, pool), pool).value;
  std::optional<std::pair<Coef, mpq_class>> lead;
  try {
    CoefRing ring(pool, nodes_requested() + 600000);
    SeriesArith arith(ring, 16);
    arith.set_real_only(true);
    SeriesExpander ex(arith, s, std::nullopt);
    const LSeries ser = ex.expand(g);
    for (size_t i = 0; i < ser.c.size(); ++i) {
      mpq_class e(mpz_class(static_cast<signed long>(ser.val + static_cast<int64_t>(i))), ser.ram);
      e.canonicalize();
      if (ring.is_zero(ser.c[i])) continue;
      const bool nonneg_integer = e.get_den() == 1 && sgn(e) >= 0;
      if (nonneg_integer) continue;  // polynomial terms add nothing to [z^n] for large n
      lead = {ser.c[i], e};
      break;
    }
    if (lead && lead->second.get_den() != 2) return std::nullopt;
  } catch (const SeriesFail&) {
    return std::nullopt;
  } catch (const SeriesCeilingHit&) {
    return std::nullopt;
  }
  if (!lead) return std::nullopt;

  AsymptoticReport rep;
  rep.method = "singularity-analysis";
  rep.var = n;
  const mpq_class a = lead->second;
  char buf[96];
  std::snprintf(buf, sizeof buf, "dominant singularity at z \u2248 %.12f (a branch point)", r0.real());
  rep.derivation.push_back(buf);
  // [z^n] (1 - z/rho)^a = n^(-a-1) rho^(-n) / Gamma(-a) (1 + O(1/n))
  const mpq_class gq = gamma_half_integer_over_sqrt_pi(a);
  CoefRing ring(pool, UINT64_MAX);
  const ExprId sqrt_pi = pool.func("sqrt", {pi_symbol(pool)});
  const ExprId c = ring.to_expr(lead->first);
  const ExprId constant = simplify(pool.mul({c, pool.from_rational(1 / gq), pool.pow(sqrt_pi, pool.integer_i32(-1))}),
                                   pool).value;
  const ExprId term = simplify(pool.mul({constant, pool.pow(n, pool.from_rational(-a - 1)),
                                         pool.pow(pool.from_rational(1 / rho), n)}),
                               pool)
                          .value;
  // The float evaluator has no value for pi: the constant is c / (q sqrt(pi)).
  const std::optional<double> cval = lead->first.q ? std::optional<double>(lead->first.q->get_d()) : try_eval_f64(c, {}, pool);
  if (!cval || !std::isfinite(*cval) || *cval == 0) return std::unexpected(AsymptoticError{K::GateRejected, {}});
  const std::optional<double> cnum = *cval / (gq.get_d() * std::sqrt(M_PI));
  const std::vector<double> pts{24, 32, 40, 48};
  std::vector<double> refs, column;
  for (double k : pts) {
    refs.push_back((*exact)[size_t(k)].get_d());
    const mpq_class ex = -a - 1, g = 1 / rho;
    column.push_back(*cnum * std::pow(k, ex.get_d()) * std::pow(g.get_d(), k));
  }
  const size_t count = count_consistent_terms(refs, {column}, 4.0);
  if (count == 0) return std::unexpected(AsymptoticError{K::GateRejected, {}});
  rep.verification = verification_rows(pts, refs, {column}, count);
  // The single term must approach the coefficients: its relative error falls
  // below 1/5 by the last check point (the next term is O(1/n) smaller).
  if (!(rep.verification.back().relative_error < 0.2) ||
      !(rep.verification.back().relative_error < rep.verification.front().relative_error))
    return std::unexpected(AsymptoticError{K::GateRejected, {}});
  rep.derivation.push_back("square-root singularity: the expansion at the singularity starts with exponent " +
                           a.get_str() + " in (1 - z/rho)");
  rep.terms.push_back(term);
  rep.hypotheses = {
      hypothesis_checked("the generating function is built from rational functions and square roots of polynomials, "
                         "and its coefficient sequence is rational"),
      hypothesis_assumed("the singularities were located numerically, so uniqueness on the circle of convergence is "
                         "decided against a relative separation tolerance rather than proved"),
      hypothesis_checked("the dominant singularity and the leading constant are exact"),
  };
  return rep;
}

}  // namespace quorvane
