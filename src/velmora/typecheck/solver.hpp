#pragma once
// Constraint problems over atom terms and their solver.
#include <expected>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "velmora/typecheck/atoms.hpp"
#include "velmora/typecheck/type_error.hpp"

namespace velmora {

struct ConstraintError {
  enum class Kind { Inconsistent, Unconstrained, NoneSatisfied, Impossible };
  Kind kind = Kind::Unconstrained;
  AtomTerm term;
  ArcSort s1, s2;
  std::vector<ConstraintError> list;
  ImpossibleConstraint impossible;
  TypeError to_type_error() const;
};

// Sorts of atom terms; copied for snapshots (problems are small).
using Assignment = std::unordered_map<AtomTerm, ArcSort, AtomTermHash>;

struct Problem {
  std::vector<Constraint> constraints;
  std::vector<AtomTerm> range;  // insertion-ordered, no duplicates
  std::unordered_set<AtomTerm, AtomTermHash> in_range;

  void add_range(const AtomTerm& t);
  std::expected<Assignment, ConstraintError> solve() const;
};

Expr atom_term_expr(const AtomTerm& t);

}  // namespace velmora
