#include "simplify/collect_rules.hpp"

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>
#include <absl/container/inlined_vector.h>

#include <algorithm>
#include <span>

#include "budget/budget_step.hpp"
#include "simplify/exact_sum.hpp"
#include "simplify/node_tests.hpp"
#include "simplify/term.hpp"

namespace quorvane {

namespace {

// Groups values by base id; the result order is the order of first appearance.
template <class V>
struct Grouping {
  absl::flat_hash_map<ExprId, size_t> index;
  absl::InlinedVector<std::pair<ExprId, V>, 8> groups;

  static constexpr size_t kLinear = 16;  // below this a scan beats hashing

  // Room for `n` values, read once: a sum of thousands of terms would
  // otherwise grow both lists step by step.
  void reserve(size_t n) {
    groups.reserve(n);
    if (n > kLinear) index.reserve(n);
  }

  // Returns true when the base was seen before.
  bool add(ExprId base, const V& v) {
    if (groups.size() < kLinear && index.empty()) {
      for (auto& [b, sum] : groups)
        if (b == base) {
          sum += v;
          return true;
        }
      groups.emplace_back(base, v);
      if (groups.size() == kLinear)
        for (size_t i = 0; i < groups.size(); ++i) index.emplace(groups[i].first, i);
      return false;
    }
    auto [it, fresh] = index.try_emplace(base, groups.size());
    if (fresh) {
      groups.emplace_back(base, v);
      return false;
    }
    groups[it->second].second += v;
    return true;
  }
};

bool has_adjacent_repeat(std::span<const ExprId> ids) {
  return std::adjacent_find(ids.begin(), ids.end()) != ids.end();
}

// Whether some id occurs twice: next to each other in a sorted list (the
// factors of a canonical product without powers are), else pairwise for
// short lists and hashed for long ones. One pass settles a sorted list: it
// stops at the first pair of equal neighbours, a repeat in any list, or at
// the first pair out of order.
bool has_repeat(std::span<const ExprId> ids) {
  size_t k = 1;
  for (; k < ids.size() && ids[k - 1] <= ids[k]; ++k)
    if (ids[k - 1] == ids[k]) return true;
  if (k >= ids.size()) return false;
  if (ids.size() <= 16) {
    for (size_t i = 1; i < ids.size(); ++i)
      for (size_t j = 0; j < i; ++j)
        if (ids[i] == ids[j]) return true;
    return false;
  }
  absl::flat_hash_set<ExprId> seen;
  seen.reserve(ids.size());
  for (ExprId id : ids)
    if (!seen.insert(id).second) return true;
  return false;
}

// The product of a term's numeric factors (Integer and Rational), 1 when it has none.
ExactSum coefficient_of(const ExprPool& pool, ExprId t) {
  auto number = [&](const ExprData& n) -> std::optional<ExactSum> {
    if (const auto* i = std::get_if<node::Integer>(&n)) return ExactSum(i->value.inner);
    if (const auto* q = std::get_if<node::Rational>(&n)) return ExactSum(q->value.inner);
    return std::nullopt;
  };
  const ExprData& n = pool.node(t);
  if (auto v = number(n)) return std::move(*v);
  ExactSum c(1);
  if (const auto* m = std::get_if<node::Mul>(&n))
    for (ExprId f : m->children)
      if (auto v = number(pool.node(f))) c *= *v;
  return c;
}

// Whether build_term(coefficient, base) of the term's own split gives back the
// term itself, so a term that merges with nothing can be kept as it is. True
// for an Integer, for anything without a numeric factor, and for a canonical
// product of one Integer (not 1) and non-products: the base is the product of
// the other factors, which the rebuild splices back beside the number.
bool rebuilds_to_itself(const ExprPool& pool, ExprId t) {
  const ExprData& n = pool.node(t);
  switch (kind_of(n)) {
    case NodeKind::Integer: return true;
    case NodeKind::Rational: return false;
    case NodeKind::Mul: break;
    default: return true;
  }
  const auto& f = std::get<node::Mul>(n).children;
  size_t numbers = 0, num = 0;
  bool rational = false, nested = false, commute = true;
  for (size_t i = 0; i < f.size(); ++i) {
    const PoolEntry& e = pool.entry(f[i]);
    const NodeKind k = kind_of(e.node);
    if (k == NodeKind::Integer || k == NodeKind::Rational) {
      ++numbers;
      num = i;
    }
    rational = rational || k == NodeKind::Rational;
    nested = nested || k == NodeKind::Mul;
    commute = commute && e.commutative;
  }
  if (numbers == 0) return true;
  if (numbers != 1 || rational || nested || f.size() < 2 || is_integer_value(pool, f[num], 1)) return false;
  // The canonical product sorts commuting factors and keeps the number first otherwise.
  return commute ? std::ranges::is_sorted(f) : num == 0;
}

// Whether split_base of `term`, a term collect_add_terms put in its output
// for `base`, gives `base` back without interning a node: the term is the
// base itself and splitting leaves it whole, or it is one number times the
// base's factors, spliced one level (a product of the number and a
// non-product base keeps both as they are). A base of fewer than two factors
// does not come back: split_base returns the one factor left, or 1.
bool splits_back(const ExprPool& pool, ExprId term, ExprId base) {
  const PoolEntry& b = pool.entry(base);
  const bool product = kind_of(b.node) == NodeKind::Mul;
  if (term == base) return !product || !(b.operands & operand_flags::Number);
  if (kind_of(b.node) == NodeKind::Integer) return true;  // base 1: the term is its nonzero number
  const auto* m = std::get_if<node::Mul>(&pool.node(term));
  if (!m) return false;
  if (!product) return m->children.size() == 2;
  const size_t factors = std::get<node::Mul>(b.node).children.size();
  return !(b.operands & (operand_flags::Number | operand_flags::SameKind)) && factors >= 2 &&
         m->children.size() == factors + 1;
}

bool hides_division_by_zero(const ExprPool& pool, ExprId base) {
  if (is_negative_power_of_zero(pool, base)) return true;
  if (const auto* m = std::get_if<node::Mul>(&pool.node(base)))
    for (ExprId f : m->children)
      if (is_negative_power_of_zero(pool, f)) return true;
  return false;
}

// The terms of one base in collect_add_terms: their summed coefficient, the
// first of them, and the signs of the coefficients met.
struct TermGroup {
  ExactSum sum;
  ExprId first_term;
  bool merged = false;
  uint8_t signs = 0;  // bits: 1 a positive coefficient, 2 a negative one, 4 a zero one

  TermGroup& operator+=(const TermGroup& other) {
    sum += other.sum;
    merged = true;
    signs |= other.signs;
    return *this;
  }
};

}  // namespace

RuleResult apply_collect_add_terms(ExprId id, ExprPool& pool) {
  const auto* a = std::get_if<node::Add>(&pool.node(id));
  if (!a || a->children.size() < 2) return std::nullopt;
  // Bases first, without exact arithmetic: distinct bases and no zero
  // coefficient leave nothing to merge, the usual case. The bases are interned
  // even then, in the order of the terms: a base first made here may become
  // an operand later (a group whose coefficients sum to 1, a rule that drops
  // a number), and the moment it was first made, its id, orders it among the
  // other operands. Telling bases apart by their factor lists and interning
  // only what an output needs makes such a base later than the nodes made in
  // between, and reorders the sums and products that come to hold it.
  const std::vector<ExprId>& terms_in = a->children;
  const size_t n = terms_in.size();
  // Sums of a few dozen terms are common in derivatives: their lists stay on the stack.
  absl::InlinedVector<ExprId, 32> bases(n);
  bool zero = false;
  for (size_t i = 0; i < n; ++i) {
    // Millions of terms take seconds: the budget is asked now and then.
    if ((i & 16383) == 16383) budget_step_or_throw();
    // A sum keeps its terms sorted, so a term met again (x + x) sits beside
    // its first copy: it has that copy's base, already interned.
    if (i > 0 && terms_in[i] == terms_in[i - 1]) {
      bases[i] = bases[i - 1];
      continue;
    }
    bool z = false;
    bases[i] = split_base(terms_in[i], pool, true, z);
    zero = zero || z;
  }
  if (!zero && !has_repeat(bases)) return std::nullopt;

  Grouping<TermGroup> grouping;
  grouping.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    if ((i & 16383) == 16383) budget_step_or_throw();
    ExactSum coefficient = coefficient_of(pool, terms_in[i]);
    const int sign = coefficient.sign();
    const uint8_t sign_bit = sign > 0 ? 1 : sign < 0 ? 2 : 4;
    grouping.add(bases[i], TermGroup{std::move(coefficient), terms_in[i], false, sign_bit});
  }
  const auto& groups = grouping.groups;
  // ∞ − 2·∞ is no −∞ and ∞ + 0·∞ no ∞: on an unbounded base, coefficients
  // of opposite sign or a zero one do not combine.
  for (const auto& [base, g] : groups)
    if (g.merged && (g.signs & 4 || g.signs == 3) && mentions_infinity(pool, base)) return std::nullopt;
  // Cancelling x^(−1) − x^(−1) is valid only where x ≠ 0.
  std::vector<SideCondition> conditions;
  for (const auto& [base, g] : groups) {
    if (!g.sum.is_zero()) continue;
    if (hides_division_by_zero(pool, base)) return std::nullopt;
    if (mentions_infinity(pool, base)) return std::nullopt;  // ∞ − ∞ has no value
    add_divisor_conditions(pool, base, conditions);
  }
  absl::InlinedVector<ExprId, 32> terms;
  terms.reserve(groups.size());
  // Whether each output term splits back to its group's base, found while
  // the terms are made. The bases are distinct and no coefficient is 0, so
  // when the sum keeps the terms as its operands, this rule at the sum finds
  // nothing to merge, and only finds nodes it made here. A term that is a
  // sum does not stay an operand: it is spliced into the output, where its
  // own terms may meet the others' (even a sum of one term, which leaves
  // the count of operands as it was).
  bool collected = true;
  size_t built = 0;
  for (const auto& [base, g] : groups) {
    if ((++built & 16383) == 0) budget_step_or_throw();
    if (g.sum.is_zero()) continue;
    if (!g.merged && rebuilds_to_itself(pool, g.first_term)) {
      terms.push_back(g.first_term);
    } else {
      terms.push_back(build_term(g.sum, base, pool));
      collected = collected && splits_back(pool, terms.back(), base);
    }
    collected = collected && pool.kind(terms.back()) != NodeKind::Add;
  }
  ExprId r = terms.empty() ? pool.integer_i64(0) : terms.size() == 1 ? terms[0] : pool.add_of(terms);
  if (r == id) return std::nullopt;
  RuleStep step = single_step("collect_add_terms", id, r, std::move(conditions));
  step.rule_declines_value = collected && terms.size() >= 2;
  return step;
}

RuleResult apply_collect_mul_factors(ExprId id, ExprPool& pool) {
  const auto* m = std::get_if<node::Mul>(&pool.node(id));
  if (!m || m->children.size() < 2) return std::nullopt;
  // Usual case first, without exact arithmetic: no repeated base (no
  // neighbouring one for non-commuting factors) and no exponent 0.
  const size_t n = m->children.size();
  absl::InlinedVector<ExprId, 32> bases(n);
  // Through a plain pointer: the vector's own accessor would test where its
  // storage is at every factor.
  ExprId* base_of = bases.data();
  bool commute = true, zero = false;
  for (size_t k = 0; k < n; ++k) {
    const ExprId f = m->children[k];
    const PoolEntry& entry = pool.entry(f);  // one lookup for both questions
    commute = commute && entry.commutative;
    base_of[k] = f;
    if (const auto* p = std::get_if<node::Pow>(&entry.node))
      if (const mpz_class* e = integer_of(pool, p->exp)) {
        base_of[k] = p->base;
        zero = zero || sgn(*e) == 0;
      }
  }
  if (!zero && !(commute ? has_repeat(bases) : has_adjacent_repeat(bases))) return std::nullopt;
  // Commuting factors merge by base wherever they stand, others only with
  // the factor before them; either way the bases keep their first order. A
  // factor whose base is not itself is a power with an Integer exponent.
  Grouping<ExactSum> grouping;
  auto& merged = grouping.groups;
  bool merged_any = false;
  for (size_t k = 0; k < n; ++k) {
    const ExprId b = base_of[k];
    ExactSum e(1);
    if (b != m->children[k]) {
      const mpz_class& z = *integer_of(pool, std::get<node::Pow>(pool.node(m->children[k])).exp);
      if (sgn(z) < 0 && is_integer_value(pool, b, 0)) return std::nullopt;
      // ∞^0 has no value, and ∞^2·∞^(−1) is ∞·0: neither is a power of ∞.
      if (sgn(z) <= 0 && mentions_infinity(pool, b) &&
          (sgn(z) == 0 || std::count(bases.begin(), bases.end(), b) > 1))
        return std::nullopt;
      e = ExactSum(z);
    }
    if (commute) {
      merged_any = grouping.add(b, e) || merged_any;
    } else if (!merged.empty() && merged.back().first == b) {
      merged.back().second += e;
      merged_any = true;
    } else {
      merged.emplace_back(b, std::move(e));
    }
  }
  bool any_zero = false;
  for (const auto& [base, e] : merged) any_zero = any_zero || e.is_zero();
  if (!any_zero && !merged_any) return std::nullopt;

  // A cancelled base (x·x^(−1)) is valid only where it is non-zero; ∞/∞ has no value at all.
  std::vector<SideCondition> conditions;
  absl::InlinedVector<ExprId, 16> factors;
  // Commuting factors come out with one base each, and the product of them
  // only sorts them, unless a base is a product (spliced into the output) or
  // a factor left to the power 1 is itself an Integer power (whose base is
  // another one's): then the rule would decline at its own output.
  bool distinct_bases = commute;
  for (const auto& [base, exponent] : merged) {
    if (exponent.is_zero()) {
      if (mentions_infinity(pool, base)) return std::nullopt;
      conditions.push_back(SideCondition::non_zero(base));
      continue;
    }
    const ExprData& b = pool.node(base);
    distinct_bases = distinct_bases && !std::holds_alternative<node::Mul>(b);
    if (exponent.equals(1)) {
      const auto* p = std::get_if<node::Pow>(&b);
      distinct_bases = distinct_bases && !(p && pool.kind(p->exp) == NodeKind::Integer);
      factors.push_back(base);
      continue;
    }
    ExprId e = number_node(exponent, pool);
    factors.push_back(pool.pow(base, e));
  }
  ExprId out = factors.empty() ? pool.integer_i64(1) : factors.size() == 1 ? factors[0] : pool.mul_of(factors);
  if (out == id) return std::nullopt;
  RuleStep step = single_step("collect_mul_factors", id, out, std::move(conditions));
  step.rule_declines_value = distinct_bases;
  return step;
}

}  // namespace quorvane
