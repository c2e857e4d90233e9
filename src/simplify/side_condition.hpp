#pragma once
// A condition a rewrite relied on, or an assumption fact, about one expression.
#include "kernel/expr.hpp"

namespace quorvane {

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

}  // namespace quorvane
