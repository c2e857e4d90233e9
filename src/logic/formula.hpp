#pragma once
// Logic formulas built from predicate expressions: a small owned tree with
// binary connectives, read by the SMT-LIB export and the decision procedures.
// Atoms and quantifiers refer to pool expressions by id.
#include <expected>
#include <memory>
#include <string_view>
#include <vector>

#include "kernel/pool.hpp"

namespace quorvane::logic {

struct Formula {
  enum class Kind : uint8_t { Atom, And, Or, Not, True, False, Forall, Exists };
  Kind kind = Kind::True;
  // Atom
  std::vector<ExprId> args;
  PredicateKind predicate = PredicateKind::True;
  // And, Or (left, right); Not (left); Forall, Exists (left is the body)
  std::unique_ptr<Formula> left, right;
  ExprId var{};  // Forall, Exists

  Formula() = default;
  Formula(Formula&&) = default;
  Formula& operator=(Formula&&) = default;
  // Dismantles the tree without recursion: a fold of many operands is a long spine.
  ~Formula();

  static Formula truth(bool value);
  static Formula atom(PredicateKind kind, std::vector<ExprId> args);
  static Formula and_(Formula l, Formula r);
  static Formula or_(Formula l, Formula r);
  static Formula not_(Formula inner);
  static Formula quantified(bool universal, ExprId var, Formula body);
};

// The formula a predicate or quantified expression states, or a fixed message.
std::expected<Formula, std::string_view> formula_from_expr(ExprId id, const ExprPool& pool);

}  // namespace quorvane::logic
