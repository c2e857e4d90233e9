#include "simplify/collect_rules.hpp"

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>
#include <absl/container/inlined_vector.h>

#include <algorithm>
#include <span>

#include "simplify/node_tests.hpp"
#include "simplify/term.hpp"

namespace quorvane {

namespace {

// Groups values by base id; the result order is the order of first appearance.
template <class V>
struct Grouping {
  absl::flat_hash_map<ExprId, size_t> index;
  std::vector<std::pair<ExprId, V>> groups;

  // Returns true when the base was seen before.
  bool add(ExprId base, const V& v) {
    auto [it, fresh] = index.try_emplace(base, groups.size());
    if (fresh) {
      groups.emplace_back(base, v);
      return false;
    }
    groups[it->second].second += v;
    return true;
  }
};

// Whether some id occurs twice: pairwise for short lists, hashed for long ones.
bool has_repeat(std::span<const ExprId> ids) {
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

bool has_adjacent_repeat(std::span<const ExprId> ids) {
  return std::adjacent_find(ids.begin(), ids.end()) != ids.end();
}

bool hides_division_by_zero(const ExprPool& pool, ExprId base) {
  if (is_negative_power_of_zero(pool, base)) return true;
  if (const auto* m = std::get_if<node::Mul>(&pool.node(base)))
    for (ExprId f : m->children)
      if (is_negative_power_of_zero(pool, f)) return true;
  return false;
}

struct FactorRecord {
  mpz_class exponent;
  ExprId base;
};

FactorRecord factor_record(const ExprPool& pool, ExprId f) {
  if (const auto* p = std::get_if<node::Pow>(&pool.node(f)))
    if (const mpz_class* e = integer_of(pool, p->exp)) return {*e, p->base};
  return {mpz_class(1), f};
}

}  // namespace

RuleResult apply_collect_add_terms(ExprId id, ExprPool& pool) {
  const auto* a = std::get_if<node::Add>(&pool.node(id));
  if (!a || a->children.size() < 2) return std::nullopt;
  {
    // Usual case first, without exact arithmetic: distinct bases and no zero
    // coefficient leave nothing to merge. The bases intern the same nodes the
    // full split below would, so the pool grows the same way either way.
    absl::InlinedVector<ExprId, 8> bases;
    bases.reserve(a->children.size());
    bool zero = false;
    for (ExprId t : a->children) {
      bool z = false;
      bases.push_back(split_base(t, pool, true, z));
      zero = zero || z;
    }
    if (!zero && !has_repeat(bases)) return std::nullopt;
  }
  Grouping<mpq_class> g;
  for (ExprId t : a->children) {
    SplitTerm s = split_coefficient(t, pool, true);
    g.add(s.base, s.coefficient ? *s.coefficient : mpq_class(1));
  }
  bool any_zero = false;
  for (const auto& [base, c] : g.groups) any_zero = any_zero || c == 0;
  if (!any_zero && g.groups.size() == a->children.size()) return std::nullopt;
  // Cancelling x^(−1) − x^(−1) is valid only where x ≠ 0.
  std::vector<SideCondition> conditions;
  for (const auto& [base, c] : g.groups) {
    if (c != 0) continue;
    if (hides_division_by_zero(pool, base)) return std::nullopt;
    if (mentions_infinity(pool, base)) return std::nullopt;  // ∞ − ∞ has no value
    add_divisor_conditions(pool, base, conditions);
  }
  std::vector<ExprId> terms;
  for (const auto& [base, c] : g.groups)
    if (c != 0) terms.push_back(build_term(c, base, pool));
  ExprId r = terms.empty() ? pool.integer_i64(0) : terms.size() == 1 ? terms[0] : pool.add(std::move(terms));
  if (r == id) return std::nullopt;
  return single_step("collect_add_terms", id, r, std::move(conditions));
}

RuleResult apply_collect_mul_factors(ExprId id, ExprPool& pool) {
  const auto* m = std::get_if<node::Mul>(&pool.node(id));
  if (!m || m->children.size() < 2) return std::nullopt;
  {
    // Usual case first, without exact arithmetic: no repeated base (no
    // neighbouring one for non-commuting factors) and no exponent 0.
    absl::InlinedVector<ExprId, 8> bases;
    bases.reserve(m->children.size());
    bool commute = true, zero = false;
    for (ExprId f : m->children) {
      commute = commute && pool.entry(f).commutative;
      ExprId b = f;
      if (const auto* p = std::get_if<node::Pow>(&pool.node(f)))
        if (const mpz_class* e = integer_of(pool, p->exp)) {
          b = p->base;
          zero = zero || sgn(*e) == 0;
        }
      bases.push_back(b);
    }
    if (!zero && !(commute ? has_repeat(bases) : has_adjacent_repeat(bases))) return std::nullopt;
  }
  bool all_commute = true;
  std::vector<FactorRecord> records;
  records.reserve(m->children.size());
  for (ExprId f : m->children) {
    all_commute = all_commute && pool.entry(f).commutative;
    records.push_back(factor_record(pool, f));
  }
  for (const FactorRecord& r : records)
    if (sgn(r.exponent) < 0 && is_integer_value(pool, r.base, 0)) return std::nullopt;

  std::vector<FactorRecord> merged;
  bool merged_any = false;
  if (all_commute) {
    Grouping<mpz_class> g;
    for (const FactorRecord& r : records) merged_any = g.add(r.base, r.exponent) || merged_any;
    for (auto& [base, e] : g.groups) merged.push_back({std::move(e), base});
  } else {
    for (FactorRecord& r : records) {
      if (!merged.empty() && merged.back().base == r.base) {
        merged.back().exponent += r.exponent;
        merged_any = true;
      } else {
        merged.push_back(std::move(r));
      }
    }
  }
  bool any_zero = false;
  for (const FactorRecord& r : merged) any_zero = any_zero || r.exponent == 0;
  if (!any_zero && !merged_any) return std::nullopt;

  // A cancelled base (x·x^(−1)) is valid only where it is non-zero; ∞/∞ has no value at all.
  std::vector<SideCondition> conditions;
  std::vector<ExprId> factors;
  for (const FactorRecord& r : merged) {
    if (r.exponent == 0) {
      if (mentions_infinity(pool, r.base)) return std::nullopt;
      conditions.push_back(SideCondition::non_zero(r.base));
      continue;
    }
    if (r.exponent == 1)
      factors.push_back(r.base);
    else
      factors.push_back(pool.pow(r.base, pool.integer(BigInt(r.exponent))));
  }
  ExprId out = factors.empty() ? pool.integer_i64(1) : factors.size() == 1 ? factors[0] : pool.mul(std::move(factors));
  if (out == id) return std::nullopt;
  return single_step("collect_mul_factors", id, out, std::move(conditions));
}

}  // namespace quorvane
