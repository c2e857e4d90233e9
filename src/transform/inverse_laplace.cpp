// The inverse Laplace transform of rational functions of s (linear poles of
// any order up to a cap, quadratic poles of order one or two) times
// exponential shifts e^(−a s) with a ≥ 0.
#include <fmt/format.h>

#include "budget/budget.hpp"
#include "kernel/display.hpp"
#include "kernel/subs.hpp"
#include "poly/partial_fractions.hpp"
#include "simplify/entry_points.hpp"
#include "transform/blocks.hpp"
#include "transform/laplace.hpp"

namespace quorvane {

namespace {

// The degree of e as a monomial in s: 0 when s does not occur, the exponent for a power, the sum
// over the factors for a product. Sums that contain s, negative powers and symbolic exponents have
// no such degree.
std::optional<uint64_t> monomial_degree(ExprId e, ExprId s, const ExprPool& pool) {
  if (e == s) return 1;
  if (free_of(e, s, pool)) return 0;
  const ExprData& d = pool.node(e);
  if (const auto* m = std::get_if<node::Mul>(&d)) {
    uint64_t total = 0;
    for (ExprId c : m->children) {
      auto k = monomial_degree(c, s, pool);
      if (!k) return std::nullopt;
      total = *k > UINT64_MAX - total ? UINT64_MAX : total + *k;
    }
    return total;
  }
  if (const auto* p = std::get_if<node::Pow>(&d); p && p->base == s) {
    const auto* k = std::get_if<node::Integer>(&pool.node(p->exp));
    if (!k || k->value.inner < 0 || !k->value.inner.fits_ulong_p()) return std::nullopt;
    return k->value.inner.get_ui();
  }
  return std::nullopt;
}

// What remains of e when its factor s^k is removed. The other factors are not checked for s, so k
// has to be the full degree from monomial_degree; s^k must also stand as one factor.
std::optional<ExprId> monomial_coefficient(ExprId e, ExprId s, uint64_t k, ExprPool& pool) {
  auto is_power = [&](ExprId f) {
    if (k == 1 && f == s) return true;
    const auto* p = std::get_if<node::Pow>(&pool.node(f));
    const auto* i = p ? std::get_if<node::Integer>(&pool.node(p->exp)) : nullptr;
    return p && p->base == s && i && i->value.inner == k;
  };
  if (is_power(e)) return one_expr(pool);
  const auto* m = std::get_if<node::Mul>(&pool.node(e));
  if (!m) return std::nullopt;
  const std::vector<ExprId> fs = m->children;
  for (size_t i = 0; i < fs.size(); ++i)
    if (is_power(fs[i])) return product_except(fs, i, pool);
  return std::nullopt;
}

// Holds the variables and the pool for one inversion. invert peels off delays and constants and
// splits the rest into partial fractions, term inverts one fraction, and quadratic takes over when
// its denominator has degree 2.
struct Inverse {
  ExprId s, t;
  ExprPool& pool;

  std::unexpected<LaplaceError> refuse(std::string text) const {
    return std::unexpected(LaplaceError{LaplaceError::Kind::CannotInvert, std::move(text)});
  }
  std::string text(ExprId e) const { return message_text(pool, e); }
  ExprId simp(ExprId e) { return simplify(e, pool).value; }

  LaplaceResult invert(ExprId f, uint32_t depth);
  LaplaceResult term(ExprId term);
  LaplaceResult quadratic(ExprId num, ExprId den, uint64_t m);
};

LaplaceResult Inverse::invert(ExprId f, uint32_t depth) {
  budget_poll();
  if (depth > kLaplaceMaxDepth) return refuse("recursion depth exceeded");
  const std::vector<ExprId> fs = factors_of(f, pool);
  for (size_t i = 0; i < fs.size(); ++i) {
    const auto* fn = std::get_if<node::Func>(&pool.node(fs[i]));
    if (!fn || fn->name != "exp" || fn->args.size() != 1) continue;
    auto affine = affine_in(fn->args[0], s, pool);
    // An exponential without s has coefficient 0 and is left to the split into constant and
    // dependent factors below.
    if (!affine || !is_integer(affine->offset, 0, pool) || is_integer(affine->coefficient, 0, pool)) continue;
    // The delay a is the negated coefficient, so e^(−2s) gives a = 2.
    const ExprId a = simp(neg_expr(affine->coefficient, pool));
    // e^(a s) with a > 0 grows: it is the transform of no causal function.
    if (!known_nonnegative(a, pool))
      return refuse(fmt::format("exp({}) with the shift {} not known to be ≥ 0: no causal function has this "
                                "transform (a delay must be non-negative)",
                                text(fn->args[0]), text(a)));
    auto g = invert(product_except(fs, i, pool), depth + 1);
    if (!g) return g;
    const ExprId tau = simp(pool.add({t, neg_expr(a, pool)}));
    // Second shift theorem: e^(−a·s)·G(s) comes from g(t − a), switched on at t = a. e^(−2s)/s has
    // g = 1 and gives θ(t − 2). Replacing t throughout g is right only because the entry point
    // refuses a transform that contains t.
    return simp(pool.mul({pool.func("heaviside", {tau}), subs(*g, SubsMap{{t, tau}}, pool)}));
  }
  if (std::holds_alternative<node::Mul>(pool.node(f))) {
    FactorSplit split = split_free_factors(fs, s, pool);
    // Both parts must be present: the recursion then gets a product without constant factors and
    // cannot come back here with the same input.
    if (!split.free.empty() && !split.dependent.empty()) {
      const ExprId u = split.free.size() == 1 ? split.free[0] : pool.mul(split.free);
      const ExprId v = split.dependent.size() == 1 ? split.dependent[0] : pool.mul(split.dependent);
      auto r = invert(v, depth + 1);
      if (!r) return r;
      return simp(pool.mul({u, *r}));
    }
  }
  // Checked before apart is called, so a huge power is refused without the cost of expanding it.
  const uint64_t bound = rational_degree_bound(f, s, pool);
  if (bound > kLaplaceMaxOrder)
    return refuse(fmt::format("a rational function of degree up to {} (the cap is {}): {}",
                              bound == UINT64_MAX ? std::string("2^64") : std::to_string(bound), kLaplaceMaxOrder,
                              text(f)));
  auto parts = apart(f, s, pool);
  if (!parts) return refuse("apart failed: " + std::string(message(parts.error())));
  std::vector<ExprId> pieces;
  // The inverse is linear, so each fraction is inverted alone. One refused fraction refuses the
  // whole, as a partial sum would be a wrong answer.
  for (ExprId tm : terms_of(*parts, pool)) {
    auto r = term(tm);
    if (!r) return r;
    pieces.push_back(*r);
  }
  return simp(pieces.size() == 1 ? pieces[0] : pool.add(std::move(pieces)));
}

// Reads the fraction as numerator over den^m by collecting the factors with a negative integer
// exponent, then chooses the rule by the degree of den in s.
LaplaceResult Inverse::term(ExprId tm) {
  budget_poll();
  std::optional<ExprId> den;
  uint64_t m = 0;
  std::vector<ExprId> numerator;
  for (ExprId f : factors_of(tm, pool)) {
    const auto* p = std::get_if<node::Pow>(&pool.node(f));
    const auto* k = p ? std::get_if<node::Integer>(&pool.node(p->exp)) : nullptr;
    if (k && k->value.inner < 0) {
      const mpz_class mag = -k->value.inner;
      // After partial fractions a term should have one denominator base; two different ones fit no
      // rule.
      if ((den && *den != p->base) || !mag.fits_ulong_p()) return refuse(text(tm));
      den = p->base;
      m = mag.get_ui();
      continue;
    }
    numerator.push_back(f);
  }
  if (!den) return refuse("polynomial part " + text(tm) + " (δ / derivatives of δ — improper rational)");
  const ExprId num = numerator.empty() ? one_expr(pool) : numerator.size() == 1 ? numerator[0] : pool.mul(numerator);
  std::optional<uint64_t> degree;
  if (*den == s) {
    degree = 1;
  } else if (const auto* sum = std::get_if<node::Add>(&pool.node(*den))) {
    degree = 0;
    for (ExprId c : sum->children) {
      auto k = monomial_degree(c, s, pool);
      if (!k) {
        degree.reset();
        break;
      }
      // The degree of a sum is the largest among its terms: s² + 4 gives 2.
      degree = std::max(*degree, *k);
    }
  } else if (std::holds_alternative<node::Mul>(pool.node(*den)) || std::holds_alternative<node::Pow>(pool.node(*den))) {
    degree = monomial_degree(*den, s, pool);
  }
  if (!degree || (*degree != 1 && *degree != 2)) return refuse("denominator factor of degree > 2: " + text(*den));
  if (m > kLaplaceMaxOrder) return refuse(fmt::format("pole of order {} above the cap of {}", m, kLaplaceMaxOrder));
  if (*degree == 2) return quadratic(num, *den, m);
  // Over a linear pole the numerator has to be constant; the quadratic rule accepts one that is
  // linear in s.
  if (!free_of(num, s, pool)) return refuse("linear-pole numerator depends on s: " + text(num));
  auto affine = affine_in(*den, s, pool);
  if (!affine) return refuse(text(*den));
  if (!is_integer(affine->coefficient, 1, pool)) return refuse("non-monic linear denominator");
  // The pole is the root of s + d, so a = −d.
  const ExprId a = simp(neg_expr(affine->offset, pool));
  std::vector<ExprId> factors{num, pool.func("exp", {pool.mul({a, t})})};
  // num/(s − a)^m comes from num·e^(a·t)·t^(m−1)/(m−1)!. For 5/(s + 2)³, a is −2 and the result is
  // 5·e^(−2t)·t²/2. At m = 1 the extra factor is 1 and is left out.
  if (m > 1) {
    mpz_class fact;
    mpz_fac_ui(fact.get_mpz_t(), m - 1);
    factors.push_back(pool.pow(t, pool.integer(BigInt(mpz_class(m - 1)))));
    factors.push_back(recip_expr(pool.integer(BigInt(fact)), pool));
  }
  return pool.mul(std::move(factors));
}

// Inverts (a·s + b)/(s² + p·s + q)^m for m of 1 or 2 by completing the square to (s − σ)² + w with
// σ = −p/2 and w = q − p²/4. The sign of w chooses between circular and hyperbolic functions.
LaplaceResult Inverse::quadratic(ExprId num, ExprId den, uint64_t m) {
  if (m > 2) return refuse("repeated irreducible quadratic pole (n ≥ 3) not in table");
  ExprId p = pool.integer_i64(0), l = pool.integer_i64(0);
  std::vector<ExprId> constants;
  for (ExprId c : terms_of(den, pool)) {
    auto k = monomial_degree(c, s, pool);
    if (k == std::optional<uint64_t>(0)) {
      constants.push_back(c);
      continue;
    }
    std::optional<ExprId> coefficient;
    if (k) coefficient = monomial_coefficient(c, s, *k, pool);
    if (!k || (*k != 1 && *k != 2) || !coefficient) return refuse(text(den));
    (*k == 1 ? p : l) = *coefficient;
  }
  const ExprId q = constants.empty() ? pool.integer_i64(0) : constants.size() == 1 ? constants[0] : pool.add(constants);
  // l starts at 0, so this also refuses a denominator in which no s² term was found.
  if (!is_integer(l, 1, pool)) return refuse("non-monic quadratic denominator");
  const ExprId sigma = simp(pool.mul({neg_expr(p, pool), pool.rational_i32(1, 2)}));
  const ExprId w = simp(pool.add({q, neg_expr(pool.mul({pool.pow(p, pool.integer_i64(2)), pool.rational_i32(1, 4)}), pool)}));
  bool hyperbolic = false;
  ExprId omega2 = w;
  std::optional<mpq_class> wv;
  if (const auto* i = std::get_if<node::Integer>(&pool.node(w))) wv = mpq_class(i->value.inner);
  if (const auto* r = std::get_if<node::Rational>(&pool.node(w))) wv = r->value.inner;
  // Only an integer or rational w has its sign read here. Any other w keeps the circular form,
  // with ω = √w.
  if (wv) {
    // With w = 0 the pole is a double linear one, and the formulas below would divide by ω = 0.
    if (*wv == 0) return refuse("degenerate quadratic pole (ω² = 0)");
    if (*wv < 0) {
      hyperbolic = true;
      // For negative w, ω is √(−w), which stays real: s² − 2 gives w = −2, ω = √2 and sinh and
      // cosh.
      omega2 = simp(neg_expr(w, pool));
    }
  }
  const ExprId omega = simp(pool.pow(omega2, pool.rational_i32(1, 2)));
  auto ab = affine_in(num, s, pool);
  if (!ab) return refuse(text(num));
  const ExprId a = ab->coefficient, b = ab->offset;
  const ExprId e = pool.func("exp", {pool.mul({sigma, t})});
  const ExprId wt = pool.mul({omega, t});
  const ExprId sn = pool.func(hyperbolic ? "sinh" : "sin", {wt}), cs = pool.func(hyperbolic ? "cosh" : "cos", {wt});
  // Rewrites the numerator around the pole: a·s + b = a·(s − σ) + k with k = b + a·σ. The a part
  // leads to the cosine and the k part to the sine.
  const ExprId k = pool.add({b, pool.mul({a, sigma})});
  // For (s + 5)/(s² + 2s + 5), σ is −1, w is 4, ω is 2 and k is 4, giving e^(−t)·(cos 2t + 2·sin
  // 2t).
  if (m == 1) return pool.mul({e, pool.add({pool.mul({a, cs}), pool.mul({k, recip_expr(omega, pool), sn})})});
  const ExprId two_omega = pool.mul({pool.integer_i64(2), omega});
  const ExprId two_omega3 = pool.mul({pool.integer_i64(2), omega, omega, omega});
  const ExprId wtc = pool.mul({omega, t, cs});
  // The double pole with constant numerator gives (sin ωt − ωt·cos ωt)/(2ω³). In the hyperbolic
  // case the difference is taken the other way round, ωt·cosh ωt − sinh ωt.
  const ExprId qpart = hyperbolic ? pool.add({wtc, neg_expr(sn, pool)}) : pool.add({sn, neg_expr(wtc, pool)});
  // The a part contributes t·sin(ωt)/(2ω). For 1/(s² + 1)², a is 0 and k and ω are 1, so the
  // result is (sin t − t·cos t)/2.
  return pool.mul({e, pool.add({pool.mul({a, t, recip_expr(two_omega, pool), sn}),
                                pool.mul({k, recip_expr(two_omega3, pool), qpart})})});
}

}  // namespace

LaplaceResult inverse_laplace_transform(ExprId big_f, ExprId s, ExprId t, ExprPool& pool) {
  if (s == t) return std::unexpected(LaplaceError{LaplaceError::Kind::SameVariable, {}});
  if (!is_symbol(t, pool) || !is_symbol(s, pool))
    return std::unexpected(LaplaceError{LaplaceError::Kind::CannotInvert,
                                        "the frequency " + message_text(pool, s) + " and the time " +
                                            message_text(pool, t) + " must be symbols"});
  // A t inside the transform would be taken for the time variable and moved by the substitution
  // that applies a delay.
  if (!free_of(big_f, t, pool))
    return std::unexpected(LaplaceError{LaplaceError::Kind::CannotInvert, "the transform " + message_text(pool, big_f) +
                                                                               " depends on the time variable " +
                                                                               message_text(pool, t)});
  Inverse inv{s, t, pool};
  return inv.invert(big_f, 0);
}

}  // namespace quorvane
