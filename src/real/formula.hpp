#pragma once
// The logic formula tree of real algebra and the operations the decision
// procedures share: reading it from a predicate expression, negation normal
// form, constant folding, inspection, conversion back and the atom
// polynomials of the CAD fragment. Trees are immutable and share nodes.
#include <cstddef>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "kernel/pool.hpp"
#include "kernel/subs.hpp"
#include "real/cad_error.hpp"

namespace quorvane::real {

enum class FKind : uint8_t { Atom, And, Or, Not, True, False, Forall, Exists };

struct FNode;
using Formula = std::shared_ptr<const FNode>;

struct FNode {
  FKind kind;
  PredicateKind atom = PredicateKind::True;  // Atom only
  std::vector<ExprId> args;                  // Atom only
  ExprId var{};                              // Forall / Exists
  Formula left, right;                       // And / Or (both), Not / quantifiers (left)
};

// Most nodes a formula read from an expression may have: every walk below
// recurses once per level, and no sentence of that size is decidable here.
inline constexpr size_t kMaxFormulaNodes = 4000;

Formula f_atom(PredicateKind k, std::vector<ExprId> args);
Formula f_and(Formula a, Formula b);
Formula f_or(Formula a, Formula b);
Formula f_not(Formula a);
Formula f_const(bool v);
Formula f_quant(bool forall, ExprId var, Formula body);

bool is_relation(PredicateKind k);
PredicateKind negated_relation(PredicateKind k);

// The fixed logic messages (E-LOGIC-001) for what is not a formula.
CadResult<Formula> formula_from_expr(ExprId expr, const ExprPool& pool);
Formula negation_normal_form(const Formula& f);
Formula fold_constants(const Formula& f);
bool has_quantifier(const Formula& f);
std::set<ExprId> formula_symbols(const Formula& f, const ExprPool& pool);
ExprId condition_to_expr(const Formula& f, ExprPool& pool);
ExprId atom_difference(ExprId lhs, ExprId rhs, ExprPool& pool);
// f with `var` replaced by `value` (bound occurrences are left alone); the
// logic error when the result is no longer a formula.
CadResult<Formula> substitute_in_formula(const Formula& f, ExprPool& pool, ExprId var, ExprId value);
// Exact three-valued truth of f under the assignment (quantifiers read as
// their bodies for ∃ and as unknown for ∀); absent when an atom is not a
// polynomial or not fully assigned.
std::optional<bool> eval_under(const Formula& f, ExprPool& pool, const SubsMap& assignment);
// The differences of the relation atoms of a quantifier-free formula, left to right.
CadResult<std::vector<ExprId>> formula_polynomials(const Formula& f, ExprPool& pool);

}  // namespace quorvane::real
