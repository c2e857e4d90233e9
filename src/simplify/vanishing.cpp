#include "simplify/vanishing.hpp"

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

#include "budget/budget.hpp"
#include "eval/evaluate.hpp"
#include "poly/cancel.hpp"
#include "poly/multipoly.hpp"
#include "simplify/algebraic_zero.hpp"
#include "simplify/entry_points.hpp"
#include "simplify/half_turn_shifts.hpp"

namespace quorvane {

namespace {

// Sums, products, powers and calls are read this many levels deep.
constexpr unsigned kPartsDepth = 16;

bool zero_literal(const ExprPool& pool, ExprId id) {
  const ExprData& d = pool.node(id);
  if (const auto* i = std::get_if<node::Integer>(&d)) return sgn(i->value.inner) == 0;
  if (const auto* q = std::get_if<node::Rational>(&d)) return sgn(q->value.inner) == 0;
  if (const auto* f = std::get_if<node::Float>(&d)) return mpfr_zero_p(f->value.inner.get());
  return false;
}

bool positive_number(const ExprPool& pool, ExprId id) {
  const ExprData& d = pool.node(id);
  if (const auto* i = std::get_if<node::Integer>(&d)) return sgn(i->value.inner) > 0;
  if (const auto* q = std::get_if<node::Rational>(&d)) return sgn(q->value.inner) > 0;
  return false;
}

// Functions with f(0) = 0 (the simplifier leaves sin(√0) as it is).
bool zero_at_zero(std::string_view name) {
  static constexpr std::string_view kNames[] = {"sin", "tan", "sinh", "tanh", "asin", "atan", "asinh", "atanh", "sqrt",
                                                "cbrt"};
  return std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames);
}

// Terms of the full expansion, saturating at cap + 1: the expanding normal
// form distributes every product and integer power, and each rewrite is capped
// alone, so nested sums and powers can still grow past memory and time.
uint64_t expanded_terms(const ExprPool& pool, ExprId id, uint64_t cap, absl::flat_hash_map<ExprId, uint64_t>& memo) {
  if (auto it = memo.find(id); it != memo.end()) return it->second;
  budget_poll();
  auto mul = [&](uint64_t a, uint64_t b) { return a != 0 && b > cap / a ? cap + 1 : std::min(a * b, cap + 1); };
  uint64_t n = 1;
  const ExprData& d = pool.node(id);
  if (const auto* a = std::get_if<node::Add>(&d)) {
    n = 0;
    for (ExprId t : std::vector<ExprId>(a->children)) n = std::min(n + expanded_terms(pool, t, cap, memo), cap + 1);
  } else if (const auto* m = std::get_if<node::Mul>(&d)) {
    for (ExprId f : std::vector<ExprId>(m->children)) n = mul(n, expanded_terms(pool, f, cap, memo));
  } else if (const auto* p = std::get_if<node::Pow>(&d); p && pool.kind(p->exp) == NodeKind::Integer) {
    const node::Pow pw = *p;
    const uint64_t b = expanded_terms(pool, pw.base, cap, memo);
    const mpz_class e = std::get<node::Integer>(pool.node(pw.exp)).value.inner;
    if (b > 1 && e > 64) n = cap + 1;
    else if (b > 1)
      for (long k = e.get_si(); k > 0; --k) n = mul(n, b);
  }
  memo.emplace(id, n);
  return n;
}

// Past this many terms the expanding normal form is not tried: the zero test
// then answers "not shown to vanish" instead of running without bound.
constexpr uint64_t kMaxNormalFormTerms = 4096;

bool expansion_within_cap(const ExprPool& pool, ExprId id) {
  absl::flat_hash_map<ExprId, uint64_t> memo;
  return expanded_terms(pool, id, kMaxNormalFormTerms, memo) <= kMaxNormalFormTerms;
}

// One term c·∏ bᵢ^eᵢ of rational powers of positive rational numbers, every
// eᵢ brought into (0, 1) by moving its integer part into c: the radicals as a
// sorted list, so equal products compare equal. Absent for anything else, or
// for integer parts past a small power.
struct RadicalTerm {
  mpq_class coefficient;
  std::vector<std::pair<mpq_class, mpq_class>> radicals;  // (base, exponent), by base
};

std::optional<RadicalTerm> radical_term(const ExprPool& pool, ExprId id) {
  constexpr long kMaxWholePower = 64;
  constexpr size_t kMaxBaseBits = 256;
  RadicalTerm t{mpq_class(1), {}};
  std::vector<ExprId> factors{id};
  if (const auto* m = std::get_if<node::Mul>(&pool.node(id))) factors = m->children;
  auto add_power = [&](const mpq_class& base, const mpq_class& e) {
    if (sgn(base) <= 0 || mpz_sizeinbase(base.get_num_mpz_t(), 2) + mpz_sizeinbase(base.get_den_mpz_t(), 2) > kMaxBaseBits)
      return false;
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
    mpz_fdiv_q(whole.get_mpz_t(), e.get_num_mpz_t(), e.get_den_mpz_t());
    if (!mpz_fits_slong_p(whole.get_mpz_t()) || std::labs(whole.get_si()) > kMaxWholePower) return std::nullopt;
    const long n = whole.get_si();
    mpz_class num, den;
    mpz_pow_ui(num.get_mpz_t(), base.get_num_mpz_t(), static_cast<unsigned long>(std::labs(n)));
    mpz_pow_ui(den.get_mpz_t(), base.get_den_mpz_t(), static_cast<unsigned long>(std::labs(n)));
    mpq_class power = n >= 0 ? mpq_class(num, den) : mpq_class(den, num);
    power.canonicalize();
    t.coefficient *= power;
    const mpq_class frac = e - mpq_class(whole);
    if (sgn(frac) != 0) kept.emplace_back(base, frac);
  }
  std::sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return cmp(a.first, b.first) < 0; });
  t.radicals = std::move(kept);
  return t;
}

// A sum of rational multiples of products of rational powers of positive
// rationals whose coefficients cancel product by product (2·2^(−1/2) − √2):
// exactly zero. A false answer only means not shown.
bool radical_sum_cancels(const ExprPool& pool, ExprId id) {
  constexpr size_t kMaxTerms = 64;
  const auto* a = std::get_if<node::Add>(&pool.node(id));
  if (!a || a->children.size() > kMaxTerms) return false;
  std::vector<RadicalTerm> groups;
  for (ExprId c : a->children) {
    std::optional<RadicalTerm> t = radical_term(pool, c);
    if (!t) return false;
    auto it = std::find_if(groups.begin(), groups.end(), [&](const RadicalTerm& g) { return g.radicals == t->radicals; });
    if (it == groups.end()) groups.push_back(std::move(*t));
    else it->coefficient += t->coefficient;
  }
  return std::all_of(groups.begin(), groups.end(), [](const RadicalTerm& g) { return sgn(g.coefficient) == 0; });
}

}  // namespace

bool VanishingTest::by_parts(ExprId id, unsigned depth) {
  if (auto it = parts_memo_.find(id); it != parts_memo_.end()) return it->second;
  budget_poll();
  bool zero = zero_literal(pool_, id);
  const ExprData& d = pool_.node(id);
  const NodeKind k = kind_of(d);
  if (!zero && depth < kPartsDepth) {
    if (const auto* a = std::get_if<node::Add>(&d)) {
      const std::vector<ExprId> terms = a->children;
      zero = std::all_of(terms.begin(), terms.end(), [&](ExprId t) { return by_parts(t, depth + 1); });
    } else if (const auto* m = std::get_if<node::Mul>(&d)) {
      const std::vector<ExprId> factors = m->children;
      zero = std::any_of(factors.begin(), factors.end(), [&](ExprId f) { return by_parts(f, depth + 1); });
    } else if (const auto* p = std::get_if<node::Pow>(&d)) {
      const node::Pow pw = *p;
      zero = positive_number(pool_, pw.exp) && by_parts(pw.base, depth + 1);
    } else if (const auto* f = std::get_if<node::Func>(&d); f && f->args.size() == 1 && zero_at_zero(f->name)) {
      const ExprId arg = f->args[0];
      zero = by_parts(arg, depth + 1);
    }
  }
  // A constant is decided exactly where it can be evaluated, where its
  // radicals of rational numbers cancel, or where it is an algebraic number.
  if (!zero && k != NodeKind::Symbol && k != NodeKind::Integer && k != NodeKind::Rational && k != NodeKind::Float)
    if (auto v = eval_exact(id, pool_, {}); v && *v == 0) zero = true;
  if (!zero && k == NodeKind::Add)
    zero = radical_sum_cancels(pool_, id) || algebraic_constant_is_zero(id, pool_).value_or(false);
  parts_memo_.emplace(id, zero);
  return zero;
}

bool VanishingTest::operator()(ExprId id) {
  if (auto it = memo_.find(id); it != memo_.end()) return it->second;
  const NodeKind k = pool_.kind(id);
  bool zero = by_parts(id, 0);
  if (!zero && k != NodeKind::Symbol && k != NodeKind::Integer && k != NodeKind::Rational && k != NodeKind::Float) {
    const ExprId s = simplify(id, pool_).value;
    zero = by_parts(s, 0);
    // Over one common denominator reduced by the polynomial gcd (the expansion is
    // capped by the polynomial size limits), with whatever is not rational in the
    // free symbols read as an opaque generator.
    if (!zero)
      if (auto c = cancel(pool_, s, sorted_free_symbols(pool_, s))) zero = by_parts(*c, 0);
    // Identities the default rules leave alone: sin² + cos² = 1, log(exp(u)) = u.
    if (!zero && expansion_within_cap(pool_, s)) zero = by_parts(simplify_trig_normal_form(s, pool_).value, 0);
    if (!zero) zero = by_parts(simplify_log_exp(s, pool_, {}).value, 0);
    // Shifts by multiples of π/2 taken out of sin, cos and tan (sin(u + π) +
    // sin u), the result asked again as a whole.
    if (!zero && shift_depth_ < kMaxShiftPasses) {
      const ExprId unshifted = without_half_turn_shifts(s, pool_);
      if (unshifted != s) {
        ++shift_depth_;
        zero = (*this)(unshifted);
        --shift_depth_;
      }
    }
  }
  memo_.emplace(id, zero);
  return zero;
}

bool vanishes_identically(ExprId id, ExprPool& pool) { return VanishingTest(pool)(id); }

}  // namespace quorvane
