/*
 * Evaluates the product of a term over k = lo..hi as an exact number or a gamma closed form.
 * product_definite screens the index and bounds, reads the term as a fraction in k or, when other
 * symbols block that, as linear factors with symbolic offsets, and settles literal empty ranges
 * and zero terms early. Short integer ranges are multiplied out; the rest are factored over the
 * integers and handed to definite_factor_product once for the numerator and once for the
 * denominator. That function does not test for poles, so the integer roots of both factorisations
 * must be compared with the range before it is called.
 */
#include "sum/product_definite.hpp"

#include "budget/budget.hpp"
#include "kernel/structural.hpp"
#include "sum/product_symbolic.hpp"
#include "sum/product_term.hpp"
#include "sum/range_bound.hpp"
#include "poly/size_estimate.hpp"

namespace quorvane {

namespace {

// Limit of 4194304 bits on the running product. Passing it is not an error: direct_product returns
// no value and the caller goes on to the gamma form.
constexpr uint64_t kMaxDirectProductBits = uint64_t(1) << 22;

// A symbol, a fraction and an integer too large for 64 bits all give none, so callers handle them
// alike.
std::optional<int64_t> integer_literal(const ExprPool& pool, ExprId e) {
  const auto* i = std::get_if<node::Integer>(&pool.node(e));
  if (!i || !i->value.fits_i64()) return std::nullopt;
  return i->value.to_i64();
}

DerivedExpr with_step(ExprId t, ExprId value, std::string_view rule) {
  DerivedExpr out{{}, value};
  push_step(out.steps, RewriteStep{rule, t, value, {}});
  return out;
}

std::unexpected<ProductErrorKind> pole_at(const mpz_class& k) {
  return std::unexpected(ProductErrorKind{
      ProductErrorKind::BoundSubstitution,
      "the term has a pole at k = " + k.get_str() + ", inside the product range, so the product has no value"});
}

std::unexpected<ProductErrorKind> pole_or_zero_reached(const mpz_class& root, int64_t lo) {
  return std::unexpected(ProductErrorKind{ProductErrorKind::BoundSubstitution,
                                          "the factor vanishes at k = " + root.get_str() + ", which the range from k = " +
                                              std::to_string(lo) + " may reach, and no gamma quotient covers it"});
}

// Numerator and denominator lengths added, so 3/4 counts 2 + 3 = 5 bits.
uint64_t bits(const mpq_class& q) {
  return mpz_sizeinbase(q.get_num_mpz_t(), 2) + mpz_sizeinbase(q.get_den_mpz_t(), 2);
}

// The exact product over a short integer range; none when it outgrows the cap.
std::expected<std::optional<mpq_class>, ProductErrorKind> direct_product(const QFrac& r, IntegerRange range) {
  mpq_class acc = 1;
  // A zero is remembered instead of returned, because a pole later in the range must still win.
  // For (k − 1)/(k − 3) over 1..4 the numerator vanishes at k = 1, yet the loop goes on and
  // reports the pole at k = 3.
  bool zero = false;
  // Counted from lo, so a range ending at the largest 64-bit integer ends too.
  const mpz_class count = mpz_class(range.hi) - range.lo + 1;
  for (mpz_class i = 0; i < count; ++i) {
    budget_poll();
    const mpq_class x(mpz_class(range.lo) + i);
    // The denominator comes first, so a pole is noticed even after a zero has been found.
    const mpq_class d = qpoly_eval(r.den, x);
    if (d == 0) return pole_at(x.get_num());
    if (zero) continue;
    const mpq_class n = qpoly_eval(r.num, x);
    if (n == 0) {
      zero = true;
      continue;
    }
    acc *= n / d;
    // Giving up here leaves later values of k unvisited; the caller then looks for poles through
    // the factored denominator.
    if (bits(acc) > kMaxDirectProductBits) return std::optional<mpq_class>();
  }
  return std::optional<mpq_class>(zero ? mpq_class(0) : acc);
}

// The integer root −b/a of a linear factor, when it is an integer.
std::optional<mpz_class> integer_root(const UniPoly& f) {
  // With c = {b, a}, 2k − 6 has c[0] = −6 divisible by 2 and gives 3, while 2k − 3 gives none. A
  // factor of another degree also gives none.
  if (f.degree() != 1) return std::nullopt;
  const std::vector<mpz_class> c = f.coefficients();
  if (c[1] == 0 || !mpz_divisible_p(c[0].get_mpz_t(), c[1].get_mpz_t())) return std::nullopt;
  return mpz_class(-c[0] / c[1]);
}

// Both ends of the range count as inside. The root stored in `at` is the first in factor order,
// not necessarily the smallest, and `at` stays untouched when the result is false.
bool root_in(const UniPolyFactorization& F, IntegerRange range, mpz_class& at) {
  for (const auto& [f, m] : F.factors)
    if (auto z = integer_root(f); z && *z >= range.lo && *z <= range.hi) {
      at = *z;
      return true;
    }
  return false;
}

ExprId gamma_of(ExprPool& pool, ExprId bound, const mpq_class& shift) {
  const ExprId s = rational_node(pool, shift);
  const ExprId arg = simplified(pool, pool.add({bound, s}));
  return pool.func("gamma", {arg});
}

// Bounds no finite product runs between: an infinite one, or two numbers that
// differ by a non-integer.
std::optional<ProductErrorKind> bounds_refusal(ExprPool& pool, ExprId lo, ExprId hi) {
  if (read_range_bound(pool, lo) != RangeBound::Finite || read_range_bound(pool, hi) != RangeBound::Finite)
    return ProductErrorKind{ProductErrorKind::BoundSubstitution, "an infinite bound has no finite product"};
  // Tested just when both bounds are rational: 1/2 to 7/2 differ by 3 and pass, 1/2 to 3 differ by
  // 5/2 and are refused. A symbolic bound passes.
  auto l = expr_as_rational(lo, pool), h = expr_as_rational(hi, pool);
  if (l && h && mpq_class(*h - *l).get_den() != 1)
    return ProductErrorKind{ProductErrorKind::BoundSubstitution,
                            "the bounds " + l->get_str() + " and " + h->get_str() + " differ by a non-integer"};
  return std::nullopt;
}

}  // namespace

// Each linear factor a·k + b of multiplicity m contributes a^(count·m) and a gamma quotient to the
// power m. For 2k + 1 over 1..3, s = 1/2 and the result is 2^3·Γ(9/2)/Γ(3/2) = 8·(3/2)(5/2)(7/2) =
// 105 = 3·5·7. With integer bounds the caller must have ruled out a root inside the range.
std::expected<ExprId, ProductErrorKind> definite_factor_product(ExprPool& pool, const UniPolyFactorization& F,
                                                                ExprId lo, ExprId hi, ExprId count,
                                                                std::optional<IntegerRange> range) {
  std::vector<ExprId> out;
  // The unit multiplies the term at every k, so it enters the product count times.
  collect_constant_power(pool, F.unit, 1, count, out);
  for (const auto& [f, m] : F.factors) {
    budget_poll();
    const std::vector<mpz_class> c = f.coefficients();
    if (f.degree() < 1) {
      collect_constant_power(pool, c.empty() ? mpz_class(1) : c[0], m, count, out);
      continue;
    }
    if (f.degree() >= 2) return std::unexpected(ProductErrorKind{ProductErrorKind::NonLinearFactor, {}});
    const mpz_class& a = c[1];
    if (a == 0) return std::unexpected(unsupported_product("degenerate linear"));
    mpq_class s(c[0], a);
    // GMP does not reduce a fraction built from two integers, and the test for an integer s below
    // reads the denominator, which must be 1 for a value such as 4/2.
    s.canonicalize();
    const ExprId mm = pool.integer_i64(int64_t(m));
    const ExprId e = simplified(pool, pool.mul({count, mm}));
    out.push_back(power_node(pool, pool.integer(BigInt(a)), e));
    // a·k + b = a·(k + s). Γ(hi + 1 + s)/Γ(lo + s) is the product of k + s only
    // when lo + s is not a pole of Γ; a factor negative on the whole integer
    // range is (−1)^count·Γ(1 − s − lo)/Γ(−s − hi) instead.
    ExprId W;
    // For k − 10 over 2..4, s = −10 and s + hi = −6, so the reflected form applies:
    // (−1)^3·Γ(9)/Γ(6) = −40320/120 = −336 = (−8)(−7)(−6). An integer s with no root in the range
    // leaves k + s either negative throughout or at least 1 throughout, and a fractional s keeps
    // the gamma arguments off the integers.
    const bool negative = range && s.get_den() == 1 && s + range->hi < 0;
    if (negative) {
      // The bounds are negated as pool expressions, not as int64_t, because the smallest 64-bit
      // integer has no 64-bit negative.
      const ExprId lo_num = pool.integer_i64(range->lo), hi_num = pool.integer_i64(range->hi);
      const ExprId g1 = gamma_of(pool, pool.mul({lo_num, pool.integer_i32(-1)}), 1 - s);
      const ExprId g2 = gamma_of(pool, pool.mul({hi_num, pool.integer_i32(-1)}), -s);
      const ExprId sign = power_node(pool, pool.integer_i32(-1), count);
      W = simplified(pool, pool.mul({sign, g1, power_node(pool, g2, pool.integer_i32(-1))}));
    } else {
      const ExprId g1 = gamma_of(pool, hi, s + 1), g2 = gamma_of(pool, lo, s);
      W = simplified(pool, pool.mul({g1, power_node(pool, g2, pool.integer_i32(-1))}));
    }
    out.push_back(power_node(pool, W, mm));
  }
  return simplified_product(pool, std::move(out));
}

// The order of the steps matters: an empty range is settled before zeros and poles are considered,
// and poles are tested before zeros.
std::expected<DerivedExpr, ProductErrorKind> product_definite(ExprPool& pool, ExprId t, ExprId k, ExprId lo,
                                                              ExprId hi) {
  if (!std::holds_alternative<node::Symbol>(pool.node(k)))
    return std::unexpected(unsupported_product("the product index must be a symbol"));
  if (auto why = bounds_refusal(pool, lo, hi)) return std::unexpected(*why);
  // The term is expanded as a rational function of k.
  require_expandable(pool, t, {k}, kMaxSearchExpansionBits);
  auto r = product_term_to_fraction(pool, t, k);
  std::optional<SymbolicProductTerm> sym;
  if (!r) {
    // A refusal over another symbol leads to the symbolic reading; other refusals go straight
    // back. If that reading fails too, the first refusal is the one reported.
    if (!is_free_symbol_refusal(r.error())) return std::unexpected(r.error());
    sym = symbolic_linear_factors(pool, simplified(pool, t), k);
    if (!sym) return std::unexpected(r.error());
  }
  std::optional<IntegerRange> range;
  if (auto l = integer_literal(pool, lo), h = integer_literal(pool, hi); l && h) range = IntegerRange{*l, *h};
  // The term plays no part in an empty product, so 1/k over 0..−1 gives 1 although k = 0 is a
  // pole. The term has still been read by now, so an unsupported shape is refused even here.
  if (range && range->hi < range->lo)
    return with_step(t, simplified(pool, pool.integer_i32(1)), "product_definite_empty");
  if (sym) {
    // Linear factors with symbolic offsets: Γ(hi + 1 + s)/Γ(lo + s) for each,
    // unless a factor with a rational offset has an integer root the range may reach.
    if (auto l = integer_literal(pool, lo))
      for (const SymbolicLinearFactor& f : sym->factors) {
        // An offset that is not a rational number cannot be compared with lo, so such a factor is
        // passed over.
        auto beta = expr_as_rational(f.beta, pool);
        if (!beta) continue;
        // For 2k − 6 this gives 3, which is refused when lo is 1. The multiplicity is not
        // consulted, so zeros and poles are treated alike.
        const mpq_class root = -*beta / f.alpha;
        if (root.get_den() == 1 && root >= *l) return pole_or_zero_reached(root.get_num(), *l);
      }
    const ExprId one = pool.integer_i32(1), minus_one = pool.integer_i32(-1);
    const ExprId neg_lo = pool.mul({lo, minus_one});
    const ExprId count = simplified(pool, pool.add({hi, neg_lo, one}));
    return with_step(t, symbolic_factor_product(pool, *sym, k, lo, hi, count), "product_definite");
  }
  if (r->is_zero()) return with_step(t, simplified(pool, pool.integer_i32(0)), "product_definite_zero");
  // The difference is taken in mpz_class because hi − lo can overflow 64 bits. It is one less than
  // the number of terms, so 1..4096 is multiplied out and 1..4097 is not.
  if (range && mpz_class(range->hi) - range->lo < kMaxDirectProductTerms) {
    auto v = direct_product(*r, *range);
    if (!v) return std::unexpected(v.error());
    if (*v) return with_step(t, pool.from_rational(**v), "product_definite");
  }
  const ClearedPoly n = clear_denominators(r->num, k), d = clear_denominators(r->den, k);
  auto Fn = factor_cleared(n.P);
  if (!Fn) return std::unexpected(Fn.error());
  auto Fd = factor_cleared(d.P);
  if (!Fd) return std::unexpected(Fd.error());
  if (range) {
    mpz_class at;
    // The pole test precedes the zero test, as in direct_product: a product with an undefined term
    // has no value even if another term is 0.
    if (root_in(*Fd, *range, at)) return pole_at(at);
    if (root_in(*Fn, *range, at)) return with_step(t, pool.integer_i32(0), "product_definite");
  }
  if (auto l = integer_literal(pool, lo); l && !range) {
    // From an integer lower bound the range reaches a factor's integer root
    // exactly when the symbolic upper bound is large enough: the product is 0
    // (or undefined) beyond it and a gamma quotient through Γ's pole before it.
    for (const UniPolyFactorization* F : {&*Fn, &*Fd})
      for (const auto& [f, m] : F->factors)
        if (auto z = integer_root(f); z && *z >= *l) return pole_or_zero_reached(*z, *l);
  }
  const ExprId one = pool.integer_i32(1), minus_one = pool.integer_i32(-1);
  const ExprId neg_lo = pool.mul({lo, minus_one});
  const ExprId count = simplified(pool, pool.add({hi, neg_lo, one}));
  auto A = definite_factor_product(pool, *Fn, lo, hi, count, range);
  if (!A) return std::unexpected(A.error());
  auto B = definite_factor_product(pool, *Fd, lo, hi, count, range);
  if (!B) return std::unexpected(B.error());
  // The term equals (Pn/Ln)/(Pd/Ld) = (Pn/Pd)·(Ld/Ln), and this constant recurs in every term,
  // hence the power count. For (k/2 + 1/3)/(k + 1/4) the cleared parts are 3k + 2 with L = 6 and
  // 4k + 1 with L = 4, so q = 4/6 = 2/3.
  mpq_class q(d.L, n.L);
  q.canonicalize();
  std::vector<ExprId> factors;
  if (q != 1) factors.push_back(power_node(pool, rational_node(pool, q), count));
  factors.push_back(*A);
  factors.push_back(power_node(pool, *B, minus_one));
  const ExprId value = strip_unit_factors(pool, simplified(pool, pool.mul(std::move(factors))));
  return with_step(t, value, "product_definite");
}

// Descends through nested products but not into sums or the base of a power. A power of the
// integer 1 becomes 1 whatever its exponent, symbolic ones included.
ExprId strip_unit_factors(ExprPool& pool, ExprId e) {
  const ExprData& n = pool.node(e);
  if (const auto* p = std::get_if<node::Pow>(&n)) {
    const auto* b = std::get_if<node::Integer>(&pool.node(p->base));
    if (b && b->value.inner == 1) return pool.integer_i32(1);
    return e;
  }
  if (const auto* m = std::get_if<node::Mul>(&n)) {
    std::vector<ExprId> kept;
    const ExprId one = pool.integer_i32(1);
    // Node ids are compared here, so dropping a factor relies on equal integers sharing one id in
    // the pool.
    for (ExprId f : m->children)
      if (ExprId g = strip_unit_factors(pool, f); g != one) kept.push_back(g);
    // Nothing left means 1, and a single survivor is returned bare instead of inside a one-child
    // product.
    if (kept.empty()) return one;
    if (kept.size() == 1) return kept.front();
    return pool.mul(std::move(kept));
  }
  return e;
}

}  // namespace quorvane
