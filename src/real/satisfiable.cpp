/*
 * Decides whether a formula has a real solution, trying a cheap interval pass before the full CAD
 * decision. The expression becomes a normalised formula, the sign conditions of its symbols'
 * domains are conjoined to it, and a prenex form without universal quantifiers has its matrix read
 * as one interval per symbol. An empty intersection of exact maps settles the question as
 * unsatisfiable; otherwise a point is picked from the intervals and evaluated exactly. When that
 * gives no verdict, the whole formula goes to the CAD, whose witness is checked again. A default
 * outcome means Unsupported, and it is what the failure paths return.
 */
#include "real/satisfiable.hpp"

#include <absl/container/flat_hash_map.h>

#include <algorithm>
#include <map>
#include <optional>
#include <variant>

#include "budget/budget.hpp"
#include "kernel/var_bounds.hpp"
#include "kernel/subs.hpp"
#include "real/decide.hpp"
#include "real/formula.hpp"
#include "real/prenex.hpp"
#include "real/qterms.hpp"

namespace quorvane::real {

namespace {

// A map is exact when it describes every solution of its sub-formula, and
// partial when an Or contributed only its first feasible branch: an empty
// intersection then proves nothing.
struct Boxes {
  BoundMap vars;
  bool partial = false;
};
struct Unsat {};
struct Undetermined {};
using Verdict = std::variant<Boxes, Unsat, Undetermined>;

// The exact value of a constant expression (numbers, sums, products, integer powers).
std::optional<mpq_class> as_rational(const ExprPool& pool, ExprId id) {
  auto t = to_qterms(pool, id, {});
  if (!t) return std::nullopt;
  // Zero has no terms, so an empty result stands for 0 and must not be dereferenced.
  return t->empty() ? mpq_class(0) : t->begin()->second;
}

Verdict atom_verdict(const ExprPool& pool, PredicateKind kind, const std::vector<ExprId>& args) {
  if (!is_relation(kind) || args.size() != 2) return Undetermined{};
  bool sym_left;
  std::optional<mpq_class> r;
  ExprId x;
  if (pool.kind(args[0]) == NodeKind::Symbol && (r = as_rational(pool, args[1]))) {
    sym_left = true;
    x = args[0];
  } else if (pool.kind(args[1]) == NodeKind::Symbol && (r = as_rational(pool, args[0]))) {
    sym_left = false;
    x = args[1];
  } else {
    return Undetermined{};
  }
  // Written as x ∘ r.
  PredicateKind k = kind;
  // With the number on the left the relation is mirrored: 3 < x is read as x > 3. A mirrored
  // equation or disequation takes the default branch and stays undetermined.
  if (!sym_left) {
    switch (kind) {
      case PredicateKind::Lt: k = PredicateKind::Gt; break;
      case PredicateKind::Le: k = PredicateKind::Ge; break;
      case PredicateKind::Gt: k = PredicateKind::Lt; break;
      case PredicateKind::Ge: k = PredicateKind::Le; break;
      default: return Undetermined{};
    }
  }
  VarBounds v;
  switch (k) {
    case PredicateKind::Lt: v.upper = BoundEnd{*r, true}; break;
    case PredicateKind::Le: v.upper = BoundEnd{*r, false}; break;
    case PredicateKind::Gt: v.lower = BoundEnd{*r, true}; break;
    case PredicateKind::Ge: v.lower = BoundEnd{*r, false}; break;
    case PredicateKind::Eq: v.lower = v.upper = BoundEnd{*r, false}; break;
    default: return Undetermined{};
  }
  if (v.is_empty()) return Unsat{};
  Boxes b;
  b.vars.emplace(x, v);
  return b;
}

// An empty intersection refutes the conjunction when both maps are exact. For (x < 0 or x > 5) and
// x > 3 the Or hands over x < 0 marked partial, the intersection with x > 3 is empty, yet x = 6 is
// a solution, so the answer must be Undetermined.
Verdict conjoin(Boxes l, Boxes r) {
  const bool partial = l.partial || r.partial;
  auto both = conjoin_bounds(std::move(l.vars), std::move(r.vars));
  if (!both) {
    if (partial) return Undetermined{};
    return Unsat{};
  }
  return Boxes{std::move(*both), partial};
}

Verdict decide_intervals(const Formula& f, const ExprPool& pool) {
  budget_poll();
  switch (f->kind) {
    case FKind::True: return Boxes{};
    case FKind::False: return Unsat{};
    case FKind::Atom:
      if (f->atom == PredicateKind::True) return Boxes{};
      if (f->atom == PredicateKind::False) return Unsat{};
      return atom_verdict(pool, f->atom, f->args);
    case FKind::Not:
      if (f->left->kind == FKind::Atom && is_relation(f->left->atom))
        return atom_verdict(pool, negated_relation(f->left->atom), f->left->args);
      return Undetermined{};
    case FKind::And: {
      Verdict a = decide_intervals(f->left, pool);
      // An undetermined left side ends the And even if the right side would be unsatisfiable; that
      // loses a shortcut, not correctness, as the CAD is still asked.
      if (!std::holds_alternative<Boxes>(a)) return a;
      Verdict b = decide_intervals(f->right, pool);
      if (!std::holds_alternative<Boxes>(b)) return b;
      return conjoin(std::get<Boxes>(std::move(a)), std::get<Boxes>(std::move(b)));
    }
    case FKind::Or: {
      Verdict a = decide_intervals(f->left, pool);
      Verdict b = decide_intervals(f->right, pool);
      if (auto* m = std::get_if<Boxes>(&a)) {
        // The left box describes the whole Or just when the right branch is impossible; a feasible
        // or undetermined right branch may hold further solutions.
        m->partial = m->partial || !std::holds_alternative<Unsat>(b);
        return a;
      }
      if (std::holds_alternative<Unsat>(a)) return b;
      if (auto* m = std::get_if<Boxes>(&b)) {
        // The left branch was undetermined here, so it may hold solutions this box misses.
        m->partial = true;
        return b;
      }
      return Undetermined{};
    }
    case FKind::Exists:
    case FKind::Forall: return Undetermined{};  // read on prenex matrices only
  }
  return Undetermined{};
}

// Chooses a point inside a non-empty interval: 0 if unbounded, a closed single end itself, one
// step past a strict single end (x > 3 gives 4), and the midpoint of two ends, which is inside
// even when both are strict (1 < x < 2 gives 3/2).
mpq_class pick(const VarBounds& v) {
  if (!v.lower && !v.upper) return 0;
  if (!v.lower) return v.upper->strict ? v.upper->value - 1 : v.upper->value;
  if (!v.upper) return v.lower->strict ? v.lower->value + 1 : v.lower->value;
  return (v.lower->value + v.upper->value) / 2;
}

std::string rational_text(const mpq_class& q) { return q.get_str(); }

// The witness names every variable except the fresh ones of a renaming.
SatOutcome checked(const Formula& f, ExprPool& pool, const std::map<ExprId, mpq_class>& values,
                   const std::map<ExprId, ExprId>& renamed = {}) {
  SubsMap assignment;
  SatOutcome out{SatOutcome::Satisfiable, {}};
  for (const auto& [x, v] : values) {
    if (pool.kind(x) != NodeKind::Symbol) return {};
    assignment.emplace(x, pool.from_rational(v));
    if (!renamed.contains(x)) out.witness.emplace_back(std::get<node::Symbol>(pool.node(x)).name, rational_text(v));
  }
  // The evaluation must give a definite true; false and no value both yield Unsupported, as a
  // failed point refutes nothing.
  if (eval_under(f, pool, assignment) != std::optional<bool>(true)) return {};
  return out;
}

// The CAD decision of ∃ x1 … ∃ xn f over the free symbols of f. A witness of
// a quantified f is re-checked by deciding f at the witness.
SatOutcome by_cad(const Formula& f, ExprPool& pool) {
  auto p = prenex_form(f, pool);
  if (!p) return {};
  std::set<ExprId> free = formula_symbols(p->matrix, pool);
  for (const Quantifier& q : p->prefix) free.erase(q.var);
  Formula sentence = f;
  for (auto it = free.rbegin(); it != free.rend(); ++it) sentence = f_quant(false, *it, sentence);
  auto d = decide_formula(sentence, pool);
  if (!d) return {};
  if (!d->truth) return {SatOutcome::Unsatisfiable, {}};
  if (free.empty()) return {SatOutcome::Satisfiable, {}};
  if (!d->witness) return {};
  std::map<ExprId, mpq_class> values;
  for (ExprId x : free) {
    auto it = d->witness->find(x);
    if (it == d->witness->end()) return {};
    values.emplace(x, it->second);
  }
  if (!has_quantifier(f)) return checked(f, pool, values);
  // Evaluation at a point cannot settle quantifiers, so the values are substituted one symbol at a
  // time and the remaining sentence is decided afresh.
  Formula at = f;
  SatOutcome out{SatOutcome::Satisfiable, {}};
  for (const auto& [x, v] : values) {
    auto next = substitute_in_formula(at, pool, x, pool.from_rational(v));
    if (!next) return {};
    at = *next;
    out.witness.emplace_back(std::get<node::Symbol>(pool.node(x)).name, rational_text(v));
  }
  auto again = decide_formula(at, pool);
  if (!again || !again->truth) return {};
  return out;
}

}  // namespace

SatOutcome satisfiable(ExprId expr, ExprPool& pool) {
  auto f = formula_from_expr(expr, pool);
  if (!f) return {};
  Formula g = negation_normal_form(fold_constants(*f));
  // A symbol's domain is part of the question: p > 0 for a positive p, and so on.
  const ExprId zero = pool.integer_i32(0);
  // The range is computed once, before g grows, so the added atoms do not affect the loop.
  for (ExprId s : formula_symbols(g, pool)) {
    const auto* sym = std::get_if<node::Symbol>(&pool.node(s));
    if (!sym) return {};
    switch (sym->domain) {
      case Domain::Real: break;
      case Domain::Positive: g = f_and(f_atom(PredicateKind::Gt, {s, zero}), g); break;
      case Domain::NonNegative: g = f_and(f_atom(PredicateKind::Ge, {s, zero}), g); break;
      case Domain::NonZero: g = f_and(f_atom(PredicateKind::Ne, {s, zero}), g); break;
      default: return {};  // integer and complex unknowns are outside real algebra
    }
  }
  // Intervals on the matrix of an existential prenex form, whose bound
  // variables are renamed apart from the free ones.
  auto p = prenex_form(g, pool);
  if (!p) return {};
  // A universal variable cannot be given a chosen value, so intervals are used when all
  // quantifiers are existential.
  if (std::none_of(p->prefix.begin(), p->prefix.end(), [](const Quantifier& q) { return q.forall; })) {
    const Verdict v = decide_intervals(p->matrix, pool);
    if (std::holds_alternative<Unsat>(v)) return {SatOutcome::Unsatisfiable, {}};
    if (const auto* b = std::get_if<Boxes>(&v)) {
      std::map<ExprId, mpq_class> values;
      for (const auto& [x, iv] : b->vars) values.emplace(x, pick(iv));
      SatOutcome out = checked(p->matrix, pool, values, p->renamed);
      // A point that fails the check falls through to the CAD; the picked values say nothing about
      // other points.
      if (out.kind == SatOutcome::Satisfiable) return out;
    }
  }
  return by_cad(g, pool);
}

}  // namespace quorvane::real
