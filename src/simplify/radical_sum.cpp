/*
 * Decides by exact rational arithmetic whether a sum of radicals vanishes. Each term is reduced to
 * a rational coefficient and a sorted list of radicals, terms with equal lists are added together,
 * and the sum is zero when each group's coefficient is. A term of another shape or past the size
 * limits ends the test with false.
 */
#include "simplify/radical_sum.hpp"

#include <gmpxx.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

namespace quorvane {

namespace {

// One term c·∏ bᵢ^eᵢ of rational powers of positive rational numbers, every
// eᵢ brought into (0, 1) by moving its integer part into c: the radicals as a
// sorted list, so equal products compare equal. Absent for anything else, or
// for integer parts past a small power.
struct RadicalTerm {
  mpq_class coefficient;
  std::vector<std::pair<mpq_class, mpq_class>> radicals;  // (base, exponent), by base
};

std::optional<RadicalTerm> radical_term(const ExprPool& pool, ExprId id) {
  // With the base limit below, this keeps a power moved into the coefficient to roughly 64·256 =
  // 16384 bits.
  constexpr long kMaxWholePower = 64;
  constexpr size_t kMaxBaseBits = 256;
  RadicalTerm t{mpq_class(1), {}};
  std::vector<ExprId> factors{id};
  if (const auto* m = std::get_if<node::Mul>(&pool.node(id))) factors = m->children;
  auto add_power = [&](const mpq_class& base, const mpq_class& e) {
    // Only positive bases are taken: a fractional power of a negative one is not real, and zero
    // has no negative powers.
    if (sgn(base) <= 0 || mpz_sizeinbase(base.get_num_mpz_t(), 2) + mpz_sizeinbase(base.get_den_mpz_t(), 2) > kMaxBaseBits)
      return false;
    // Equal bases add their exponents, so √2·√2 becomes 2^1 and later a plain factor 2. Bases are
    // not factored: √8 and √2 stay different radicals, and √8 − 2·√2 is not shown to be zero.
    auto it = std::find_if(t.radicals.begin(), t.radicals.end(), [&](const auto& r) { return r.first == base; });
    if (it == t.radicals.end()) t.radicals.emplace_back(base, e);
    else it->second += e;
    return true;
  };
  for (ExprId f : factors) {
    const ExprData& d = pool.node(f);
    if (const auto* i = std::get_if<node::Integer>(&d)) {
      t.coefficient *= mpq_class(i->value.inner);
    } else if (const auto* q = std::get_if<node::Rational>(&d)) {
      t.coefficient *= q->value.inner;
    } else if (const auto* p = std::get_if<node::Pow>(&d)) {
      const ExprData& b = pool.node(p->base);
      // The exponent must be a Rational node; an integer power or a symbolic exponent rejects the
      // term.
      const auto* e = std::get_if<node::Rational>(&pool.node(p->exp));
      std::optional<mpq_class> base;
      if (const auto* bi = std::get_if<node::Integer>(&b)) base = mpq_class(bi->value.inner);
      if (const auto* bq = std::get_if<node::Rational>(&b)) base = bq->value.inner;
      if (!e || !base || !add_power(*base, e->value.inner)) return std::nullopt;
    } else if (const auto* fn = std::get_if<node::Func>(&d); fn && pool.head(f) == Head::sqrt && fn->args.size() == 1) {
      const ExprData& b = pool.node(fn->args[0]);
      std::optional<mpq_class> base;
      if (const auto* bi = std::get_if<node::Integer>(&b)) base = mpq_class(bi->value.inner);
      if (const auto* bq = std::get_if<node::Rational>(&b)) base = bq->value.inner;
      if (!base || !add_power(*base, mpq_class(1, 2))) return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
  std::vector<std::pair<mpq_class, mpq_class>> kept;
  for (auto& [base, e] : t.radicals) {
    mpz_class whole;
    // Floor, not truncation, keeps the remainder non-negative: 2·2^(−1/2) has whole part −1, so
    // the coefficient becomes 2·1/2 = 1 and the radical 2^(1/2), the same as in √2.
    mpz_fdiv_q(whole.get_mpz_t(), e.get_num_mpz_t(), e.get_den_mpz_t());
    // The fit test must precede get_si, which would otherwise drop high bits.
    if (!mpz_fits_slong_p(whole.get_mpz_t()) || std::labs(whole.get_si()) > kMaxWholePower) return std::nullopt;
    const long n = whole.get_si();
    mpz_class num, den;
    mpz_pow_ui(num.get_mpz_t(), base.get_num_mpz_t(), static_cast<unsigned long>(std::labs(n)));
    mpz_pow_ui(den.get_mpz_t(), base.get_den_mpz_t(), static_cast<unsigned long>(std::labs(n)));
    // A negative whole part swaps numerator and denominator, which is sound because the base is
    // positive.
    mpq_class power = n >= 0 ? mpq_class(num, den) : mpq_class(den, num);
    power.canonicalize();
    t.coefficient *= power;
    const mpq_class frac = e - mpq_class(whole);
    if (sgn(frac) != 0) kept.emplace_back(base, frac);
  }
  // Bases are distinct after the merging above, so this order is unique and factor order in the
  // product does not matter.
  std::sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return cmp(a.first, b.first) < 0; });
  t.radicals = std::move(kept);
  return t;
}

}  // namespace

bool radical_sum_cancels(const ExprPool& pool, ExprId id) {
  constexpr size_t kMaxTerms = 64;
  const auto* a = std::get_if<node::Add>(&pool.node(id));
  // The limit also bounds the linear search through the groups below.
  if (!a || a->children.size() > kMaxTerms) return false;
  std::vector<RadicalTerm> groups;
  for (ExprId c : a->children) {
    std::optional<RadicalTerm> t = radical_term(pool, c);
    if (!t) return false;
    auto it = std::find_if(groups.begin(), groups.end(), [&](const RadicalTerm& g) { return g.radicals == t->radicals; });
    if (it == groups.end()) groups.push_back(std::move(*t));
    else it->coefficient += t->coefficient;
  }
  // Each group must cancel by itself; a nonzero group gives false even if different radicals
  // happen to cancel each other.
  return std::all_of(groups.begin(), groups.end(), [](const RadicalTerm& g) { return sgn(g.coefficient) == 0; });
}

}  // namespace quorvane
