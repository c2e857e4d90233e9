// The inverse Z transform of a rational X(z): partial fractions of X(z)/z and
// a table of inverse pairs (simple and double real poles, simple complex-
// conjugate poles), with a shortcut for poles on the unit circle written with
// a cosine. A term that needs a discrete impulse is refused.
#include <fmt/format.h>

#include "budget/budget.hpp"
#include "kernel/display.hpp"
#include "poly/partial_fractions.hpp"
#include "simplify/entry_points.hpp"
#include "transform/blocks.hpp"
#include "transform/z_transform.hpp"

namespace quorvane {

namespace {

// Gives a value only for an Integer node between 0 and the largest unsigned long. Rationals,
// symbols, negatives and larger integers yield nullopt, so get_ui below cannot truncate.
std::optional<uint64_t> small_nonneg_integer(ExprId e, const ExprPool& pool) {
  const auto* k = std::get_if<node::Integer>(&pool.node(e));
  if (!k || k->value.inner < 0 || !k->value.inner.fits_ulong_p()) return std::nullopt;
  return k->value.inner.get_ui();
}

// Holds the two variables and the pool in which the helpers build new expressions. unit_circle
// tries the whole transform at once, while sequence_of takes one partial-fraction term and passes
// it to linear or complex_pair. The pool is held by reference and must outlive the object.
struct Inverter {
  ExprId z, n;
  ExprPool& pool;

  std::unexpected<ZTransformError> refuse(std::string text) const {
    return std::unexpected(ZTransformError::cannot_invert(std::move(text)));
  }
  std::string text(ExprId e) const { return message_text(pool, e); }
  ExprId simp(ExprId e) { return simplify(e, pool).value; }
  ExprId z_squared() { return pool.pow(z, pool.integer_i64(2)); }
  ExprId sum_or(std::vector<ExprId> v) {
    if (v.empty()) return pool.integer_i64(0);
    return v.size() == 1 ? v[0] : pool.add(std::move(v));
  }

  // Power of z in a product, read from the form as written: 3·z²·z gives 0 + 2 + 1 = 3. A sum
  // containing z, or a negative or symbolic exponent on z, gives nullopt, which means unknown and
  // not zero.
  std::optional<uint64_t> monomial_degree(ExprId e) {
    if (e == z) return 1;
    if (free_of(e, z, pool)) return 0;
    const ExprData node = pool.node(e);
    if (const auto* p = std::get_if<node::Pow>(&node)) {
      if (p->base != z) return std::nullopt;
      return small_nonneg_integer(p->exp, pool);
    }
    if (const auto* m = std::get_if<node::Mul>(&node)) {
      uint64_t total = 0;
      for (ExprId f : m->children) {
        auto d = monomial_degree(f);
        if (!d || *d > UINT64_MAX - total) return std::nullopt;
        total += *d;
      }
      return total;
    }
    return std::nullopt;
  }

  // Largest monomial degree among the terms, found without expanding: z² + 3·z + 1 gives 2, but (z
  // + 1)·(z − 2) gives nullopt because its factors are themselves sums.
  std::optional<uint64_t> poly_degree(ExprId e) {
    if (e == z) return 1;
    const ExprData node = pool.node(e);
    if (std::holds_alternative<node::Mul>(node) || std::holds_alternative<node::Pow>(node)) return monomial_degree(e);
    if (const auto* s = std::get_if<node::Add>(&node)) {
      uint64_t best = 0;
      for (ExprId t : s->children) {
        auto d = monomial_degree(t);
        if (!d) return std::nullopt;
        best = std::max(best, *d);
      }
      return best;
    }
    if (free_of(e, z, pool)) return 0;
    return std::nullopt;
  }

  // N = P·z² + Q·z.
  std::optional<std::pair<ExprId, ExprId>> split_quadratic_numerator(ExprId num) {
    // Each term has to be a multiple of z² or of z, so a constant term makes the split fail. A
    // missing power yields 0: for 3·z, P is 0 and Q is 3.
    std::vector<ExprId> ps, qs;
    const ExprId z2 = z_squared();
    for (ExprId t : terms_of(num, pool)) {
      if (auto c = coefficient_of_factor(t, z2, z, pool)) ps.push_back(*c);
      else if (auto c1 = coefficient_of_factor(t, z, z, pool)) qs.push_back(*c1);
      else return std::nullopt;
    }
    return std::pair{sum_or(std::move(ps)), sum_or(std::move(qs))};
  }

  // D = z² + p·z + q.
  std::optional<std::pair<ExprId, ExprId>> monic_quadratic(ExprId d) {
    std::vector<ExprId> ps, qs;
    std::optional<ExprId> lead;
    const ExprId z2 = z_squared();
    for (ExprId t : terms_of(d, pool)) {
      if (free_of(t, z, pool)) {
        qs.push_back(t);
      } else if (auto c = coefficient_of_factor(t, z2, z, pool)) {
        if (lead) return std::nullopt;
        lead = *c;
      } else if (auto c1 = coefficient_of_factor(t, z, z, pool)) {
        ps.push_back(*c1);
      } else {
        return std::nullopt;
      }
    }
    // The callers' formulas read p and q straight from the denominator, which holds only when z²
    // has coefficient 1. A form such as 2·z² + 1 is turned away, not rescaled.
    if (!lead || !is_integer(simp(*lead), 1, pool)) return std::nullopt;
    return std::pair{sum_or(std::move(ps)), sum_or(std::move(qs))};
  }

  // N = k1·k2·R: (R free of z, R).
  std::pair<bool, ExprId> strip_factor_pair(ExprId num, ExprId k1, ExprId k2) {
    // Both sides are simplified before they are compared, and each key uses up one factor. The
    // flag is true only if both keys were found and the rest is free of z; otherwise the second
    // value must be ignored.
    std::vector<ExprId> fs = factors_of(num, pool);
    for (ExprId key : {simp(k1), simp(k2)}) {
      auto it = std::find_if(fs.begin(), fs.end(), [&](ExprId f) { return simp(f) == key; });
      if (it == fs.end()) return {false, one_expr(pool)};
      fs.erase(it);
    }
    const ExprId rest = fs.empty() ? one_expr(pool) : fs.size() == 1 ? fs[0] : pool.mul(fs);
    return {free_of(rest, z, pool), rest};
  }

  // Matches N/(z² − 2·cos θ·z + 1), whose poles are e^(±iθ), and gives a multiple of sin(nθ) or
  // cos(nθ). It is tried before partial fractions because a symbolic θ leaves the discriminant
  // 4·cos²θ − 4, and complex_pair accepts only a literal one. nullopt means no match, not an
  // error.
  std::optional<ExprId> unit_circle(ExprId x) {
    ExprId num = one_expr(pool), den;
    const std::vector<ExprId> fs = factors_of(x, pool);
    std::optional<size_t> at;
    for (size_t i = 0; i < fs.size(); ++i) {
      const auto* p = std::get_if<node::Pow>(&pool.node(fs[i]));
      if (p && is_integer(p->exp, -1, pool)) {
        if (at) return std::nullopt;
        at = i;
      }
    }
    if (!at) return std::nullopt;
    den = std::get<node::Pow>(pool.node(fs[*at])).base;
    num = product_except(fs, *at, pool);
    auto pq = monic_quadratic(den);
    if (!pq || !is_integer(pq->second, 1, pool)) return std::nullopt;
    // For p = −2·cos θ this is cos θ. Only a cos call counts: p = −1 gives 1/2, and that case is
    // left to complex_pair.
    const ExprId c = simp(pool.mul({neg_expr(pq->first, pool), pool.rational_i32(1, 2)}));
    const auto* cf = std::get_if<node::Func>(&pool.node(c));
    if (!cf || cf->name != "cos" || cf->args.size() != 1) return std::nullopt;
    const ExprId theta = cf->args[0];
    const ExprId n_theta = pool.mul({theta, n});
    auto scaled = [&](ExprId r, ExprId f) { return is_integer(r, 1, pool) ? f : pool.mul({r, f}); };
    if (auto [ok, r] = strip_factor_pair(num, z, pool.func("sin", {theta})); ok)
      return scaled(r, pool.func("sin", {n_theta}));
    if (auto [ok, r] = strip_factor_pair(num, z, simp(pool.add({z, neg_expr(pool.func("cos", {theta}), pool)}))); ok)
      return scaled(r, pool.func("cos", {n_theta}));
    // The cosine numerator may also come multiplied out, and then Q must equal −P·cos θ: 3·z² −
    // 3·cos θ·z gives 3·cos(nθ).
    if (auto pq2 = split_quadratic_numerator(num)) {
      if (simp(pool.mul({neg_expr(pq2->first, pool), pool.func("cos", {theta})})) == simp(pq2->second))
        return scaled(pq2->first, pool.func("cos", {n_theta}));
    }
    return std::nullopt;
  }

  // Inverts A·z/(z − a)^m for m = 1 or 2. The numerator is first read as A·z^p, with A gathered
  // from the factors free of z, and p must come out as 1.
  ZResult linear(ExprId num, ExprId d, uint64_t m) {
    ExprId a = one_expr(pool);
    uint64_t p = 0;
    auto bad = [&] { return refuse("linear-pole numerator not of the form A·z^p: " + text(num)); };
    if (num == z) {
      p = 1;
    } else if (free_of(num, z, pool)) {
      a = num;
    } else if (const auto* pw = std::get_if<node::Pow>(&pool.node(num)); pw && pw->base == z) {
      auto e = small_nonneg_integer(pw->exp, pool);
      if (!e) return bad();
      p = *e;
    } else if (std::holds_alternative<node::Mul>(pool.node(num))) {
      std::vector<ExprId> coefficient;
      for (ExprId f : factors_of(num, pool)) {
        if (f == z) {
          ++p;
        } else if (const auto* fp = std::get_if<node::Pow>(&pool.node(f)); fp && fp->base == z) {
          auto e = small_nonneg_integer(fp->exp, pool);
          if (!e || *e > UINT64_MAX - p) return bad();
          p += *e;
        } else if (free_of(f, z, pool)) {
          coefficient.push_back(f);
        } else {
          return bad();
        }
      }
      a = coefficient.empty() ? one_expr(pool) : coefficient.size() == 1 ? coefficient[0] : pool.mul(coefficient);
    } else {
      return bad();
    }
    if (p != 1) return refuse(fmt::format("numerator power of z ({}) not in the table (expected A·z)", p));
    auto deg = poly_degree(d);
    if (!deg) return refuse(text(d));
    if (*deg != 1)
      return refuse(fmt::format("denominator factor of degree {} (only linear poles are tabulated): {}", *deg, text(d)));
    auto affine = affine_in(d, z, pool);
    if (!affine) return refuse(text(d));
    if (!is_integer(affine->coefficient, 1, pool)) return refuse("non-monic linear denominator");
    const ExprId pole = simp(neg_expr(affine->offset, pool));
    if (m == 1) {
      if (is_integer(pole, 0, pool)) return refuse("A·z/z term reduces to a Kronecker delta (no discrete-impulse primitive)");
      if (is_integer(pole, 1, pool)) return a;
      return pool.mul({a, pool.pow(pole, n)});
    }
    if (m == 2) {
      if (is_integer(pole, 0, pool)) return refuse("A·z/z² term has no causal-sequence inverse in the table");
      // The inverse is A·n·a^(n−1), written as (A/a)·n·a^n, so a zero pole has to be refused
      // first. 6·z/(z − 2)² gives 3·n·2^n, which is 6 at n = 1.
      return pool.mul({simp(pool.mul({a, recip_expr(pole, pool)})), n, pool.pow(pole, n)});
    }
    return refuse(fmt::format("repeated linear pole of order {} (only k = 1, 2 are tabulated)", m));
  }

  // Inverts (P·z² + Q·z)/(z² + p·z + q) with poles r·e^(±iθ) as r^n·(P·cos(nθ) + b·sin(nθ)). For
  // z/(z² − 2·z + 2), r = √2, cos θ = sin θ = 1/√2 and b = 1, so the sequence starts 0, 1, 2.
  ZResult complex_pair(ExprId num, ExprId d, uint64_t m) {
    if (m != 1) return refuse(fmt::format("repeated complex-conjugate pole of order {} (only k = 1 is tabulated)", m));
    auto pq = monic_quadratic(d);
    if (!pq) return refuse("non-monic / non-quadratic denominator: " + text(d));
    const auto [p, q] = *pq;
    const ExprId disc = simp(pool.add({pool.pow(p, pool.integer_i64(2)), neg_expr(pool.mul({pool.integer_i64(4), q}), pool)}));
    std::optional<mpq_class> dv;
    if (const auto* i = std::get_if<node::Integer>(&pool.node(disc))) dv = mpq_class(i->value.inner);
    if (const auto* r = std::get_if<node::Rational>(&pool.node(disc))) dv = r->value.inner;
    if (!dv) return refuse("quadratic denominator with non-literal discriminant: " + text(d));
    if (*dv >= 0) return refuse("real-root quadratic denominator (discriminant ≥ 0): " + text(d));
    auto pq2 = split_quadratic_numerator(num);
    // A factored numerator such as z·(z + 1) is matched once multiplied out.
    if (!pq2) pq2 = split_quadratic_numerator(simplify_expanded(num, pool).value);
    if (!pq2) return refuse("complex-pole numerator not of the form P·z² + Q·z: " + text(num));
    const auto [big_p, big_q] = *pq2;
    // For real p and q the negative discriminant means q > p²/4 ≥ 0, so r > 0, |c| < 1 and s > 0.
    // The divisions by r and by r·s below rely on this.
    const ExprId r = simp(pool.pow(q, pool.rational_i32(1, 2)));
    const ExprId c = simp(pool.mul({neg_expr(p, pool), recip_expr(pool.mul({pool.integer_i64(2), r}), pool)}));
    const ExprId s = simp(pool.pow(pool.add({one_expr(pool), neg_expr(pool.pow(c, pool.integer_i64(2)), pool)}),
                                   pool.rational_i32(1, 2)));
    const ExprId n_theta = simp(pool.mul({pool.func("acos", {c}), n}));
    // The numerator is regrouped as P·(z² − r·c·z) + (Q + P·r·c)·z. The first part is the cosine
    // pair; the sine pair has r·s·z on top, hence the division by r·s.
    const ExprId b = simp(pool.mul({pool.add({big_q, pool.mul({big_p, pool.mul({r, c})})}),
                                    recip_expr(pool.mul({r, s}), pool)}));
    return simp(pool.mul({pool.pow(r, n), pool.add({pool.mul({big_p, pool.func("cos", {n_theta})}),
                                                    pool.mul({b, pool.func("sin", {n_theta})})})}));
  }

  // Takes one term of the partial fractions of X(z)/z, multiplies z back in and splits the product
  // into a numerator and den^m. 3/(z − 2) becomes 3·z/(z − 2), so m = 1 and linear returns 3·2^n.
  ZResult sequence_of(ExprId t) {
    budget_poll();
    const ExprId tz = simp(pool.mul({t, z}));
    std::optional<ExprId> den;
    uint64_t m = 0;
    std::vector<ExprId> numerator;
    for (ExprId f : factors_of(tz, pool)) {
      const auto* p = std::get_if<node::Pow>(&pool.node(f));
      const auto* k = p ? std::get_if<node::Integer>(&pool.node(p->exp)) : nullptr;
      if (k && k->value.inner < 0) {
        const mpz_class mag = -k->value.inner;
        if ((den && *den != p->base) || !mag.fits_ulong_p()) return refuse(text(tz));
        den = p->base;
        m = mag.get_ui();
        continue;
      }
      numerator.push_back(f);
    }
    const ExprId num = numerator.empty() ? one_expr(pool) : numerator.size() == 1 ? numerator[0] : pool.mul(numerator);
    // Multiplying by z can cancel the whole denominator: 3/z becomes 3, whose inverse would be
    // 3·δ[n].
    if (!den) return refuse("constant term " + text(tz) + " (Kronecker delta δ[n] — no discrete-impulse primitive)");
    // An unknown degree does not equal 2, so it goes to linear, which refuses it.
    if (poly_degree(*den) == std::optional<uint64_t>(2)) return complex_pair(num, *den, m);
    return linear(num, *den, m);
  }
};

}  // namespace

ZResult inverse_z_transform(ExprId x, ExprId z, ExprId n, ExprPool& pool) {
  if (z == n) return std::unexpected(ZTransformError{ZTransformError::Kind::SameVariable, {}});
  if (!is_symbol(n, pool) || !is_symbol(z, pool))
    return std::unexpected(ZTransformError::cannot_invert(fmt::format(
        "the frequency {} and the index {} must be symbols", message_text(pool, z), message_text(pool, n))));
  // The helpers test only for z, so an n inside x would pass as a constant coefficient.
  if (!free_of(x, n, pool))
    return std::unexpected(ZTransformError::cannot_invert(fmt::format(
        "the transform {} depends on the index variable {}", message_text(pool, x), message_text(pool, n))));
  Inverter inv{z, n, pool};
  if (auto shortcut = inv.unit_circle(x)) return *shortcut;
  // Tested ahead of apart, so that an oversized degree is refused before the decomposition starts.
  const uint64_t bound = rational_degree_bound(x, z, pool);
  if (bound > kZMaxPower)
    return inv.refuse(fmt::format("a rational function of degree up to {} (the cap is {}): {}",
                                  bound == UINT64_MAX ? std::string("2^64") : std::to_string(bound), kZMaxPower,
                                  message_text(pool, x)));
  // The tabulated numerators carry a factor z, so X(z)/z is decomposed and sequence_of restores
  // the z. z/((z − 1)·(z − 2)) splits into 1/(z − 2) − 1/(z − 1), giving 2^n − 1.
  const ExprId y = inv.simp(pool.mul({x, recip_expr(z, pool)}));
  auto parts = apart(y, z, pool);
  if (!parts) return inv.refuse("apart failed: " + std::string(message(parts.error())));
  std::vector<ExprId> sequences;
  for (ExprId t : terms_of(*parts, pool)) {
    auto s = inv.sequence_of(t);
    // One refused term refuses the whole transform; no partial sum is returned.
    if (!s) return s;
    sequences.push_back(*s);
  }
  return inv.simp(inv.sum_or(std::move(sequences)));
}

}  // namespace quorvane
