// Expressions to integer (or rational) degree maps, and from there to UniPoly.
#include <algorithm>
#include <limits>

#include <absl/container/flat_hash_map.h>

#include "budget/budget.hpp"
#include "poly/depth_guard.hpp"
#include "poly/repeated_factors.hpp"
#include "poly/size_estimate.hpp"
#include "poly/size_limits.hpp"
#include "poly/unipoly.hpp"

namespace quorvane {

namespace {

// The largest degree a map key can hold, kept in 64 bits so that sums and products of degrees are
// compared before they are narrowed.
constexpr uint64_t kMaxU32 = std::numeric_limits<uint32_t>::max();

template <class C>
using Map = std::map<uint32_t, C>;

// Adds c·x^d and erases a term that cancels, so x plus -x leaves an empty map, the zero
// polynomial. A new term is inserted unchecked, so c must not be zero.
template <class C>
void add_into(Map<C>& acc, uint32_t d, const C& c) {
  auto [it, inserted] = acc.try_emplace(d, c);
  if (!inserted) {
    it->second += c;
    if (it->second == 0) acc.erase(it);
  }
}

// The sign is ignored: 7 and -7 both take 3 bits.
uint64_t bits_of(const mpz_class& c) { return mpz_sizeinbase(c.get_mpz_t(), 2); }
// Numerator and denominator both count, so 3/4 has 2 + 3 = 5 bits.
uint64_t bits_of(const mpq_class& c) {
  return mpz_sizeinbase(c.get_num_mpz_t(), 2) + mpz_sizeinbase(c.get_den_mpz_t(), 2);
}

template <class C>
uint64_t max_bits(const Map<C>& m) {
  uint64_t top = 0;
  for (const auto& [d, c] : m) top = std::max(top, bits_of(c));
  return top;
}

// Multiplies each term by each term, after the work has been bounded from term counts and the
// largest coefficients. Two maps of 4096 terms with word-sized coefficients cost 2^24·17/16 and
// pass; two of 8192 terms cost four times that and are refused.
template <class C>
std::expected<Map<C>, ConversionErrorKind> mul_maps(const Map<C>& a, const Map<C>& b) {
  Map<C> out;
  if (a.empty() || b.empty()) return out;
  if (!product_size_ok(a.size(), max_bits(a), b.size(), max_bits(b)))
    return std::unexpected(ConversionErrorKind{ConversionErrorKind::ResultTooLarge, {}});
  for (const auto& [d1, c1] : a) {
    budget_poll();
    for (const auto& [d2, c2] : b) {
      C t = c1 * c2;
      // A zero product can arise only from a zero coefficient in an input map; add_into would
      // store it as a term.
      if (t == 0) continue;
      // Added in 64 bits, since a 32-bit sum would wrap to a small degree and pass the check
      // below.
      const uint64_t d = uint64_t(d1) + d2;
      if (d > kMaxU32) return std::unexpected(ConversionErrorKind{ConversionErrorKind::ExponentTooLarge, {}});
      add_into(out, uint32_t(d), t);
    }
  }
  return out;
}


// Raises by repeated squaring: for e = 5 it forms m^2, squares it to m^4 and multiplies by m once
// more. Each level halves e, so the recursion is at most 32 deep. The zeroth power is 1 for the
// empty map too, so 0^0 counts as 1.
template <class C>
std::expected<Map<C>, ConversionErrorKind> pow_map(const Map<C>& m, uint32_t e) {
  if (e == 0) return Map<C>{{0, C(1)}};
  uint64_t top = 0;
  for (const auto& [d, c] : m) top = std::max(top, bits_of(c));
  // The largest key times e bounds the degree of the result, so a dense result has at most that
  // many terms plus one, however many products power_size_ok would otherwise expect.
  const double dense = m.empty() ? 1.0 : double(m.rbegin()->first) * e + 1;
  if (!power_size_ok(top, m.size(), e, dense))
    return std::unexpected(ConversionErrorKind{ConversionErrorKind::ResultTooLarge, {}});
  if (e == 1) return m;
  // A monomial ±x^d (a power of the variable, the usual base) is raised at
  // once: squaring it would meet no size limit, only the exponent's.
  if (m.size() == 1 && (m.begin()->second == 1 || m.begin()->second == -1)) {
    const uint64_t d = uint64_t(m.begin()->first) * e;
    if (d > kMaxU32) return std::unexpected(ConversionErrorKind{ConversionErrorKind::ExponentTooLarge, {}});
    const C sign = m.begin()->second;
    // A sign survives odd powers only: (-x^2)^3 is -x^6.
    return Map<C>{{uint32_t(d), e % 2 == 0 ? C(1) : sign}};
  }
  auto h = pow_map(m, e / 2);
  if (!h) return h;
  auto sq = mul_maps(*h, *h);
  if (!sq || e % 2 == 0) return sq;
  return mul_maps(*sq, m);
}

// Supplies the name shown in the error for node kinds that carry none. The default stands for
// every other kind that reaches it, so a new node kind needs its own case or it is reported as
// RootSum.
std::string fixed_name(NodeKind k) {
  switch (k) {
    case NodeKind::Piecewise: return "Piecewise";
    case NodeKind::Predicate: return "Predicate";
    case NodeKind::Forall:
    case NodeKind::Exists: return "quantifier";
    case NodeKind::BigO: return "BigO";
    default: return "RootSum";
  }
}

// Rationals=false: integer coefficients only (a Rational node must have denominator 1).
// Term maps of the composite nodes met so far: a shared subexpression is
// converted once, however many paths lead to it.
template <class C>
using Memo = absl::flat_hash_map<ExprId, Map<C>>;

template <class C, bool Rationals>
std::expected<Map<C>, ConversionErrorKind> terms_of_node(ExprId e, ExprId var, const ExprPool& pool, Memo<C>& memo);

template <class C, bool Rationals>
std::expected<Map<C>, ConversionErrorKind> terms(ExprId e, ExprId var, const ExprPool& pool, Memo<C>& memo) {
  // Relies on the order of NodeKind: the leaf kinds come up to Float, the composite ones after it.
  // Leaves are cheaper to convert than to look up, so they bypass the memo.
  if (pool.kind(e) <= NodeKind::Float) return terms_of_node<C, Rationals>(e, var, pool, memo);
  if (auto it = memo.find(e); it != memo.end()) return it->second;
  budget_poll();
  auto r = terms_of_node<C, Rationals>(e, var, pool, memo);
  // Stored only after the recursion has returned, and only on success, since an error ends the
  // whole conversion. The entries hold for one variable and one pool, so each conversion needs a
  // fresh memo.
  if (r) memo.emplace(e, *r);
  return r;
}

template <class C, bool Rationals>
std::expected<Map<C>, ConversionErrorKind> terms_of_node(ExprId e, ExprId var, const ExprPool& pool, Memo<C>& memo) {
  using Err = ConversionErrorKind;
  const ExprData& n = pool.node(e);
  switch (kind_of(n)) {
    case NodeKind::Symbol:
      if (e == var) return Map<C>{{1, C(1)}};
      return std::unexpected(Err{Err::UnexpectedSymbol, std::get<node::Symbol>(n).name});
    case NodeKind::Integer: {
      const mpz_class& v = std::get<node::Integer>(n).value.inner;
      // Zero is the empty map; a stored zero coefficient would break the rule that maps hold none.
      if (v == 0) return Map<C>{};
      return Map<C>{{0, C(v)}};
    }
    case NodeKind::Rational: {
      const mpq_class& v = std::get<node::Rational>(n).value.inner;
      if constexpr (Rationals) {
        if (v == 0) return Map<C>{};
        return Map<C>{{0, C(v)}};
      } else {
        if (v.get_den() != 1) return std::unexpected(Err{Err::NonIntegerCoefficient, {}});
        if (v == 0) return Map<C>{};
        return Map<C>{{0, C(v.get_num())}};
      }
    }
    case NodeKind::Float: return std::unexpected(Err{Err::NonIntegerCoefficient, {}});
    case NodeKind::Add: {
      Map<C> acc;
      for (ExprId c : std::get<node::Add>(n).children) {
        auto m = terms<C, Rationals>(c, var, pool, memo);
        if (!m) return m;
        for (const auto& [d, v] : *m) add_into(acc, d, v);
      }
      return acc;
    }
    case NodeKind::Mul: {
      // Starts at 1, the value of an empty product. A zero factor empties the map without ending
      // the loop, so an unsupported factor beside it is still refused.
      Map<C> acc{{0, C(1)}};
      for (const auto& [c, times] : repeated_factors(std::get<node::Mul>(n).children)) {
        auto m = terms<C, Rationals>(c, var, pool, memo);
        if (!m) return m;
        if (times > kMaxU32) return std::unexpected(Err{Err::ExponentTooLarge, {}});
        // A factor that occurs several times is converted once and raised, so x·x·x becomes x to
        // the third power.
        if (times > 1) m = pow_map(*m, uint32_t(times));
        if (!m) return m;
        auto p = mul_maps(acc, *m);
        if (!p) return p;
        acc = std::move(*p);
      }
      return acc;
    }
    case NodeKind::Pow: {
      const auto& pw = std::get<node::Pow>(n);
      const ExprData& en = pool.node(pw.exp);
      // The exponent must be an Integer node itself; one that merely evaluates to an integer is
      // refused.
      if (kind_of(en) != NodeKind::Integer) return std::unexpected(Err{Err::NonConstantExponent, {}});
      const mpz_class& k = std::get<node::Integer>(en).value.inner;
      if (k < 0) return std::unexpected(Err{Err::NegativeExponent, {}});
      if (k > kMaxU32) return std::unexpected(Err{Err::ExponentTooLarge, {}});
      auto b = terms<C, Rationals>(pw.base, var, pool, memo);
      if (!b) return b;
      // The range checks above make this narrowing lossless.
      return pow_map(*b, uint32_t(k.get_ui()));
    }
    case NodeKind::Func: return std::unexpected(Err{Err::FunctionInPolynomial, std::get<node::Func>(n).name});
    default: return std::unexpected(Err{Err::FunctionInPolynomial, fixed_name(kind_of(n))});
  }
}

std::expected<UniPoly, ConversionErrorKind> dense(const DegreeMapZ& m, ExprId var) {
  // A degree this large cannot be held densely; FLINT would abort on the allocation.
  if (!m.empty() && m.rbegin()->first >= kMaxDenseLength)
    return std::unexpected(ConversionErrorKind{ConversionErrorKind::ResultTooLarge, {}});
  return UniPoly(FmpzPoly::from_degree_map(m), var);
}

}  // namespace

std::expected<DegreeMapZ, ConversionErrorKind> univariate_terms_z(ExprId expr, ExprId var, const ExprPool& pool) {
  // Both checks must precede terms, which recurses through the expression and multiplies its
  // products out.
  require_walkable(pool, expr);
  if (auto why = expansion_refusal(pool, expr, {var}, false)) return std::unexpected(*why);
  Memo<mpz_class> memo;
  return terms<mpz_class, false>(expr, var, pool, memo);
}

std::expected<DegreeMapQ, ConversionErrorKind> univariate_terms_q(ExprId expr, ExprId var, const ExprPool& pool) {
  require_walkable(pool, expr);
  if (auto why = expansion_refusal(pool, expr, {var}, false)) return std::unexpected(*why);
  Memo<mpq_class> memo;
  return terms<mpq_class, true>(expr, var, pool, memo);
}

std::expected<DegreeMapZ, ConversionErrorKind> univariate_terms_mul_z(const DegreeMapZ& a, const DegreeMapZ& b) {
  return mul_maps(a, b);
}
std::expected<DegreeMapQ, ConversionErrorKind> univariate_terms_mul_q(const DegreeMapQ& a, const DegreeMapQ& b) {
  return mul_maps(a, b);
}
std::expected<DegreeMapZ, ConversionErrorKind> univariate_terms_pow_z(const DegreeMapZ& m, uint32_t e) {
  return pow_map(m, e);
}
std::expected<DegreeMapQ, ConversionErrorKind> univariate_terms_pow_q(const DegreeMapQ& m, uint32_t e) {
  return pow_map(m, e);
}

std::expected<UniPoly, ConversionErrorKind> UniPoly::from_symbolic(ExprId expr, ExprId var, const ExprPool& pool) {
  auto m = univariate_terms_z(expr, var, pool);
  if (!m) return std::unexpected(m.error());
  return dense(*m, var);
}

// Tries integers first and repeats the conversion over the rationals only when a coefficient was
// not an integer; other errors are returned at once. The polynomial returned is the expression
// times l, and l itself is not reported: x/2 + 1/3 has l = 6 and gives 3x + 2. Where fractions
// cancel on the way, as in x/2 + x/2, l stays 1.
std::expected<UniPoly, ConversionErrorKind> UniPoly::from_symbolic_cleared(ExprId expr, ExprId var,
                                                                           const ExprPool& pool) {
  auto m = univariate_terms_z(expr, var, pool);
  if (m) return dense(*m, var);
  if (m.error().variant != ConversionErrorKind::NonIntegerCoefficient) return std::unexpected(m.error());
  auto q = univariate_terms_q(expr, var, pool);
  if (!q) return std::unexpected(q.error());
  mpz_class l = 1;
  for (const auto& [d, c] : *q) mpz_lcm(l.get_mpz_t(), l.get_mpz_t(), c.get_den_mpz_t());
  DegreeMapZ z;
  // l is a multiple of each denominator, so the division is exact: for 1/3 with l = 6 it gives 2·1
  // = 2.
  for (const auto& [d, c] : *q) z.emplace(d, mpz_class(l / c.get_den()) * c.get_num());
  return dense(z, var);
}

}  // namespace quorvane
