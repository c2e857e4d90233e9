/*
 * Does exact arithmetic with nested square roots by adjoining them to the rationals one at a time.
 * An Element maps each product of distinct generators, a sorted list of their indices, to its
 * rational coefficient; element() turns an expression into that form and expression() writes it
 * back. sqrt() adds generators, and mul() reduces products through their radicands and the
 * recorded pair products. The indices refer to the tables of one tower, so elements of different
 * towers must not be mixed. An empty optional means that a value has no such form here or would
 * pass a size limit.
 */
#include "integrate/rootsum/radical_field.hpp"

#include <algorithm>

#include "budget/budget.hpp"
#include "integrate/rootsum/quartic.hpp"
#include "kernel/head.hpp"
#include "simplify/exact_root.hpp"

namespace quorvane {

namespace {

// Past these the constants are left as they are: a tidy-up must stay cheap.
constexpr size_t kMaxTerms = 64;
// power() multiplies one factor at a time, so this also bounds its number of multiplications.
constexpr int64_t kMaxPower = 16;

using Element = RadicalTower::Element;
using Monomial = RadicalTower::Monomial;

// Zero is the empty map and no zero coefficient is ever stored; as_rational and the norm test in
// inverse() rely on it.
Element rational_element(const mpq_class& v) {
  Element out;
  if (v != 0) out.emplace(Monomial{}, v);
  return out;
}

std::optional<mpq_class> as_rational(const Element& v) {
  if (v.empty()) return mpq_class(0);
  if (v.size() == 1 && v.begin()->first.empty()) return v.begin()->second;
  return std::nullopt;
}

// Needs v in lowest terms: 4/9 passes, but the same value held as 8/18 would not.
bool is_rational_square(const mpq_class& v) {
  return sgn(v) >= 0 && mpz_perfect_square_p(v.get_num_mpz_t()) && mpz_perfect_square_p(v.get_den_mpz_t());
}

// The last index of a monomial is its highest because the lists are kept ascending. A rational
// value gives −1.
int highest_generator(const Element& v) {
  int top = -1;
  for (const auto& [m, c] : v)
    if (!m.empty()) top = std::max(top, m.back());
  return top;
}

}  // namespace

// Terms that cancel are erased, which keeps zero the empty map: (1 + √2) + (−√2) leaves just the
// term 1.
Element RadicalTower::add(const Element& a, const Element& b) {
  Element out = a;
  for (const auto& [m, c] : b) {
    auto [it, fresh] = out.try_emplace(m, 0);
    it->second += c;
    if (it->second == 0) out.erase(it);
  }
  return out;
}

std::optional<Element> RadicalTower::mul(const Element& a, const Element& b) {
  Element out;
  for (const auto& [ma, ca] : a)
    for (const auto& [mb, cb] : b) {
      budget_poll();
      // Generators in both factors square to their radicands.
      Monomial rest, both;
      // With g₀ = √2 and g₁ = √3, g₀g₁ · g₀ has rest = {1} and both = {0}, so the term g₁ is
      // multiplied by the radicand 2 and gives 2·g₁. The set operations need both index lists
      // sorted.
      std::set_symmetric_difference(ma.begin(), ma.end(), mb.begin(), mb.end(), std::back_inserter(rest));
      std::set_intersection(ma.begin(), ma.end(), mb.begin(), mb.end(), std::back_inserter(both));
      auto reduced = reduce_pairs(rest, mpq_class(ca * cb));
      if (!reduced) return std::nullopt;
      Element term = std::move(*reduced);
      for (int g : both) {
        // The recursion ends because a radicand was built before its generator got an index, so it
        // holds only lower generators.
        auto t = mul(term, radicands_[size_t(g)]);
        if (!t) return std::nullopt;
        term = std::move(*t);
      }
      out = add(out, term);
      // Checked after each partial product, so the intermediate sums are bounded as well as the
      // final one.
      if (out.size() > kMaxTerms) return std::nullopt;
    }
  return out;
}

// For 1 + √2: A = 1, B = 1, the conjugate is 1 − √2 and the norm 1 − 2 = −1, so the inverse is −1
// + √2. Zero has no inverse and gives none.
std::optional<Element> RadicalTower::inverse(const Element& a) {
  if (auto r = as_rational(a)) {
    if (*r == 0) return std::nullopt;
    return rational_element(mpq_class(1 / *r));
  }
  // a = A + B·g for its highest generator g: 1/a = (A − B·g)/(A² − B²·g²),
  // and the denominator has only lower generators.
  const int g = highest_generator(a);
  Element A, B, conjugate;
  for (const auto& [m, c] : a) {
    if (!m.empty() && m.back() == g) {
      Monomial without(m.begin(), m.end() - 1);
      B.emplace(without, c);
      conjugate.emplace(m, mpq_class(-c));
    } else {
      A.emplace(m, c);
      conjugate.emplace(m, c);
    }
  }
  auto a2 = mul(A, A);
  auto b2 = mul(B, B);
  if (!a2 || !b2) return std::nullopt;
  auto b2g2 = mul(*b2, radicands_[size_t(g)]);
  if (!b2g2) return std::nullopt;
  Element minus = *b2g2;
  for (auto& [m, c] : minus) c = -c;
  const Element norm = add(*a2, minus);
  // A zero norm means the generators are not independent; leave it alone.
  if (norm.empty()) return std::nullopt;
  auto inv = inverse(norm);
  if (!inv) return std::nullopt;
  return mul(conjugate, *inv);
}

std::optional<Element> RadicalTower::power(const Element& a, int64_t n) {
  // Testing the range first also makes the negation of n below free of overflow.
  if (n > kMaxPower || n < -kMaxPower) return std::nullopt;
  std::optional<Element> base = a;
  if (n < 0) {
    // (√2)⁻² first becomes ½·√2, whose square is ½.
    base = inverse(a);
    n = -n;
  }
  if (!base) return std::nullopt;
  std::optional<Element> out = rational_element(mpq_class(1));
  for (int64_t k = 0; k < n && out; ++k) out = mul(*out, *base);
  return out;
}

// Equal radicands share one generator, so the same root met twice cancels and combines. The index
// is the position in both radicands_ and generator_exprs_, which must grow together.
int RadicalTower::generator(const Element& radicand) {
  if (auto it = generator_of_.find(radicand); it != generator_of_.end()) return it->second;
  const int index = int(radicands_.size());
  radicands_.push_back(radicand);
  generator_exprs_.push_back(pool_.func("sqrt", {expression(radicand)}));
  generator_of_.emplace(radicand, index);
  // Comes after the tables are filled, since it reads the new radicand by index and its call to
  // sqrt() may itself add a generator.
  if (!as_rational(radicand)) relate_to_earlier(index);
  return index;
}

// True only when v is proved positive; false covers zero and negative values and also forms that
// are not examined, such as those with two radicals. For 2 − √2 the test compares 2² with 1²·2 and
// finds it positive.
bool RadicalTower::positive(const Element& v) const {
  if (auto r = as_rational(v)) return sgn(*r) > 0;
  // p + q·√D, the sign decided exactly.
  if (v.size() != 2 || !v.begin()->first.empty()) return false;
  const auto& [m, q] = *std::next(v.begin());
  if (m.size() != 1) return false;
  const auto D = as_rational(radicands_[size_t(m[0])]);
  return D && sign_with_root(v.begin()->second, q, *D) > 0;
}

// Records √a·√b = √(ab) for an earlier root when ab is a positive rational. With √(2 + √2) known,
// adding √(2 − √2) gives the product 4 − 2 = 2, so the pair becomes √2. Without this the two would
// count as independent.
void RadicalTower::relate_to_earlier(int g) {
  // Both radicands must be positive: for two negative ones √a·√b is −√(ab), so the recorded
  // product would have the wrong sign.
  if (!positive(radicands_[size_t(g)])) return;
  for (int h = 0; h < g; ++h) {
    if (as_rational(radicands_[size_t(h)]) || !positive(radicands_[size_t(h)])) continue;
    // Both radicands hold only generators of rational radicands, which have
    // no pair products, so this product cannot come back here.
    auto product = mul(radicands_[size_t(h)], radicands_[size_t(g)]);
    if (!product) continue;
    auto r = as_rational(*product);
    if (!r || sgn(*r) <= 0) continue;
    if (auto root = sqrt(*product)) pair_products_.emplace(std::pair{h, g}, std::move(*root));
  }
}

std::optional<Element> RadicalTower::reduce_pairs(const Monomial& m, const mpq_class& c) {
  for (size_t i = 0; i < m.size(); ++i)
    for (size_t j = i + 1; j < m.size(); ++j) {
      // Keys are stored as (earlier, later), which matches i < j only because m is ascending.
      auto it = pair_products_.find({m[i], m[j]});
      if (it == pair_products_.end()) continue;
      Monomial rest;
      for (size_t k = 0; k < m.size(); ++k)
        if (k != i && k != j) rest.push_back(m[k]);
      // mul() calls back into this method for the remaining generators, so further pairs in the
      // same monomial are replaced too.
      return mul(Element{{rest, c}}, it->second);
    }
  return Element{{m, c}};
}

// Gives the nonnegative root of a rational, tries to denest p + q·√D, and otherwise adjoins a new
// generator. A negative rational gives none.
std::optional<Element> RadicalTower::sqrt(const Element& a) {
  if (auto r = as_rational(a)) {
    if (sgn(*r) < 0) return std::nullopt;
    if (sgn(*r) == 0) return Element{};
    if (is_rational_square(*r)) return rational_element(mpq_class(::sqrt(r->get_num()), ::sqrt(r->get_den())));
    // √(n/d) = √(n·d)/d with the square factors of n·d taken out.
    mpq_class inside(r->get_num() * r->get_den()), outside(1, r->get_den());
    // For 8/9, inside starts as 72 = 6²·2 and outside as 1/9, which ends as (2/3)·√2.
    if (auto split = split_root(inside, 2)) {
      outside *= split->outside;
      inside = split->inside;
    }
    if (inside == 1) return rational_element(outside);
    if (generators_full()) return std::nullopt;
    return Element{{Monomial{generator(rational_element(inside))}, outside}};
  }
  // √(p + q·√D) = √((p + c)/2) + sign(q)·√((p − c)/2) when p² − q²·D = c²
  // is a rational square: the radical denests.
  if (a.size() == 2) {
    const auto& [m0, p] = *a.begin();
    const auto& [m1, q] = *std::next(a.begin());
    if (m0.empty() && m1.size() == 1) {
      if (auto D = as_rational(radicands_[size_t(m1[0])])) {
        const mpq_class n = p * p - q * q * *D;
        // D is positive, as negative radicands never become rational generators, so c is at most p
        // and both (p ± c)/2 are nonnegative.
        if (sgn(n) >= 0 && sgn(p) > 0) {
          if (is_rational_square(n)) {
            const mpq_class c(::sqrt(n.get_num()), ::sqrt(n.get_den()));
            // √(3 + 2√2) has n = 9 − 8 = 1 and c = 1, so u = √2 and v = 1, giving 1 + √2. With q =
            // −2 the result is √2 − 1, still positive because u is not less than v.
            auto u = sqrt(rational_element(mpq_class((p + c) / 2)));
            auto v = sqrt(rational_element(mpq_class((p - c) / 2)));
            if (u && v) {
              if (sgn(q) < 0)
                for (auto& [mm, cc] : *v) cc = -cc;
              return add(*u, *v);
            }
          }
        }
      }
    }
  }
  if (generators_full()) return std::nullopt;
  // The new generator stands for the whole of a, whatever its sign; positive() later keeps those
  // not proved positive out of the pair products.
  return Element{{Monomial{generator(a)}, mpq_class(1)}};
}

// One part without a radical form, such as a symbol, makes the whole expression fail; no partial
// element is returned.
std::optional<Element> RadicalTower::compute(ExprId e) {
  const ExprData& n = pool_.node(e);
  switch (kind_of(n)) {
    case NodeKind::Integer: return rational_element(mpq_class(std::get<node::Integer>(n).value.inner));
    case NodeKind::Rational: return rational_element(std::get<node::Rational>(n).value.inner);
    case NodeKind::Add: {
      Element out;
      for (ExprId c : std::get<node::Add>(n).children) {
        auto v = element(c);
        if (!v) return std::nullopt;
        out = add(out, *v);
      }
      return out;
    }
    case NodeKind::Mul: {
      std::optional<Element> out = rational_element(mpq_class(1));
      for (ExprId c : std::get<node::Mul>(n).children) {
        auto v = element(c);
        if (!v) return std::nullopt;
        out = mul(*out, *v);
        if (!out) return std::nullopt;
      }
      return out;
    }
    case NodeKind::Pow: {
      const auto& [base, exp] = std::get<node::Pow>(n);
      auto b = element(base);
      if (!b) return std::nullopt;
      const ExprData& t = pool_.node(exp);
      if (const auto* k = std::get_if<node::Integer>(&t)) {
        if (!k->value.fits_i64()) return std::nullopt;
        return power(*b, k->value.to_i64());
      }
      // Half-integer powers go through the root: 2^(3/2) is (√2)³ = 2·√2. Other fractional
      // exponents give none.
      if (const auto* r = std::get_if<node::Rational>(&t); r && r->value.inner.get_den() == 2) {
        const mpz_class& num = r->value.inner.get_num();
        if (!num.fits_slong_p()) return std::nullopt;
        auto root = sqrt(*b);
        if (!root) return std::nullopt;
        return power(*root, num.get_si());
      }
      return std::nullopt;
    }
    case NodeKind::Func: {
      const auto& f = std::get<node::Func>(n);
      if (pool_.head(e) != Head::sqrt || f.args.size() != 1) return std::nullopt;
      auto v = element(f.args[0]);
      if (!v) return std::nullopt;
      return sqrt(*v);
    }
    default: return std::nullopt;
  }
}

// Failures are remembered as well, so a shared subexpression is computed once either way.
std::optional<Element> RadicalTower::element(ExprId e) {
  if (auto it = memo_.find(e); it != memo_.end()) return it->second;
  budget_poll();
  auto v = compute(e);
  memo_.emplace(e, v);
  return v;
}

ExprId RadicalTower::expression(const Element& v) {
  std::vector<ExprId> terms;
  for (const auto& [m, c] : v) {
    std::vector<ExprId> factors;
    // A coefficient 1 is written only for the constant term, where it is the only factor. With g₀
    // = √2, the element 3 + g₀ comes back as 3 + sqrt(2).
    if (c != 1 || m.empty()) factors.push_back(pool_.from_rational(c));
    for (int g : m) factors.push_back(generator_exprs_[size_t(g)]);
    terms.push_back(factors.size() == 1 ? factors.front() : pool_.mul(std::move(factors)));
  }
  if (terms.empty()) return pool_.integer_i32(0);
  // A lone term is returned bare, so no sum with a single child is built.
  return terms.size() == 1 ? terms.front() : pool_.add(std::move(terms));
}

}  // namespace quorvane
