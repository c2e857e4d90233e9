#include "simplify/power_rules.hpp"

#include <algorithm>

#include "simplify/collect_rules.hpp"
#include "simplify/node_tests.hpp"
#include "simplify/primitive_adapter.hpp"
#include "simplify/realness.hpp"
#include "simplify/term.hpp"

namespace quorvane {

namespace {

// k^n when it stays at most `cap`; nothing when it exceeds the cap.
std::optional<uint64_t> bounded_power(uint64_t k, uint64_t n, uint64_t cap) {
  uint64_t r = 1;
  for (uint64_t i = 0; i < n; ++i) {
    if (k != 0 && r > cap / k) return std::nullopt;
    r *= k;
    if (r > cap) return std::nullopt;
    if (r <= 1 && k <= 1) return r;  // 0 or 1 terms: the power never grows
  }
  return r;
}

// A product with its equal bases merged into powers (x^k·x → x^(k+1)) when
// that needs no side condition. Left to the next pass, nested products (a
// Horner chain) would carry factor lists one longer per level, and one pass
// would cost the cube of the depth.
ExprId merged_product(ExprId product, ExprPool& pool) {
  RuleResult c = apply_collect_mul_factors(product, pool);
  if (!c || !c->step.side_conditions.empty()) return product;
  return c->value;
}

bool commute_all(const ExprPool& pool, const std::vector<ExprId>& terms) {
  for (ExprId t : terms)
    if (!pool.entry(t).commutative) return false;
  return true;
}

// All k^n products t_i1·…·t_in in order: the expansion of a power whose terms
// need not commute, where t1·t2 and t2·t1 differ.
std::vector<ExprId> all_products(const std::vector<ExprId>& terms, uint64_t n, ExprPool& pool) {
  std::vector<ExprId> prod = terms;
  for (uint64_t step = 1; step < n && !terms.empty(); ++step) {
    std::vector<ExprId> next;
    next.reserve(prod.size() * terms.size());
    for (ExprId x : prod)
      for (ExprId t : terms) next.push_back(pool.mul({x, t}));
    prod = std::move(next);
  }
  return prod;
}

// Whether b^a for an integer a ≥ 2 is the form the rules give b·…·b: so
// for a symbol. Calls are not (sqrt(x)·sqrt(x) becomes x), nor are products
// or powers: those stay repeated factors for the rules to merge.
bool powers_plainly(const ExprPool& pool, ExprId b) { return pool.kind(b) == NodeKind::Symbol; }

// (t1 + … + tk)^n for commuting terms by the multinomial theorem: one product
// per exponent vector (a1, …, ak) with sum n, weighted by n!/(a1!·…·ak!),
// instead of k^n products left for collect_add_terms to merge. Each term's
// numeric coefficient joins the weight, and a symbol to a power a ≥ 2 is
// formed as the power the rules would merge its copies into.
ExprId multinomial_sum(const std::vector<ExprId>& terms, uint64_t n, ExprPool& pool) {
  const size_t k = terms.size();
  // Powers 0 … n of each term's coefficient (none for a coefficient 1).
  std::vector<std::vector<ExactSum>> coefficient_power(k);
  std::vector<ExprId> base(k);
  for (size_t i = 0; i < k; ++i) {
    SplitTerm s = split_coefficient(terms[i], pool, true);
    base[i] = s.base;
    if (!s.coefficient || *s.coefficient == 1) continue;
    auto& pw = coefficient_power[i];
    pw.reserve(n + 1);
    mpq_class c = 1;
    for (uint64_t e = 0; e <= n; ++e, c *= *s.coefficient)
      pw.push_back(c.get_den() == 1 ? ExactSum(c.get_num()) : ExactSum(c));
  }
  // C(m, j) for m ≤ n: with k ≥ 2 the size limit keeps n ≤ 12 (or the sum
  // within 2^18 products for n ≤ 4), so every weight n!/(a1!·…·ak!) fits a word.
  std::vector<std::vector<int64_t>> choose(n + 1);
  for (uint64_t m = 0; m <= n; ++m) {
    choose[m].assign(m + 1, 1);
    for (uint64_t j = 1; j < m; ++j) choose[m][j] = choose[m - 1][j - 1] + choose[m - 1][j];
  }
  // Each product as its factors' term indices in non-decreasing order: a
  // multiset of n of the k terms, a run of m equal indices standing for a
  // term to the power m. The work per product is O(n), whatever k is.
  std::vector<size_t> idx(n, 0);
  std::vector<ExprId> sum, factors;
  for (;;) {
    // n!/(m1!·…·mr!) = C(n, m1)·C(n − m1, m2)·… over the runs.
    int64_t multinomial = 1;
    uint64_t left = n;
    ExactSum weight(1);
    factors.clear();
    for (size_t start = 0; start < n;) {
      size_t end = start;
      while (end < n && idx[end] == idx[start]) ++end;
      const uint64_t m = end - start;
      const size_t i = idx[start];
      multinomial *= choose[left][m];
      left -= m;
      if (!coefficient_power[i].empty()) weight *= coefficient_power[i][m];
      if (!is_integer_value(pool, base[i], 1)) {
        if (m >= 2 && powers_plainly(pool, base[i]))
          factors.push_back(pool.pow(base[i], pool.integer_i64(int64_t(m))));
        else
          factors.insert(factors.end(), m, base[i]);
      }
      start = end;
    }
    weight *= ExactSum(multinomial);
    const ExprId rest = factors.empty() ? pool.integer_i64(1) : factors.size() == 1 ? factors[0] : pool.mul(factors);
    sum.push_back(build_term(weight, rest, pool));
    // The next multiset: raise the last index below k − 1, and every later one to it.
    size_t j = n;
    while (j > 0 && idx[j - 1] == k - 1) --j;
    if (j == 0) break;
    ++idx[j - 1];
    for (size_t t = j; t < n; ++t) idx[t] = idx[j - 1];
  }
  return pool.add(std::move(sum));
}

// Whether a term still holds a product or integer power of a sum that the
// rules will expand: a product of sums waits for its operands' own expansion
// (the pass after their terms are rewritten), since multiplying out the
// unexpanded terms first multiplies their sums out again at every level (a
// graph of nine levels (m + x)(m − x) would pass any memory).
bool holds_unexpanded_sum(ExprId term, const ExprPool& pool) {
  const auto unexpanded = [&](ExprId f) {
    if (std::holds_alternative<node::Add>(pool.node(f))) return true;
    const auto* p = std::get_if<node::Pow>(&pool.node(f));
    const mpz_class* n = p ? integer_of(pool, p->exp) : nullptr;
    return n && *n >= 2 && std::holds_alternative<node::Add>(pool.node(p->base));
  };
  if (const auto* m = std::get_if<node::Mul>(&pool.node(term))) return std::ranges::any_of(m->children, unexpanded);
  return !std::holds_alternative<node::Add>(pool.node(term)) && unexpanded(term);
}

bool awaits_inner_expansion(const std::vector<ExprId>& terms, const ExprPool& pool) {
  return std::ranges::any_of(terms, [&](ExprId t) { return holds_unexpanded_sum(t, pool); });
}

}  // namespace

RuleResult apply_sqrt_of_even_power(ExprId id, ExprPool& pool) {
  ExprId g;
  const ExprData& n = pool.node(id);
  if (const auto* p = std::get_if<node::Pow>(&n)) {
    const auto* q = std::get_if<node::Rational>(&pool.node(p->exp));
    if (!q || q->value.inner != mpq_class(1, 2)) return std::nullopt;
    g = p->base;
  } else if (auto a = unary_call_arg(pool, id, "sqrt")) {
    g = *a;
  } else {
    return std::nullopt;
  }
  const auto* inner = std::get_if<node::Pow>(&pool.node(g));
  if (!inner) return std::nullopt;
  const mpz_class* e = integer_of(pool, inner->exp);
  if (!e || sgn(*e) <= 0 || !mpz_even_p(e->get_mpz_t())) return std::nullopt;
  mpz_class m = *e / 2;
  const ExprId h = inner->base;
  Domain d;
  if (mpz_even_p(m.get_mpz_t()) && is_known_real(pool, h, 4))
    d = Domain::Real;
  else if (is_known_nonnegative(pool, h, 4))
    d = Domain::NonNegative;
  else
    return std::nullopt;
  ExprId r = m == 1 ? h : pool.pow(h, pool.integer(BigInt(std::move(m))));
  if (r == id) return std::nullopt;
  return single_step("sqrt_of_even_power", id, r, {SideCondition::in_domain(h, d)});
}

RuleResult apply_expand_mul(ExprId id, ExprPool& pool) {
  const auto* m = std::get_if<node::Mul>(&pool.node(id));
  if (!m) return std::nullopt;
  size_t pos = m->children.size();
  uint64_t total = 1;
  for (size_t i = 0; i < m->children.size(); ++i) {
    if (const auto* a = std::get_if<node::Add>(&pool.node(m->children[i]))) {
      if (pos == m->children.size()) pos = i;
      uint64_t k = std::max<uint64_t>(a->children.size(), 1);
      total = total > kMaxExpandProducts / k ? kMaxExpandProducts + 1 : total * k;
    }
  }
  if (pos == m->children.size()) return std::nullopt;
  for (ExprId c : m->children)
    if (const auto* a = std::get_if<node::Add>(&pool.node(c)); a && awaits_inner_expansion(a->children, pool))
      return std::nullopt;
  // ∞·(x + log 0) is −∞ at x = 0, but ∞·x + ∞·log 0 has no value there.
  if (mentions_infinity(pool, id)) return std::nullopt;
  if (total > kMaxExpandProducts) {
    // Distributing every sum of this product would pass the size cap.
    record_expand_limit(id, 1, total);
    return std::nullopt;
  }
  const auto& terms = std::get<node::Add>(pool.node(m->children[pos])).children;
  std::vector<ExprId> others;
  for (size_t i = 0; i < m->children.size(); ++i)
    if (i != pos) others.push_back(m->children[i]);
  std::vector<ExprId> products;
  products.reserve(terms.size());
  // Each term takes the sum's place: the order of a non-commutative product carries meaning.
  for (ExprId t : terms) {
    if (others.empty()) {
      products.push_back(t);
    } else {
      std::vector<ExprId> f(others.begin(), others.begin() + long(pos));
      f.push_back(t);
      f.insert(f.end(), others.begin() + long(pos), others.end());
      products.push_back(merged_product(pool.mul(std::move(f)), pool));
    }
  }
  ExprId r = products.empty() ? pool.integer_i64(0) : products.size() == 1 ? products[0] : pool.add(std::move(products));
  if (r == id) return std::nullopt;
  return single_step("expand_mul", id, r);
}

RuleResult apply_expand_pow(ExprId id, ExprPool& pool) {
  const auto* p = std::get_if<node::Pow>(&pool.node(id));
  if (!p) return std::nullopt;
  const auto* sum = std::get_if<node::Add>(&pool.node(p->base));
  const mpz_class* nz = integer_of(pool, p->exp);
  if (!sum || !nz) return std::nullopt;
  if (*nz < 2 || *nz > 4294967295UL || awaits_inner_expansion(sum->children, pool)) return std::nullopt;
  // (∞ + x)^2 is ∞ at every x, but ∞² + 2x·∞ + x² has no value where x < 0.
  if (mentions_infinity(pool, p->base)) return std::nullopt;
  const uint64_t n = nz->get_ui();
  const std::vector<ExprId>& terms = sum->children;
  const uint64_t k = terms.size();
  const uint64_t cap = n >= 5 ? kMaxExpandPowProducts : kMaxExpandProducts;
  auto count = bounded_power(k, n, cap);
  if (!count) {
    record_expand_limit(id, uint32_t(n), UINT64_MAX);
    return std::nullopt;
  }
  const bool commuting = terms.size() >= 2 && commute_all(pool, terms);
  ExprId r = commuting ? multinomial_sum(terms, n, pool) : pool.add(all_products(terms, n, pool));
  if (r == id) return std::nullopt;
  return single_step("expand_pow", id, r);
}

RuleResult apply_exp_pow(ExprId id, ExprPool& pool) {
  const auto* p = std::get_if<node::Pow>(&pool.node(id));
  if (!p || pool.kind(p->exp) != NodeKind::Integer) return std::nullopt;
  auto x = unary_call_arg(pool, p->base, "exp");
  if (!x) return std::nullopt;
  ExprId prod = pool.mul({p->exp, *x});
  ExprId r = pool.func("exp", {prod});
  if (r == id) return std::nullopt;
  return single_step("exp_pow", id, r);
}

std::optional<ExprId> merge_exp_factors(ExprId id, ExprPool& pool) {
  const auto* m = std::get_if<node::Mul>(&pool.node(id));
  if (!m) return std::nullopt;
  // exp(a)·exp(b) = exp(a + b) needs a and b to commute; exponentials of
  // commuting arguments are themselves scalars and may move to the end.
  std::vector<ExprId> args, others;
  for (ExprId f : m->children) {
    auto a = unary_call_arg(pool, f, "exp");
    if (a && pool.entry(*a).commutative)
      args.push_back(*a);
    else
      others.push_back(f);
  }
  if (args.size() < 2) return std::nullopt;
  ExprId sum = pool.add(std::move(args));
  ExprId e = pool.func("exp", {sum});
  if (others.empty()) return e;
  others.push_back(e);
  return pool.mul(std::move(others));
}

RuleResult apply_collect_exp(ExprId id, ExprPool& pool) {
  auto r = merge_exp_factors(id, pool);
  if (!r || *r == id) return std::nullopt;
  return single_step("collect_exp", id, *r);
}

RuleResult apply_primitive_simplify(ExprId id, ExprPool& pool) {
  const auto* f = std::get_if<node::Func>(&pool.node(id));
  if (!f) return std::nullopt;
  auto r = primitive_simplify_call(pool.head(id), f->name, f->args, pool);
  if (!r || *r == id) return std::nullopt;
  return single_step("primitive_simplify", id, *r);
}

}  // namespace quorvane
