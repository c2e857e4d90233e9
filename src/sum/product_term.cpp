/*
 * Turns a term into a reduced fraction in k and builds its indefinite product from gamma
 * functions. product_term_to_fraction recurses over the simplified expression; the numerator and
 * denominator are then cleared of fractions, factored over the integers and rebuilt factor by
 * factor, and the scale lost in clearing is restored as a power of k. The definite product shares
 * these steps up to the factorisation. A term with other symbols is refused with a recognisable
 * message, which sends both kinds of product to the symbolic linear factors instead.
 */
#include "sum/product_term.hpp"

#include <algorithm>
#include <limits>

#include "budget/budget.hpp"
#include "simplify/entry_points.hpp"
#include "sum/product_symbolic.hpp"
#include "sum/term_ratio.hpp"
#include "poly/size_estimate.hpp"

namespace quorvane {

namespace {

std::unexpected<ProductErrorKind> refuse(std::string m) { return std::unexpected(unsupported_product(std::move(m))); }

std::expected<QFrac, ProductErrorKind> fraction_power(const QFrac& q, uint64_t e) {
  // Exponent 0 gives 1 whatever the base, a zero base included.
  if (e == 0) return QFrac::one();
  // Powers of degree past this would be factored and multiplied out at great
  // cost; they are refused before the power is formed.
  constexpr uint64_t kMaxTermDegree = uint64_t(1) << 12;
  // The 0 in the list keeps the maximum from being negative before the cast to unsigned.
  const uint64_t deg = uint64_t(std::max<int64_t>({qpoly_degree(q.num), qpoly_degree(q.den), 0}));
  constexpr uint64_t kMaxCoefficientBits = uint64_t(1) << 22;
  // Starting from 1 keeps the division by `bits` below well defined.
  uint64_t bits = 1;
  for (const QPoly* p : {&q.num, &q.den})
    for (const mpq_class& c : *p)
      bits = std::max<uint64_t>(bits, mpz_sizeinbase(c.get_num_mpz_t(), 2) + mpz_sizeinbase(c.get_den_mpz_t(), 2));
  // Dividing the limits avoids overflow in deg·e: at degree 3 exponents up to 4096/3 = 1365 pass.
  // A constant has degree 0 and skips that test. Since `bits` is at least 1, e is at most 2^22
  // afterwards, so the narrowing to uint32_t loses nothing.
  if ((deg > 0 && e > kMaxTermDegree / deg) || e > kMaxCoefficientBits / bits || !qfrac_power_fits(q, e))
    return refuse("exponent out of range");
  return qfrac_pow(q, uint32_t(e));
}

std::expected<QFrac, ProductErrorKind> fraction_of_power(ExprPool& pool, const node::Pow& p, ExprId k) {
  const auto* ei = std::get_if<node::Integer>(&pool.node(p.exp));
  if (!ei) return refuse("non-constant exponent");
  const mpz_class& e = ei->value.inner;
  // The range is tested on the big integer, before get_si could cut it down.
  if (e < std::numeric_limits<int32_t>::min() || e > std::numeric_limits<int32_t>::max())
    return refuse("exponent out of range");
  // A refusal from the base is passed on unchanged, so a free-symbol message inside a power still
  // reaches is_free_symbol_refusal.
  auto q = product_term_to_fraction(pool, p.base, k);
  if (!q) return q;
  const int64_t v = e.get_si();
  if (v >= 0) return fraction_power(*q, uint64_t(v));
  // A negative exponent inverts first and then raises to the positive power; a zero base has no
  // inverse and is refused.
  auto inv = qfrac_inv(*q);
  if (!inv) return refuse("invert zero");
  // −2^31 passes the range test above but is refused here, so the negated exponent is at most 2^31
  // − 1.
  if (v == std::numeric_limits<int32_t>::min()) return refuse("exp");
  return fraction_power(*inv, uint64_t(-v));
}

}  // namespace

// c^(count·m) for a constant factor c of multiplicity m; (−1)^count when m is odd.
void collect_constant_power(ExprPool& pool, const mpz_class& v, uint32_t m, ExprId count, std::vector<ExprId>& out) {
  if (v == 1) return;
  // Over an integer count the sign depends on the parity of m alone: m = 3 gives (−1)^count and m
  // = 2 gives 1, so nothing is added.
  if (v == -1) {
    if (m % 2 == 1) out.push_back(power_node(pool, pool.integer_i32(-1), count));
    return;
  }
  const ExprId mm = pool.integer_i64(int64_t(m));
  const ExprId e = simplified(pool, pool.mul({count, mm}));
  out.push_back(power_node(pool, pool.integer(BigInt(v)), e));
}

// The refusal is recognised by its wording. The first phrase is written by
// product_term_to_fraction; the second is searched for anywhere, because the sum case puts its own
// prefix before the message it received. Rewording either one would cut off the symbolic route
// without an error.
bool is_free_symbol_refusal(const ProductErrorKind& e) {
  return e.variant == ProductErrorKind::UnsupportedShape &&
         (e.message.starts_with("free symbol `") || e.message.find("unexpected free symbol") != std::string::npos);
}

ExprId rational_node(ExprPool& pool, const mpq_class& q) { return pool.from_rational(q); }

ExprId power_node(ExprPool& pool, ExprId base, ExprId exp) { return pool.pow(base, exp); }

// Keeps the simplified value alone; the result's other content is not passed on, so callers log
// one step for the whole product.
ExprId simplified(ExprPool& pool, ExprId e) { return simplify(e, pool).value; }

ExprId simplified_product(ExprPool& pool, std::vector<ExprId> factors) {
  if (factors.empty()) return pool.integer_i32(1);
  if (factors.size() == 1) return simplified(pool, factors.front());
  return simplified(pool, pool.mul(std::move(factors)));
}

std::expected<QFrac, ProductErrorKind> product_term_to_fraction(ExprPool& pool, ExprId t, ExprId k) {
  budget_poll();
  const ExprId s = simplified(pool, t);
  // Coefficients are stored by ascending power, so {0, 1} is k itself. This test must precede the
  // symbol case, which refuses whatever symbol is left.
  if (s == k) return QFrac::polynomial({mpq_class(0), mpq_class(1)});
  const ExprData& n = pool.node(s);
  if (const auto* sym = std::get_if<node::Symbol>(&n))
    return refuse("free symbol `" + sym->name + "` — term must be unary rational in k");
  if (const auto* i = std::get_if<node::Integer>(&n)) return QFrac::constant(mpq_class(i->value.inner));
  if (const auto* r = std::get_if<node::Rational>(&n)) return QFrac::constant(r->value.inner);
  if (std::holds_alternative<node::Add>(n)) {
    auto terms = univariate_terms_q(s, k, pool);
    if (!terms) {
      // A sum of rational functions (1 − 1/k²) is one rational function.
      if (auto f = rational_function_of(pool, s, k)) return *f;
      return refuse("polynomial expected in k: " + terms.error().message());
    }
    QPoly p;
    // The last key is the highest degree, so 3k² + 1 needs three entries and becomes {1, 0, 3};
    // degrees missing from the map stay 0.
    if (!terms->empty()) p.resize(terms->rbegin()->first + 1);
    for (const auto& [d, c] : *terms) p[d] = c;
    return QFrac::polynomial(std::move(p));
  }
  if (const auto* m = std::get_if<node::Mul>(&n)) {
    QFrac r = QFrac::one();
    for (ExprId f : m->children) {
      auto q = product_term_to_fraction(pool, f, k);
      if (!q) return q;
      // Each partial product is reduced, so a factor common to numerator and denominator cancels
      // as soon as both have been met.
      r = qfrac_mul(r, *q);
    }
    return r;
  }
  if (const auto* p = std::get_if<node::Pow>(&n)) return fraction_of_power(pool, *p, k);
  return refuse("expression is not a rational function of k with integer poly factors");
}

// For k/2 + 1/3 the lcm is 6 and P = 3k + 2. The zero polynomial keeps L = 1 and an empty P.
ClearedPoly clear_denominators(const QPoly& p, ExprId k) {
  mpz_class L = 1;
  for (const mpq_class& c : p)
    if (c != 0) mpz_lcm(L.get_mpz_t(), L.get_mpz_t(), c.get_den_mpz_t());
  FmpzPoly P;
  // L is a multiple of each denominator, so this integer division is exact.
  for (size_t i = 0; i < p.size(); ++i)
    if (p[i] != 0) P.set_coeff(i, mpz_class(L / p[i].get_den()) * p[i].get_num());
  return {UniPoly(std::move(P), k), L};
}

std::expected<UniPolyFactorization, ProductErrorKind> factor_cleared(const UniPoly& P) {
  auto F = P.factor_z();
  // A factorisation that does not multiply back to P is treated like a missing one, since the
  // closed forms are built from the factors alone.
  if (!F || !F->verify(P)) return std::unexpected(ProductErrorKind{ProductErrorKind::FactorisationFailed, {}});
  return std::move(*F);
}

// A factor a·k + b of multiplicity m gives (a^k·Γ(k + b/a))^m. For 2k + 1 this is 2^k·Γ(k + 1/2),
// and going from k to k + 1 multiplies it by 2(k + 1/2) = 2k + 1, as required.
std::expected<ExprId, ProductErrorKind> indefinite_factor_product(ExprPool& pool, const UniPolyFactorization& F,
                                                                  ExprId k) {
  std::vector<ExprId> out;
  collect_constant_power(pool, F.unit, 1, k, out);
  for (const auto& [f, m] : F.factors) {
    budget_poll();
    const std::vector<mpz_class> c = f.coefficients();
    if (f.degree() < 1) {
      collect_constant_power(pool, c.empty() ? mpz_class(1) : c[0], m, k, out);
      continue;
    }
    // A factor of degree two or more over the integers has no form here, so the whole product is
    // refused.
    if (f.degree() >= 2) return std::unexpected(ProductErrorKind{ProductErrorKind::NonLinearFactor, {}});
    const mpz_class& a = c[1];
    if (a == 0) return refuse("degenerate linear");
    const mpq_class s = mpq_class(c[0], a);
    const ExprId mm = pool.integer_i64(int64_t(m));
    const ExprId e = simplified(pool, pool.mul({k, mm}));
    out.push_back(power_node(pool, pool.integer(BigInt(a)), e));
    const ExprId sn = rational_node(pool, s);
    const ExprId g = simplified(pool, pool.add({k, sn}));
    const ExprId gamma = pool.func("gamma", {g});
    out.push_back(power_node(pool, gamma, mm));
  }
  if (out.empty()) return pool.integer_i32(1);
  if (out.size() == 1) return simplified(pool, out.front());
  return simplified(pool, pool.mul(std::move(out)));
}

std::expected<DerivedExpr, ProductErrorKind> product_indefinite(ExprPool& pool, ExprId t, ExprId k) {
  if (!std::holds_alternative<node::Symbol>(pool.node(k))) return refuse("the product index must be a symbol");
  require_expandable(pool, t, {k}, kMaxSearchExpansionBits);  // the term is expanded as a rational function of k
  auto r = product_term_to_fraction(pool, t, k);
  if (!r) {
    // Linear factors with symbolic offsets, (k + a)/(k + b), still have gamma forms.
    if (!is_free_symbol_refusal(r.error())) return std::unexpected(r.error());
    auto sym = symbolic_linear_factors(pool, simplified(pool, t), k);
    if (!sym) return std::unexpected(r.error());
    // Without a lower bound the count is k itself, so constants and slopes are raised to the power
    // k.
    const ExprId value = symbolic_factor_product(pool, *sym, k, std::nullopt, k, k);
    DerivedExpr out{{}, value};
    push_step(out.steps, RewriteStep{"product_indefinite", t, value, {}});
    return out;
  }
  // Unlike the definite product, which gives 0 for a zero term, the indefinite one refuses it.
  if (r->is_zero()) return refuse("indefinite product of zero unsupported");
  const ClearedPoly n = clear_denominators(r->num, k), d = clear_denominators(r->den, k);
  auto Fn = factor_cleared(n.P);
  if (!Fn) return std::unexpected(Fn.error());
  auto Fd = factor_cleared(d.P);
  if (!Fd) return std::unexpected(Fd.error());
  auto N = indefinite_factor_product(pool, *Fn, k);
  if (!N) return std::unexpected(N.error());
  auto D = indefinite_factor_product(pool, *Fd, k);
  if (!D) return std::unexpected(D.error());
  // Restores the scale removed by clearing denominators. For t = k/2, P = k and L = 2, so q = 1/2
  // and the result is (1/2)^k·Γ(k), whose step from k to k + 1 is k/2.
  mpq_class q(d.L, n.L);
  q.canonicalize();
  std::vector<ExprId> factors;
  if (q != 1) factors.push_back(power_node(pool, rational_node(pool, q), k));
  factors.push_back(*N);
  factors.push_back(power_node(pool, *D, pool.integer_i32(-1)));
  const ExprId value = simplified(pool, pool.mul(std::move(factors)));
  DerivedExpr out{{}, value};
  push_step(out.steps, RewriteStep{"product_indefinite", t, value, {}});
  return out;
}

}  // namespace quorvane
