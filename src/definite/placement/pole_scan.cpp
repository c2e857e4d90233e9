#include "definite/placement/pole_scan.hpp"

#include <fmt/format.h>

#include <variant>

#include "budget/budget.hpp"
#include "derivative/diff.hpp"
#include "eval/float_eval.hpp"
#include "eval/interval_eval.hpp"
#include "definite/placement/numeric_scans.hpp"
#include "definite/base/real_line_helpers.hpp"
#include "integrate/expr/predicates.hpp"
#include "kernel/display.hpp"
#include "kernel/subs.hpp"
#include "poly/qpoly_convert.hpp"
#include "poly/real_roots.hpp"
#include "simplify/entry_points.hpp"
#include "simplify/realness.hpp"

namespace quorvane {

namespace {

constexpr uint32_t kStartPrec = 64;
constexpr uint32_t kMaxPrec = 4096;
constexpr uint32_t kNumeratorPrec = 256;

struct Fraction {
  ExprId num, den;
};

// Numerator and denominator factors of the simplified integrand; a factor
// with a negative integer exponent goes below the line.
Fraction split(ExprId g, ExprPool& pool) {
  std::vector<ExprId> factors;
  if (const auto* m = std::get_if<node::Mul>(&pool.node(g))) factors = m->children;
  else factors = {g};
  std::vector<ExprId> num, den;
  for (ExprId t : factors) {
    if (const auto* p = std::get_if<node::Pow>(&pool.node(t))) {
      if (const auto* k = std::get_if<node::Integer>(&pool.node(p->exp)); k && k->value.inner < 0) {
        const mpz_class e = -k->value.inner;
        den.push_back(pool.pow(p->base, pool.integer(BigInt(e))));
        continue;
      }
    }
    num.push_back(t);
  }
  auto product = [&](std::vector<ExprId>& v) {
    if (v.empty()) return pool.integer_i64(1);
    return v.size() == 1 ? v[0] : simplify(pool.mul(std::move(v)), pool).value;
  };
  return {product(num), product(den)};
}

// The bound as a ball at prec bits (±∞ as none, with `infinite` set).
struct BoundBall {
  std::optional<ArbBall> ball;
  int infinite = 0;  // −1, +1 or 0
  std::optional<mpq_class> exact;
};

BoundBall bound_ball(ExprId e, uint32_t prec, ExprPool& pool) {
  BoundBall out;
  if (is_infinite(e, pool)) {
    out.infinite = e == pool.pos_infinity() ? 1 : -1;
    return out;
  }
  ExactBindings none;
  if (auto q = eval_exact(e, pool, none)) out.exact = *q;
  IntervalEnv env(prec);
  env.bind(pi_symbol(pool), ArbBall::pi(prec));
  env.bind(pool.symbol("pi", Domain::Positive), ArbBall::pi(prec));
  out.ball = interval_eval(env, e, pool);
  return out;
}

// −1: the root lies below the bound, +1 above, 0 on it, none: undecided.
std::optional<int> compare(const ArbBall& root, const BoundBall& b) {
  if (b.infinite) return -b.infinite;
  if (!b.ball) return std::nullopt;
  // Compared in the balls' own precision: a root 10^-17 past a bound is no
  // tie between doubles.
  const ArbBall gap = ArbBall::sub(root, *b.ball);
  if (!gap.contains_zero()) return mpfr_sgn(gap.mid.get()) > 0 ? 1 : -1;
  if (root.is_exact() && b.ball->is_exact() && mpfr_equal_p(root.mid.get(), b.ball->mid.get())) return 0;
  return std::nullopt;
}

// Order of the zero of the integer polynomial at the rational r.
uint32_t multiplicity_at(QPoly p, const mpq_class& r) {
  uint32_t m = 0;
  const QPoly lin{mpq_class(-r), mpq_class(1)};
  while (!p.empty()) {
    budget_poll();
    auto [q, rem] = qpoly_divrem(p, lin);
    if (!rem.empty()) break;
    p = std::move(q);
    ++m;
  }
  return m;
}

// True when the numerator and its first m − 1 derivatives vanish exactly at r.
bool numerator_cancels(ExprId num, ExprId x, const mpq_class& r, uint32_t m, ExprPool& pool) {
  ExprId g = num;
  const ExprId at = pool.from_rational(r);
  for (uint32_t j = 0; j < m; ++j) {
    budget_poll();
    const ExprId v = simplify(subs(g, SubsMap{{x, at}}, pool), pool).value;
    const auto* z = std::get_if<node::Integer>(&pool.node(v));
    if (!z || z->value.inner != 0) return false;
    if (j + 1 == m) break;
    auto d = diff(g, x, pool);
    if (!d) return false;
    g = d->value;
  }
  return true;
}

std::string root_text(const RootInterval& iv) {
  const double l = iv.lo_f64(), h = iv.hi_f64();
  if (iv.lo == iv.hi) return f64_text(l);
  return "in [" + f64_text(l) + ", " + f64_text(h) + "]";
}

// Where the root lies relative to [lower, upper] (in either order): 1 inside
// (ends included), 0 outside, none undecided.
// P(bound) = 0 exactly, for an irrational bound such as √2: the root met by
// a bound that no precision separates from it.
bool bound_is_root(const QPoly& d, ExprId x, ExprId bound, ExprPool& pool) {
  if (is_infinite(bound, pool)) return false;
  const ExprId v = simplify_expanded(subs(qpoly_to_expr(d, x, pool), SubsMap{{x, bound}}, pool), pool).value;
  const auto* z = std::get_if<node::Integer>(&pool.node(v));
  return z && z->value.inner == 0;
}

// A bound with symbols against the root: decided from the sign of bound − end
// of the root's interval by the symbols' declared domains (x declared positive
// lies above the root 0), as compare() reports it.
std::optional<int> compare_by_domains(const RootInterval& iv, ExprId bound, ExprPool& pool) {
  auto sign_past = [&](const mpq_class& end) {
    const ExprId gap = simplify(pool.add({bound, pool.mul({pool.integer_i64(-1), pool.from_rational(end)})}), pool).value;
    return sign_by_domains(pool, gap);
  };
  const std::optional<int> above_hi = sign_past(iv.hi);
  if (above_hi == 1) return -1;
  if (iv.lo == iv.hi && above_hi == 0) return 0;
  if (sign_past(iv.lo) == -1) return 1;
  return std::nullopt;
}

std::optional<bool> root_inside(const UniPoly& p, const QPoly& d, const RootInterval& iv, ExprId a, ExprId b,
                                ExprPool& pool) {
  const ArbBall coarse = refine_root(p, iv, kStartPrec);
  for (ExprId bound : {a, b}) {
    const BoundBall bb = bound_ball(bound, kStartPrec, pool);
    if (bb.ball && !bb.exact && coarse.lower_f64() <= bb.ball->upper_f64() &&
        bb.ball->lower_f64() <= coarse.upper_f64() && bound_is_root(d, p.var, bound, pool))
      return true;
  }
  // A bound with parameters has no ball; its side is decided once, by domains.
  const std::optional<int> side_a = compare_by_domains(iv, a, pool), side_b = compare_by_domains(iv, b, pool);
  for (uint32_t prec = kStartPrec; prec <= kMaxPrec; prec *= 2) {
    budget_poll();
    const ArbBall root = refine_root(p, iv, prec);
    const BoundBall ba = bound_ball(a, prec, pool), bb = bound_ball(b, prec, pool);
    // A rational root on a rational bound is decided exactly.
    if (iv.lo == iv.hi && ((ba.exact && *ba.exact == iv.lo) || (bb.exact && *bb.exact == iv.lo))) return true;
    auto ca = compare(root, ba), cb = compare(root, bb);
    if (!ba.ball && !ba.infinite) ca = side_a;
    if (!bb.ball && !bb.infinite) cb = side_b;
    if (ca && cb) return *ca == 0 || *cb == 0 || (*ca > 0) != (*cb > 0);
    if ((!ba.ball && !ba.infinite) || (!bb.ball && !bb.infinite)) return std::nullopt;
  }
  return std::nullopt;
}

std::optional<PoleFinding> undecided(ExprId f, ExprId x, ExprId a, ExprId b, const ExprPool& pool,
                                     const std::string& why, PoleFinding::Kind kind = PoleFinding::Kind::Undecided) {
  return PoleFinding{kind,
                     fmt::format("improper integral undecided: {}; whether ∫ {} d{} over [{}, {}] converges was not "
                                 "established, so no value is returned",
                                 why, message_text(pool, f), message_text(pool, x), message_text(pool, a),
                                 message_text(pool, b))};
}

// A denominator with non-rational constant coefficients: free of zeros where
// balls show its reciprocal finite over the finite interval.
std::optional<PoleFinding> ball_scan(ExprId f, ExprId den, ExprId x, ExprId a, ExprId b, ExprPool& pool) {
  if (bounded_between(pool.pow(den, pool.integer_i64(-1)), x, a, b, pool)) return std::nullopt;
  return undecided(f, x, a, b, pool, "the denominator " + message_text(pool, den) + " could not be shown free of zeros");
}

}  // namespace

std::optional<PoleFinding> scan_poles(ExprId f, ExprId x, ExprId a, ExprId b, ExprPool& pool) {
  const ExprId g = simplify(f, pool).value;
  Fraction fr{g, pool.integer_i64(1)};
  QPoly d;
  std::optional<QPoly> nq;
  if (auto whole = expr_to_qpoly_pair(g, x, pool)) {
    // A rational integrand: its denominator, multiplied out.
    d = qpoly_trimmed(whole->second);
    nq = qpoly_trimmed(whole->first);
    fr = {qpoly_to_expr(*nq, x, pool), qpoly_to_expr(d, x, pool)};
  } else {
    fr = split(g, pool);
    if (!depends_on(fr.den, x, pool)) return std::nullopt;
    auto dq = expr_to_qpoly_pair(fr.den, x, pool);
    if (!dq) {
      // Parameters in the denominator are left to the sampling sweep; a
      // polynomial with irrational constant coefficients is bounded by balls.
      std::vector<ExprId> params;
      collect_parameters(fr.den, x, pool.pos_infinity(), pool, params);
      std::erase_if(params, [&](ExprId s) {
        const auto* sym = std::get_if<node::Symbol>(&pool.node(s));
        return sym && sym->name == "pi";
      });
      if (!is_polynomial_in(fr.den, x, pool)) return std::nullopt;
      if (params.empty()) return ball_scan(f, fr.den, x, a, b, pool);
      // x² + R² for R declared positive: no real zero at all.
      if (const std::optional<int> s = sign_by_domains(pool, fr.den); s && *s != 0) return std::nullopt;
      // With numeric bounds the parameter sweep samples the parameters; with
      // symbolic ones nothing would look at the poles at all.
      if (bound_value_f64(a, pool) && bound_value_f64(b, pool)) return std::nullopt;
      return undecided(f, x, a, b, pool,
                       "the denominator " + message_text(pool, fr.den) +
                           " depends on parameters, and whether it vanishes between symbolic bounds was not established",
                       PoleFinding::Kind::BoundUndecided);
    }
    d = qpoly_trimmed(dq->first);
    nq = expr_to_qpoly(fr.num, x, pool);
  }
  if (qpoly_degree(d) <= 0) return std::nullopt;
  if (nq) {
    const QPoly common = qpoly_gcd(qpoly_trimmed(*nq), d);
    if (qpoly_degree(common) >= 1) d = qpoly_quo(d, common);
    if (qpoly_degree(d) <= 0) return std::nullopt;
  }
  const UniPoly p(qpoly_to_fmpz_poly(d), x);
  auto roots = isolate_real_roots(p);
  if (!roots) return undecided(f, x, a, b, pool, "the real roots of the denominator could not be isolated");
  for (const RootInterval& iv : *roots) {
    budget_poll();
    if (iv.lo == iv.hi && numerator_cancels(fr.num, x, iv.lo, multiplicity_at(d, iv.lo), pool)) continue;
    auto inside = root_inside(p, d, iv, a, b, pool);
    if (!inside)
      return undecided(f, x, a, b, pool,
                       fmt::format("the integrand has a pole at {} = {}, and whether it lies between the bounds "
                                   "depends on values that were not established",
                                   message_text(pool, x), root_text(iv)),
                       bound_value_f64(a, pool) && bound_value_f64(b, pool) ? PoleFinding::Kind::Undecided
                                                                             : PoleFinding::Kind::BoundUndecided);
    if (!*inside) continue;
    if (!is_polynomial_in(fr.num, x, pool)) {
      // A numerator that is not a polynomial might vanish at the root: a pole
      // only where its ball there excludes 0.
      IntervalEnv env(kNumeratorPrec);
      env.bind(pi_symbol(pool), ArbBall::pi(kNumeratorPrec));
      env.bind(x, refine_root(p, iv, kNumeratorPrec));
      const std::optional<ArbBall> nv = interval_eval(env, fr.num, pool);
      if (!nv || nv->contains_zero())
        return undecided(f, x, a, b, pool,
                         fmt::format("the denominator vanishes at {} = {} inside the interval, and the numerator {} "
                                     "was not shown nonzero there, so the singularity may be removable",
                                     message_text(pool, x), root_text(iv), message_text(pool, fr.num)));
    }
    return PoleFinding{PoleFinding::Kind::Pole, root_text(iv)};
  }
  return std::nullopt;
}

}  // namespace quorvane
