#pragma once
// A condition a rewrite relied on, or an assumption fact, about one expression.
#include <string>
#include <vector>

#include "kernel/expr.hpp"

namespace quorvane {

class ExprPool;

struct SideCondition {
  enum class Kind : uint8_t { NonZero, Positive, InDomain };
  Kind kind;
  ExprId expr;
  Domain domain = Domain::Real;  // meaningful for InDomain only

  static SideCondition non_zero(ExprId e) { return {Kind::NonZero, e}; }
  static SideCondition positive(ExprId e) { return {Kind::Positive, e}; }
  static SideCondition in_domain(ExprId e, Domain d) { return {Kind::InDomain, e, d}; }

  bool operator==(const SideCondition& o) const {
    return kind == o.kind && expr == o.expr && (kind != Kind::InDomain || domain == o.domain);
  }
};

// "x ≠ 0", "x > 0", "x ∈ Real"; an expression too deep to print renders as a placeholder.
std::string side_condition_text(const ExprPool& pool, const SideCondition& sc);

// True exactly for an Integer or Rational node of value 0.
bool is_zero_expr(ExprId id, const ExprPool& pool);

// The positivity and non-zero facts a predicate states directly (x > 0, 0 < x,
// x ≠ 0, conjunctions of these); anything else yields nothing.
std::vector<SideCondition> facts_from_predicate(ExprId predicate, const ExprPool& pool);

// Appends `sc` unless the list already holds the same fact.
void add_fact_once(std::vector<SideCondition>& facts, const SideCondition& sc);

// Adds the facts implied by symbol domains anywhere in `root` (every node kind
// entered): Positive symbols give Positive then NonZero, NonZero symbols NonZero.
void collect_symbol_facts(const ExprPool& pool, ExprId root, std::vector<SideCondition>& facts);

}  // namespace quorvane
