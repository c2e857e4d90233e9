/*
 * Evaluates a sum over integer k and returns it as one rewrite step, or an error value when no
 * answer can be justified. sum_definite classifies the bounds first; an infinite upper limit goes
 * to the closed form for even p-series and nowhere else. Finite or symbolic bounds try direct
 * addition, then an antidifference G from sum_indefinite, evaluated at hi + 1 and at lo. That
 * difference is returned only after the summand, in Γ form, has been searched for poles:
 * candidates in a literal range are tested by substitution, and symbolic bounds are judged from
 * the pole positions alone.
 */
#include "sum/sum_definite.hpp"

#include <algorithm>
#include <limits>
#include <vector>

#include "budget/budget.hpp"
#include "kernel/display.hpp"
#include "kernel/subs.hpp"
#include "poly/qpoly_convert.hpp"
#include "poly/unipoly.hpp"
#include "simplify/gamma_form.hpp"
#include "sum/product_term.hpp"  // simplified
#include "sum/few_terms.hpp"
#include "sum/range_bound.hpp"
#include "sum/sum_indefinite.hpp"
#include "kernel/pi.hpp"

namespace quorvane {

namespace {

// Longest range checked integer by integer. The tests compare hi − lo with it, so hi − lo = 2047,
// which is 2048 terms, is still enumerated, while a difference of 2048 is not.
constexpr int64_t kExhaustiveRange = 2048;

SumErrorKind bound_error(std::string m) { return {SumErrorKind::BoundSubstitution, std::move(m)}; }

// Only exact integer and rational nodes count. Zero fails both this test and positive_literal, so
// never_vanishes does not accept a zero base as a nonzero constant.
bool negative_literal(const ExprData& e) {
  if (const auto* i = std::get_if<node::Integer>(&e)) return sgn(i->value.inner) < 0;
  if (const auto* r = std::get_if<node::Rational>(&e)) return sgn(r->value.inner) < 0;
  return false;
}

bool positive_literal(const ExprData& e) {
  if (const auto* i = std::get_if<node::Integer>(&e)) return sgn(i->value.inner) > 0;
  if (const auto* r = std::get_if<node::Rational>(&e)) return sgn(r->value.inner) > 0;
  return false;
}

template <class Visit>
void walk(const ExprPool& pool, ExprId e, Visit&& visit) {
  // An explicit stack keeps deep expressions off the call stack. Children are pushed in reverse,
  // so they are visited left to right, and a Pow shows its base before its exponent. A node shared
  // by several parents is visited once per occurrence.
  std::vector<ExprId> stack{e};
  while (!stack.empty()) {
    budget_poll();
    const ExprId x = stack.back();
    stack.pop_back();
    const ExprData& n = pool.node(x);
    visit(x, n);
    switch (kind_of(n)) {
      case NodeKind::Add:
        for (auto it = std::get<node::Add>(n).children.rbegin(); it != std::get<node::Add>(n).children.rend(); ++it)
          stack.push_back(*it);
        break;
      case NodeKind::Mul:
        for (auto it = std::get<node::Mul>(n).children.rbegin(); it != std::get<node::Mul>(n).children.rend(); ++it)
          stack.push_back(*it);
        break;
      case NodeKind::Func:
        for (auto it = std::get<node::Func>(n).args.rbegin(); it != std::get<node::Func>(n).args.rend(); ++it)
          stack.push_back(*it);
        break;
      case NodeKind::Pow:
        stack.push_back(std::get<node::Pow>(n).exp);
        stack.push_back(std::get<node::Pow>(n).base);
        break;
      default: break;
    }
  }
}

// Where the summand (with factorials and binomials written as Γ quotients) may
// be undefined: the bases of negative powers (poles at their integer roots) and
// the arguments of Γ outside a denominator (poles where the argument is a
// non-positive integer).
struct PoleSources {
  std::vector<ExprId> denominators;
  std::vector<ExprId> gamma_arguments;
};

// A denominator that is zero for no k: Γ and its positive powers (1/Γ is
// entire), and powers of a nonzero rational constant (4^k).
bool never_vanishes(const ExprPool& pool, ExprId d) {
  const ExprData& n = pool.node(d);
  if (const auto* f = std::get_if<node::Func>(&n)) return f->name == "gamma" && f->args.size() == 1;
  const auto* p = std::get_if<node::Pow>(&n);
  if (!p) return false;
  const ExprData& base = pool.node(p->base);
  // The exponent does not matter here: a nonzero constant such as 4 gives a nonzero value for 4^k
  // at every integer k.
  if (negative_literal(base) || positive_literal(base)) return true;
  return positive_literal(pool.node(p->exp)) && never_vanishes(pool, p->base);
}

// Gathers pole sources by recursion. in_denominator tells whether e sits under an odd number of
// negative powers; it decides whether a Γ is recorded, since 1/Γ is finite where Γ has its poles.
void collect_poles(ExprPool& pool, ExprId e, bool in_denominator, PoleSources& out, int depth = 0) {
  budget_poll();
  if (depth > 2048) return;
  const ExprData n = pool.get(e);
  switch (kind_of(n)) {
    case NodeKind::Add:
      for (ExprId c : std::get<node::Add>(n).children) collect_poles(pool, c, in_denominator, out, depth + 1);
      break;
    case NodeKind::Mul:
      for (ExprId c : std::get<node::Mul>(n).children) collect_poles(pool, c, in_denominator, out, depth + 1);
      break;
    case NodeKind::Pow: {
      const auto& p = std::get<node::Pow>(n);
      const bool negative = negative_literal(pool.node(p.exp));
      if (negative && !never_vanishes(pool, p.base)) out.denominators.push_back(p.base);
      // A negative exponent flips the side: in (Γ(k)^-1)^-1 the Γ ends up in the numerator again
      // and its argument is recorded.
      collect_poles(pool, p.base, in_denominator != negative, out, depth + 1);
      // Exponents and function arguments start again as numerators, because a pole inside them
      // makes the term undefined whichever side the enclosing factor is on: the 1/k in 1/Γ(1/k)
      // still matters at k = 0.
      collect_poles(pool, p.exp, false, out, depth + 1);
      break;
    }
    case NodeKind::Func: {
      const auto& f = std::get<node::Func>(n);
      if (!in_denominator && f.args.size() == 1 && f.name == "gamma") out.gamma_arguments.push_back(f.args[0]);
      for (ExprId a : f.args) collect_poles(pool, a, false, out, depth + 1);
      break;
    }
    default: break;
  }
}

// Finds a literal integer 0 raised to a negative literal power. A base that merely equals zero,
// such as an unfolded 2 − 2, is not seen, so callers simplify the expression first.
bool has_zero_division(const ExprPool& pool, ExprId e) {
  bool found = false;
  walk(pool, e, [&](ExprId, const ExprData& n) {
    const auto* p = std::get_if<node::Pow>(&n);
    if (!p || !negative_literal(pool.node(p->exp))) return;
    const auto* i = std::get_if<node::Integer>(&pool.node(p->base));
    if (i && sgn(i->value.inner) == 0) found = true;
  });
  return found;
}

std::optional<int64_t> integer_literal(const ExprPool& pool, ExprId e) {
  const auto* i = std::get_if<node::Integer>(&pool.node(e));
  if (!i || !i->value.fits_i64()) return std::nullopt;
  return i->value.to_i64();
}

// The integer roots of an integer polynomial in k: from its linear factors.
// Absent when the polynomial cannot be read or factored.
std::optional<std::vector<mpz_class>> integer_roots(ExprPool& pool, ExprId e, ExprId k) {
  auto u = UniPoly::from_symbolic_cleared(e, k, pool);
  if (!u) return std::nullopt;
  if (u->degree() < 1) return std::vector<mpz_class>{};
  auto f = u->factor_z();
  if (!f) return std::nullopt;
  std::vector<mpz_class> roots;
  for (const auto& [g, mult] : f->factors) {
    const auto c = g.coefficients();
    // Irreducible factors of degree two or more have no rational root, so only linear ones count.
    if (c.size() != 2 || c[1] == 0) continue;
    // The root of c1·k + c0 is an integer only when c1 divides c0: k − 2 gives 2, while 2k + 1
    // gives nothing.
    if (c[0] % c[1] == 0) roots.push_back(-c[0] / c[1]);
  }
  return roots;
}

// The integer points of [lo, hi] (either end may be absent: unbounded) where
// the summand may be undefined, or absent when they cannot be located.
std::optional<std::vector<mpz_class>> pole_candidates(ExprPool& pool, ExprId s, ExprId k,
                                                      const std::optional<int64_t>& lo,
                                                      const std::optional<int64_t>& hi) {
  PoleSources src;
  collect_poles(pool, s, false, src);
  std::vector<mpz_class> out;
  // Denominator roots are added without regard to lo and hi; the caller compares them with the
  // range.
  for (ExprId d : src.denominators) {
    auto roots = integer_roots(pool, d, k);
    if (!roots) return std::nullopt;
    out.insert(out.end(), roots->begin(), roots->end());
  }
  for (ExprId a : src.gamma_arguments) {
    // Γ(c·k + d), c ≠ 0: poles at the integers k with c·k + d ∈ {0, −1, …}.
    auto q = expr_to_qpoly(a, k, pool);
    // An argument that is not a polynomial in k, or has degree above one, leaves the poles
    // unlocated. A constant argument is skipped on the next line, as its value does not depend on
    // k.
    if (!q || q->size() > 2) return std::nullopt;
    if (q->size() < 2) continue;
    const mpq_class c = (*q)[1], d = (*q)[0];
    // The side of the line where the argument is ≤ 0 must miss the range.
    if (c > 0 && lo && c * *lo + d > 0) continue;
    // With a falling argument the smallest value is at hi, so a positive value there keeps the
    // whole range above zero. For a rising one lo plays that part: Γ(k + 1) from lo = 0 starts at
    // 1 and is skipped.
    if (c < 0 && hi && c * *hi + d > 0) continue;
    // The argument may now reach zero or below inside the range, so its poles are listed point by
    // point, which needs two literal bounds and a short range. Γ(2k − 3) on [0, 3] takes the
    // values −3, −1, 1, 3 and yields poles at 0 and 1.
    if (!lo || !hi || *hi - *lo >= kExhaustiveRange) return std::nullopt;
    for (int64_t t = *lo; t <= *hi; ++t) {
      const mpq_class v = c * t + d;
      if (v.get_den() == 1 && v <= 0) out.push_back(mpz_class(static_cast<long>(t)));
    }
  }
  // Ascending order is part of the result: sum_definite reads back() as the largest pole when a
  // bound is symbolic. For 1/k summed from 1 to n, the pole 0 lies below 1 and the sum is allowed;
  // from 0 to n it is refused.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// Computes the Bernoulli number B_p exactly from B_m = −(Σ_{j<m} C(m+1, j)·B_j)/(m+1). Starting at
// B_0 = 1, this gives B_1 = −1/2, then B_2 = −(1 − 3/2)/3 = 1/6. The recurrence reads row m + 1 of
// Pascal's triangle, so rows are built up to p + 1.
mpq_class bernoulli(unsigned p) {
  std::vector<mpq_class> B{mpq_class(1)};
  std::vector<std::vector<mpz_class>> pascal{{1}};
  for (unsigned r = 1; r <= p + 1; ++r) {
    std::vector<mpz_class> row(r + 1, 1);
    for (unsigned j = 1; j < r; ++j) row[j] = pascal[r - 1][j - 1] + pascal[r - 1][j];
    pascal.push_back(std::move(row));
  }
  for (unsigned m = 1; m <= p; ++m) {
    mpq_class s = 0;
    for (unsigned j = 0; j < m; ++j) s += mpq_class(pascal[m + 1][j]) * B[j];
    B.push_back(-s / (m + 1));
  }
  return B[p];
}

}  // namespace

// Matches C·k^(−p) summed from exactly 1 to +∞ and returns none for any other shape. The match is
// structural, so the caller passes a simplified term.
std::optional<ExprId> basel_family_sum(ExprPool& pool, ExprId expr, ExprId k, ExprId lo, ExprId hi) {
  if (hi != pool.pos_infinity()) return std::nullopt;
  auto l = integer_literal(pool, lo);
  if (!l || *l != 1) return std::nullopt;
  auto contains_k = [&](ExprId e) {
    bool found = false;
    walk(pool, e, [&](ExprId x, const ExprData&) { found = found || x == k; });
    return found;
  };
  auto power_of_k = [&](ExprId e) -> std::optional<int64_t> {
    const auto* p = std::get_if<node::Pow>(&pool.node(e));
    if (!p || p->base != k) return std::nullopt;
    return integer_literal(pool, p->exp);
  };
  std::optional<int64_t> exponent;
  std::vector<ExprId> constants;
  if (auto e = power_of_k(expr)) {
    exponent = e;
  } else if (const auto* m = std::get_if<node::Mul>(&pool.node(expr))) {
    for (ExprId f : m->children) {
      auto e = power_of_k(f);
      // The first negative power of k fixes the exponent. A further factor containing k, even
      // another power of k, makes the match fail, so the remaining factors are constants that move
      // outside the sum.
      if (!exponent && e && *e < 0) {
        exponent = e;
      } else if (contains_k(f)) {
        return std::nullopt;
      } else {
        constants.push_back(f);
      }
    }
  }
  // Odd powers are turned away because the formula below holds only for even p, and −1 because the
  // harmonic series diverges. The limit of 60 bounds the size of the Bernoulli and factorial work.
  if (!exponent || *exponent > -2 || *exponent < -60 || (-*exponent) % 2 != 0) return std::nullopt;
  const unsigned p = unsigned(-*exponent);
  mpz_class fact = 1, two_p = 1;
  for (unsigned i = 2; i <= p; ++i) fact *= i;
  mpz_mul_2exp(two_p.get_mpz_t(), two_p.get_mpz_t(), p);
  // ζ(p) = (−1)^(p/2+1)·B_p·(2π)^p/(2·p!), with π^p kept aside as a symbol. For p = 2 the rational
  // part is (1/6)·4/4 = 1/6, giving π²/6.
  mpq_class c = bernoulli(p) * mpq_class(two_p) / mpq_class(2 * fact);
  c.canonicalize();
  // The sign cancels that of B_p. For p = 4, B_4 = −1/30 gives −1/90, and p/2 + 1 = 3 is odd, so
  // the coefficient becomes 1/90.
  if ((p / 2 + 1) % 2 == 1) c = -c;
  const ExprId C = constants.empty() ? pool.integer_i32(1) : (constants.size() == 1 ? constants[0] : pool.mul(constants));
  const ExprId pi = pi_symbol(pool);
  const ExprId pe = pool.integer_i64(p);
  const ExprId pi_p = pool.intern(node::Pow{pi, pe});
  const ExprId cn = pool.from_rational(c);
  const ExprId zeta = pool.mul({cn, pi_p});
  return pool.mul({C, zeta});
}

std::expected<DerivedExpr, SumErrorKind> sum_definite(ExprPool& pool, ExprId expr, ExprId k, ExprId lo, ExprId hi) {
  // The step records the caller's original summand as its starting point, even where a simplified
  // copy was matched.
  auto step = [&](const char* rule, ExprId value) {
    DerivedExpr d;
    d.value = value;
    d.steps.push_back(RewriteStep{rule, expr, value, {}});
    return d;
  };
  const RangeBound lower_kind = read_range_bound(pool, lo), upper_kind = read_range_bound(pool, hi);
  for (auto [bound, kind] : {std::pair{lo, lower_kind}, std::pair{hi, upper_kind}})
    if (kind == RangeBound::Unreadable)
      return std::unexpected(bound_error("the bound " + message_text(pool, bound) +
                                         " contains ∞ but does not fold to +∞ or −∞, so it is refused rather than summed as a formula in ∞"));
  if (lower_kind != RangeBound::Finite || upper_kind == RangeBound::NegInfinity)
    return std::unexpected(bound_error("a sum from or down to an infinite bound is not supported: only sums from a "
                                       "finite lower bound up to +∞ are answered"));
  if (upper_kind == RangeBound::PosInfinity) {
    // ∞ + 1 and 2·∞ are the same upper limit as ∞. The term is read simplified,
    // so 1/k², 3/k² and 1/(2·k²) meet the recogniser as k⁻² does.
    const ExprId term = simplified(pool, expr);
    if (auto v = basel_family_sum(pool, term, k, lo, pool.pos_infinity()))
      return step("basel_zeta_even", simplified(pool, *v));
    // No limit of an antidifference is attempted, so an infinite sum outside the p-series family
    // ends here.
    return std::unexpected(SumErrorKind{SumErrorKind::NotGosperSummable, {}});
  }
  // Tried before Gosper's algorithm, so a short sum can be answered even when its summand has no
  // antidifference of the required form.
  if (auto v = few_terms_sum(pool, expr, k, lo, hi)) return step("finite_sum_terms", *v);
  auto G = sum_indefinite(pool, expr, k);
  if (!G) return std::unexpected(G.error());
  const ExprId one = pool.integer_i32(1);
  // The upper end is hi + 1 because Σ (G(k+1) − G(k)) leaves G(hi+1) − G(lo). For 1/(k(k+1)) with
  // G = −1/k, the range 1 to 3 gives −1/4 + 1 = 3/4.
  const ExprId hi1 = simplified(pool, pool.add({hi, one}));
  const ExprId upper = simplified(pool, subs(G->value, SubsMap{{k, hi1}}, pool));
  const ExprId lower = simplified(pool, subs(G->value, SubsMap{{k, lo}}, pool));

  // Every term of the range must be defined, or the telescoped value is not the sum.
  const ExprId s = simplified(pool, rewrite_to_gamma(pool, expr));
  const auto l = integer_literal(pool, lo), h = integer_literal(pool, hi);
  // Absent means the poles could not be located, which differs from an empty list: a short literal
  // range is then tested at every integer, and other ranges are refused.
  auto poles = pole_candidates(pool, s, k, l, h);
  // A term is undefined where substitution leaves a division by zero or a
  // gamma (factorial) at a pole.
  auto undefined_at = [&](const mpz_class& t) {
    const ExprId tv = pool.integer(BigInt(t));
    // A candidate is only a suspect. The whole summand is evaluated at that integer, and the sum
    // is refused only if a zero division or a Γ at a pole survives simplification.
    const ExprId at = simplified(pool, subs(s, SubsMap{{k, tv}}, pool));
    if (has_zero_division(pool, at)) return true;
    PoleSources src;
    collect_poles(pool, at, false, src);
    for (ExprId a : src.gamma_arguments) {
      const auto* i = std::get_if<node::Integer>(&pool.node(simplified(pool, a)));
      if (i && sgn(i->value.inner) <= 0) return true;
    }
    return false;
  };
  auto pole_error = [](const mpz_class& t) {
    return bound_error("the summand is undefined at k = " + t.get_str() +
                       ", which lies inside the summation range: that term of the sum is a division by zero, so the "
                       "sum has no value and the telescoped difference G(hi+1) - G(lo) is not it");
  };
  if (l && h) {
    // With hi < lo the range holds no integer, so there is no term to test. For hi = lo − 1 the
    // two ends coincide and the difference is G(lo) − G(lo).
    if (*h >= *l) {
      std::vector<mpz_class> candidates;
      if (poles) {
        for (const mpz_class& r : *poles)
          if (r >= *l && r <= *h) candidates.push_back(r);
      } else if (__int128(*h) - *l < kExhaustiveRange) {
        for (int64_t t = *l; t <= *h; ++t) candidates.push_back(mpz_class(static_cast<long>(t)));
      } else {
        return std::unexpected(bound_error("the summand's poles could not be located, and the range is too long to "
                                           "check term by term: whether every term is defined is undecided"));
      }
      for (const mpz_class& t : candidates) {
        budget_poll();
        if (undefined_at(t)) return std::unexpected(pole_error(t));
      }
    }
  } else {
    // Symbolic bounds: a pole is excluded only when every integer pole lies
    // below a literal lower bound; anything else is undecided, not skipped.
    if (!poles || (!poles->empty() && (!l || poles->back() >= *l)))
      return std::unexpected(bound_error("with symbolic bounds it cannot be decided that no term of the range is a "
                                         "division by zero (the summand has poles at integers the range may reach)"));
  }
  const ExprId minus_one = pool.integer_i32(-1);
  const ExprId neg_lower = pool.mul({lower, minus_one});
  const ExprId value = simplified(pool, pool.add({upper, neg_lower}));
  // G is also evaluated at hi + 1, a point outside the range that the term checks do not cover, so
  // the finished value is searched for a zero division as well.
  if (has_zero_division(pool, value))
    return std::unexpected(bound_error("the antidifference has a pole inside the summation range (telescoping gave " +
                                       message_text(pool, value) +
                                       ", which contains a division by zero) — a term of the sum is undefined for some "
                                       "integer between the bounds, so the telescoped difference G(hi+1) - G(lo) is "
                                       "not the sum"));
  return step("gosper_definite_telescope", value);
}

}  // namespace quorvane
