#include "definite/placement/singular_loci.hpp"

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include <algorithm>
#include <cmath>

#include "budget/budget.hpp"
#include "definite/base/binomial_roots.hpp"
#include "definite/base/real_line_helpers.hpp"
#include "definite/base/sign_between.hpp"
#include "derivative/diff.hpp"
#include "integrate/expr/predicates.hpp"
#include "kernel/dag_walk.hpp"
#include "kernel/structural.hpp"
#include "kernel/subs.hpp"
#include "poly/multipoly.hpp"
#include "poly/qpoly_convert.hpp"
#include "poly/real_roots.hpp"
#include "simplify/entry_points.hpp"
#include "simplify/constant_balls.hpp"
#include "simplify/realness.hpp"
#include "simplify/sign_decision.hpp"

namespace quorvane {

namespace {

constexpr uint32_t kMaxDepth = 64;
// Past this degree in one symbol a polynomial with parameters is not factored.
constexpr uint32_t kMaxFactoredDegree = 12;

class Locator {
 public:
  // sides: the signs x takes over the interval (+1, −1, or both); lo, hi: its bounds.
  Locator(ExprId x, std::vector<int> sides, ExprId lo, ExprId hi, ExprPool& pool)
      : x_(x), sides_(std::move(sides)), lo_(lo), hi_(hi), pool_(pool) {}

  std::vector<SingularLocus> loci;

  // Records the real zeros of g in x, once per expression; false when they
  // were not located.
  bool zeros_of(ExprId g, uint32_t depth = 0) {
    if (!varies(g)) return true;
    ++asked_[g];
    if (solved_.contains(g)) return true;
    if (!zeros_of_node(g, depth) && !kept_from_zero(g) && !sign_between(g, x_, lo_, hi_, pool_)) return false;
    solved_.insert(g);
    return true;
  }

  // Records where the integrand is singular for every node of f.
  bool singular_parts(ExprId f) {
    bool located = true;
    walk_dag(f, pool_, [&](ExprId e, const ExprData& node, auto&& enter) {
      budget_poll();
      if (!varies(e)) return false;
      if (const auto* p = std::get_if<node::Pow>(&node)) {
        if (varies(p->base)) {
          // A power that may be negative is singular where its base vanishes.
          if (varies(p->exp) || sign_by_domains(pool_, p->exp).value_or(-1) < 0) {
            const size_t before = loci.size();
            located = zeros_of(p->base);
            if (located && loci.size() == before + 1)
              if (auto chain = integrable_chain(p->base, p->exp)) integrable_.emplace_back(std::move(*chain), before);
          }
        } else if (sign_by_domains(pool_, p->base) != 1) {
          located = false;
        }
      } else if (const auto* fn = std::get_if<node::Func>(&node)) {
        located = fn->args.size() == 1 && singular_call(e, fn->args[0]);
      }
      if (!located) return true;
      for_each_child(node, Children::All, enter);
      return false;
    });
    return located;
  }

  // Marks the points met once, from one power of integrable order alone.
  void mark_integrable() {
    for (const auto& [chain, index] : integrable_)
      if (sources_[index] == 1 && std::ranges::all_of(chain, [&](ExprId g) { return asked_[g] == 1; }))
        loci[index].integrable = true;
  }

 private:
  // For b^e = u^r with u affine in x and −1 < r < 0 (b = √u, ∛u or u^k,
  // e a number): b and the bases below it down to u, whose zeros were asked
  // for once each where no other part of the integrand is singular there.
  std::optional<std::vector<ExprId>> integrable_chain(ExprId b, ExprId e) {
    const std::optional<mpq_class> exponent = number_value(e);
    if (!exponent) return std::nullopt;
    mpq_class order = *exponent;
    std::vector<ExprId> chain{b};
    for (;;) {
      if (const auto* fn = std::get_if<node::Func>(&pool_.node(b));
          fn && fn->args.size() == 1 && (pool_.head(b) == Head::sqrt || pool_.head(b) == Head::cbrt)) {
        order /= pool_.head(b) == Head::sqrt ? 2 : 3;
        b = fn->args[0];
      } else if (const auto* p = std::get_if<node::Pow>(&pool_.node(b)); p && number_value(p->exp)) {
        order *= *number_value(p->exp);
        b = p->base;
      } else {
        break;
      }
      chain.push_back(b);
    }
    if (!(order < 0 && order > -1) || !affine(b)) return std::nullopt;
    return chain;
  }

  std::optional<mpq_class> number_value(ExprId e) {
    if (const auto* z = std::get_if<node::Integer>(&pool_.node(e))) return mpq_class(z->value.inner);
    if (const auto* r = std::get_if<node::Rational>(&pool_.node(e))) return r->value.inner;
    return std::nullopt;
  }

  bool zeros_of_node(ExprId g, uint32_t depth) {
    budget_poll();
    if (depth > kMaxDepth) return false;
    if (g == x_) return point_where(g, zero());
    const ExprData& node = pool_.node(g);
    if (const auto* m = std::get_if<node::Mul>(&node)) {
      for (ExprId c : m->children)
        if (!zeros_of(c, depth + 1)) return false;
      return true;
    }
    if (const auto* p = std::get_if<node::Pow>(&node)) {
      if (varies(p->exp)) return false;
      // b^e vanishes where b does when e > 0, and nowhere when e < 0.
      if (varies(p->base)) return sign_by_domains(pool_, p->exp) == -1 || zeros_of(p->base, depth + 1);
      return false;
    }
    if (const auto* fn = std::get_if<node::Func>(&node); fn && fn->args.size() == 1) {
      const ExprId u = fn->args[0];
      switch (pool_.head(g)) {
        case Head::sin: return family_where(u, zero(), 1);
        case Head::tan: return family_where(u, zero(), 1);
        case Head::cos: return family_where(u, half_pi(), 1);
        case Head::log: case Head::ln: return zeros_of(shifted(u, -1), depth + 1);
        case Head::exp: case Head::cosh: case Head::sech: case Head::gamma: return true;
        case Head::sqrt: case Head::cbrt: case Head::abs: case Head::sinh: case Head::tanh: case Head::atan:
        case Head::asinh: case Head::erf: case Head::erfi:
          return zeros_of(u, depth + 1);
        default: return false;
      }
    }
    if (std::holds_alternative<node::Add>(node)) return zeros_of_sum(g, depth);
    return false;
  }

  // g ≠ 0 by the domains on every side of 0 the interval reaches: x written
  // as y or −y for y declared nonnegative.
  bool kept_from_zero(ExprId g) {
    std::optional<int> sign;
    const ExprId y = pool_.symbol(std::get<node::Symbol>(pool_.node(x_)).name, Domain::NonNegative);
    for (int side : sides_) {
      const ExprId at = side > 0 ? y : pool_.mul({pool_.integer_i64(-1), y});
      const std::optional<int> s = sign_by_domains(pool_, simplify(subs(g, SubsMap{{x_, at}}, pool_), pool_).value);
      if (!s || *s == 0 || (sign && *sign != *s)) return false;
      sign = s;
    }
    return sign.has_value();
  }

  ExprId x_;
  std::vector<int> sides_;
  ExprId lo_, hi_;
  ExprPool& pool_;
  absl::flat_hash_map<ExprId, bool> free_of_;  // one memo for every dependence question
  absl::flat_hash_set<ExprId> solved_;         // expressions whose zeros are recorded
  absl::flat_hash_map<ExprId, int> asked_;     // how often each expression's zeros were asked for
  std::vector<int> sources_;                   // how often each locus was recorded
  // The bases of a power of integrable order, and its one locus.
  std::vector<std::pair<std::vector<ExprId>, size_t>> integrable_;

  bool varies(ExprId e) { return !is_free_of_rec(e, x_, pool_, free_of_); }

  ExprId zero() { return pool_.integer_i64(0); }
  ExprId half_pi() { return pool_.mul({pool_.rational_i32(1, 2), pi_symbol(pool_)}); }
  ExprId shifted(ExprId u, int32_t by) { return simplify(pool_.add({u, pool_.integer_i64(by)}), pool_).value; }

  bool singular_call(ExprId call, ExprId u) {
    switch (pool_.head(call)) {
      case Head::tan: case Head::sec: return family_where(u, half_pi(), 1);
      case Head::cot: case Head::csc: return family_where(u, zero(), 1);
      case Head::log: case Head::ln: case Head::Ci: case Head::Ei: case Head::Chi: case Head::coth: case Head::csch:
        return zeros_of(u);
      case Head::li: return zeros_of(u) && zeros_of(shifted(u, -1));
      // Poles at u = 0, −1, −2, …: none where u stays positive.
      case Head::gamma: case Head::digamma: case Head::trigamma: case Head::loggamma:
        return positive_between_bounds(u);
      case Head::atanh: case Head::acoth: return zeros_of(shifted(u, -1)) && zeros_of(shifted(u, 1));
      // Finite at every real point where they are defined.
      case Head::sin: case Head::cos: case Head::exp: case Head::sqrt: case Head::cbrt: case Head::sinh:
      case Head::cosh: case Head::tanh: case Head::sech: case Head::asin: case Head::acos: case Head::atan:
      case Head::asinh: case Head::acosh: case Head::erf: case Head::erfc: case Head::erfi: case Head::Si:
      case Head::Shi: case Head::fresnels: case Head::fresnelc: case Head::abs: case Head::sign:
      case Head::heaviside: case Head::bessel_j0: case Head::bessel_j1: case Head::acot:
        return true;
      default: return false;
    }
  }

  // u > 0 on the whole interval, for u affine in x: at both ends, by the
  // sign decision (at an infinite end, by the sign of the slope).
  bool positive_between_bounds(ExprId u) {
    const auto ab = affine(u);
    if (!ab) return false;
    for (ExprId end : {lo_, hi_}) {
      const std::optional<int> s =
          is_infinite(end, pool_) ? decided_sign(end == pool_.pos_infinity() ? ab->first : pool_.mul({pool_.integer_i64(-1), ab->first}), pool_)
                                  : decided_sign(simplify(subs(u, SubsMap{{x_, end}}, pool_), pool_).value, pool_);
      if (s != 1) return false;
    }
    return true;
  }

  // u = α·x + β with α and β free of x.
  std::optional<std::pair<ExprId, ExprId>> affine(ExprId u) {
    auto du = diff(u, x_, pool_);
    if (!du) return std::nullopt;
    const ExprId alpha = simplify(du->value, pool_).value;
    if (varies(alpha)) return std::nullopt;
    const ExprId beta = simplify(subs(u, SubsMap{{x_, zero()}}, pool_), pool_).value;
    return std::pair{alpha, beta};
  }

  ExprId solve_affine(ExprId alpha, ExprId beta, ExprId value) {
    const ExprId gap = pool_.add({value, pool_.mul({pool_.integer_i64(-1), beta})});
    const ExprId inverse = pool_.pow(alpha, pool_.integer_i64(-1));
    return simplify(pool_.mul({gap, inverse}), pool_).value;
  }

  void record(SingularLocus locus) {
    for (size_t i = 0; i < loci.size(); ++i) {
      const SingularLocus& l = loci[i];
      if (l.point == locus.point && l.period == locus.period && l.argument == locus.argument) {
        ++sources_[i];
        return;
      }
    }
    loci.push_back(locus);
    sources_.push_back(1);
  }

  // u = value: one point, where the slope of u is decided not to vanish (an
  // exact zero written another way has a double that does not).
  bool point_where(ExprId u, ExprId value) {
    auto ab = affine(u);
    if (!ab) return false;
    if (decided_sign(ab->first, pool_).value_or(0) == 0) return false;
    record({solve_affine(ab->first, ab->second, value), std::nullopt});
    return true;
  }

  // u = θ + k·(π·multiple), k ∈ ℤ, for u affine with constant coefficients.
  bool family_where(ExprId u, ExprId theta, int64_t pi_multiple) {
    auto ab = affine(u);
    if (!ab || !is_number_constant(theta, pool_)) return false;
    if (!is_number_constant(ab->first, pool_) || !is_number_constant(ab->second, pool_)) {
      // Parameters move the family: its points are placed as values of u.
      const ExprId step = pool_.mul({pool_.integer_i64(pi_multiple), pi_symbol(pool_)});
      record({theta, step, u});
      return true;
    }
    const std::optional<int> slope = decided_sign(ab->first, pool_);
    if (!slope || *slope == 0) return false;
    // The period |π·multiple / α|.
    const ExprId step = pool_.mul({pool_.integer_i64(*slope > 0 ? pi_multiple : -pi_multiple), pi_symbol(pool_)});
    const ExprId period = solve_affine(ab->first, zero(), step);
    record({solve_affine(ab->first, ab->second, theta), period});
    return true;
  }

  std::optional<mpq_class> rational(ExprId e) {
    ExactBindings none;
    auto v = eval_exact(e, pool_, none);
    return v ? std::optional(*v) : std::nullopt;
  }

  // c0 + c1·T(u) = 0 for T sin, cos or exp and rational c0, c1.
  bool zeros_of_shifted_call(ExprId g) {
    const auto& terms = std::get<node::Add>(pool_.node(g)).children;
    std::optional<ExprId> varying;
    for (ExprId t : terms) {
      if (!varies(t)) continue;
      if (varying) return false;
      varying = t;
    }
    const ExprId c0e = simplify(pool_.add({g, pool_.mul({pool_.integer_i64(-1), *varying})}), pool_).value;
    ExprId call = *varying, c1e = pool_.integer_i64(1);
    if (const auto* m = std::get_if<node::Mul>(&pool_.node(call))) {
      // c1 · T(u): the one factor that varies, and the product of the others.
      std::vector<ExprId> constants;
      for (ExprId c : m->children) {
        if (!varies(c)) constants.push_back(c);
        else if (call == *varying) call = c;
        else return false;
      }
      c1e = simplify(pool_.mul(std::move(constants)), pool_).value;
    }
    const auto c0 = rational(c0e), c1 = rational(c1e);
    const auto* fn = std::get_if<node::Func>(&pool_.node(call));
    if (!fn || fn->args.size() != 1) return false;
    if ((!c0 || !c1) && (pool_.head(call) == Head::sin || pool_.head(call) == Head::cos)) {
      // c0 + c1·sin(u) with parameters: no zero where the domains show
      // |c0| > |c1|, that is c0 − c1 and c0 + c1 of one strict sign.
      auto sign_of = [&](int s) {
        return sign_by_domains(pool_, simplify(pool_.add({c0e, pool_.mul({pool_.integer_i64(s), c1e})}), pool_).value);
      };
      const std::optional<int> below = sign_of(-1), above = sign_of(1);
      return below && above && *below != 0 && *below == *above;
    }
    if ((!c0 || !c1) && pool_.head(call) == Head::exp) {
      // c0 + c1·exp(u) with parameters: one zero, at u = log(−c0/c1), where
      // the domains show −c0/c1 > 0; none where they show it is not.
      const ExprId r = simplify(pool_.mul({pool_.integer_i64(-1), c0e, pool_.pow(c1e, pool_.integer_i64(-1))}), pool_).value;
      const std::optional<int> sign = sign_by_domains(pool_, r);
      if (!sign || sign_by_domains(pool_, c1e).value_or(0) == 0) return false;
      return *sign <= 0 || point_where(fn->args[0], pool_.func("log", {r}));
    }
    if (!c0 || !c1 || *c1 == 0) return false;
    const mpq_class r = -*c0 / *c1;
    const ExprId u = fn->args[0], pi = pi_symbol(pool_);
    const Head h = pool_.head(call);
    if (h == Head::exp) return r <= 0 || point_where(u, pool_.func("log", {pool_.from_rational(r)}));
    if (h != Head::sin && h != Head::cos) return false;
    if (abs(r) > 1) return true;
    if (r == 0) return family_where(u, h == Head::sin ? zero() : half_pi(), 1);
    if (abs(r) == 1) {
      // cos u = ±1 at u = 0 or π, sin u = ±1 at u = ±π/2, every 2π.
      const mpq_class at = h == Head::cos ? mpq_class(r == 1 ? 0 : 1) : mpq_class(r == 1 ? 1 : -1, 2);
      return family_where(u, pool_.mul({pool_.from_rational(at), pi}), 2);
    }
    // Two families every 2π: ±acos r, or asin r and π − asin r.
    const ExprId angle = pool_.func(h == Head::cos ? "acos" : "asin", {pool_.from_rational(r)});
    const ExprId other = h == Head::cos ? pool_.mul({pool_.integer_i64(-1), angle})
                                        : pool_.add({pi, pool_.mul({pool_.integer_i64(-1), angle})});
    return family_where(u, angle, 2) && family_where(u, simplify(other, pool_).value, 2);
  }

  // A polynomial with rational coefficients: its real roots, exactly when they
  // are rational or the polynomial is quadratic.
  bool zeros_of_polynomial(const QPoly& poly) {
    const QPoly p = qpoly_trimmed(poly);
    const int64_t degree = qpoly_degree(p);
    if (degree <= 0) return true;
    if (degree == 2) {
      const mpq_class disc = p[1] * p[1] - 4 * p[2] * p[0];
      if (disc < 0) return true;
      const ExprId root = pool_.pow(pool_.from_rational(disc), pool_.rational_i32(1, 2));
      for (int s : {-1, 1}) {
        const ExprId top = pool_.add({pool_.from_rational(-p[1]), pool_.mul({pool_.integer_i64(s), root})});
        const ExprId over = pool_.from_rational(1 / (2 * p[2]));
        record({simplify(pool_.mul({top, over}), pool_).value, std::nullopt});
      }
      return true;
    }
    const UniPoly up(qpoly_to_fmpz_poly(p), x_);
    auto roots = isolate_real_roots(up);
    if (!roots) return false;
    for (const RootInterval& iv : *roots) {
      if (iv.lo != iv.hi) return false;
      record({pool_.from_rational(iv.lo), std::nullopt});
    }
    return true;
  }

  // c2·x² + c1·x + c0 with parameters in the coefficients, where the domains
  // decide the sign of the discriminant.
  bool zeros_of_quadratic(ExprId g) {
    auto d1 = diff(g, x_, pool_);
    if (!d1) return false;
    auto ab = affine(d1->value);
    if (!ab) return false;
    const ExprId c2 = simplify(pool_.mul({pool_.rational_i32(1, 2), ab->first}), pool_).value, c1 = ab->second;
    const ExprId c0 = simplify(subs(g, SubsMap{{x_, zero()}}, pool_), pool_).value;
    if (sign_by_domains(pool_, c2).value_or(0) == 0) return false;
    // x = m ± √(m² − c0/c2) with m = −c1/(2·c2): one radicand, so that √(x²)
    // of x declared positive comes out as x.
    const ExprId m = simplify(pool_.mul({pool_.rational_i32(-1, 2), c1, pool_.pow(c2, pool_.integer_i64(-1))}), pool_).value;
    const ExprId ratio = pool_.mul({pool_.integer_i64(-1), c0, pool_.pow(c2, pool_.integer_i64(-1))});
    const ExprId radicand = simplify(pool_.add({pool_.pow(m, pool_.integer_i64(2)), ratio}), pool_).value;
    const std::optional<int> sign = sign_by_domains(pool_, radicand);
    if (!sign) {
      // A radicand the domains show is never positive (−c² for c real): the
      // one real zero is the double root m, where the radicand vanishes.
      const ExprId opposite = simplify(pool_.mul({pool_.integer_i64(-1), radicand}), pool_).value;
      if (!is_known_nonnegative(pool_, opposite, 16)) return false;
      record({m, std::nullopt});
      return true;
    }
    if (*sign < 0) return true;
    const ExprId root = pool_.pow(radicand, pool_.rational_i32(1, 2));
    for (int s : {-1, 1}) record({simplify(pool_.add({m, pool_.mul({pool_.integer_i64(s), root})}), pool_).value, std::nullopt});
    return true;
  }

  // A polynomial in x and the parameters that factors over ℤ (x² + n·x):
  // the zeros of its factors, each of which the rules above may place.
  bool zeros_of_factors(ExprId g, uint32_t depth) {
    absl::flat_hash_set<ExprId> symbols;
    collect_symbols(g, pool_, symbols);
    std::vector<ExprId> vars{x_};
    for (ExprId s : symbols)
      if (s != x_) vars.push_back(s);
    std::sort(vars.begin() + 1, vars.end());
    const auto p = MultiPoly::from_symbolic(pool_, g, vars);
    if (!p || std::ranges::any_of(p->degrees(), [](uint64_t d) { return d > kMaxFactoredDegree; })) return false;
    const auto split = p->factor_z();
    if (!split) return false;
    std::vector<ExprId> parts;
    bool repeated = false;
    for (const auto& [h, m] : split->factors) {
      const ExprId e = h.to_expr(pool_);
      if (!varies(e)) continue;
      parts.push_back(e);
      repeated = repeated || m > 1;
    }
    if (parts.size() < 2 && !repeated) return false;
    for (ExprId e : parts)
      if (!zeros_of(e, depth + 1)) return false;
    return true;
  }

  bool zeros_of_sum(ExprId g, uint32_t depth) {
    if (auto poly = expr_to_qpoly(g, x_, pool_)) return zeros_of_polynomial(*poly);
    if (affine(g)) return point_where(g, zero());
    if (zeros_of_factors(g, depth)) return true;
    if (zeros_of_quadratic(g)) return true;
    if (auto roots = binomial_roots(g, x_, pool_)) {
      for (ExprId r : *roots) record({r, std::nullopt});
      return true;
    }
    return zeros_of_shifted_call(g);
  }
};

}  // namespace

std::optional<std::vector<SingularLocus>> singular_loci(ExprId f, ExprId x, ExprId lo, ExprId hi, ExprPool& pool) {
  // The sides of 0 the interval reaches, as far as the domains tell.
  auto sign_of = [&](ExprId e) -> std::optional<int> {
    if (is_infinite(e, pool)) return e == pool.pos_infinity() ? 1 : -1;
    return sign_by_domains(pool, simplify(e, pool).value);
  };
  const std::optional<int> sl = sign_of(lo), sh = sign_of(hi);
  std::vector<int> sides;
  if (sl && sh && *sl >= 0 && *sh >= 0) sides = {1};
  else if (sl && sh && *sl <= 0 && *sh <= 0) sides = {-1};
  else sides = {1, -1};
  Locator locator(x, std::move(sides), lo, hi, pool);
  if (!locator.singular_parts(f)) return std::nullopt;
  locator.mark_integrable();
  return std::move(locator.loci);
}

}  // namespace quorvane
