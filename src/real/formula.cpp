/*
 * Reads predicate expressions into immutable formula trees, rewrites and inspects them, and turns
 * them back into expressions. Reader refuses oversized or malformed input. negation_normal_form
 * pushes negations down to the atoms, after which fold_constants can remove the constants this
 * exposes. Rewrites may create new atom nodes, so a table keyed by node address has to be built
 * from the final tree. Relations reach polynomial form through atom_difference, which eval_under
 * and formula_polynomials share.
 */
#include "real/formula.hpp"

#include <absl/container/flat_hash_set.h>

#include "kernel/structural.hpp"
#include "real/qterms.hpp"

namespace quorvane::real {

namespace {

Formula make(FNode n) { return std::make_shared<const FNode>(std::move(n)); }

// Recursive descent over the logical level of an expression; the arithmetic below a relation stays
// as ExprIds and is not counted. Use a fresh Reader for each formula, as `nodes` accumulates over
// the whole recursion.
struct Reader {
  const ExprPool& pool;
  size_t nodes = 0;

  CadResult<Formula> read(ExprId id) {
    // Counted per visit and before descending, so a subexpression with two parents counts twice
    // and the recursion depth is bounded as well. Exactly kMaxFormulaNodes visits are still
    // accepted.
    if (++nodes > kMaxFormulaNodes) return std::unexpected(cad_refusal("formula has too many nodes for the CAD"));
    const ExprData& d = pool.node(id);
    if (const auto* p = std::get_if<node::Predicate>(&d)) {
      switch (p->kind) {
        case PredicateKind::True: return f_const(true);
        case PredicateKind::False: return f_const(false);
        case PredicateKind::Not: {
          if (p->args.size() != 1) return std::unexpected(logic_error("Not predicate arity must be 1"));
          auto inner = read(p->args[0]);
          if (!inner) return inner;
          return f_not(*inner);
        }
        case PredicateKind::And:
        case PredicateKind::Or: {
          const bool is_and = p->kind == PredicateKind::And;
          // The neutral element: an empty And is true, an empty Or is false.
          if (p->args.empty()) return f_const(is_and);
          auto acc = read(p->args[0]);
          if (!acc) return acc;
          Formula f = *acc;
          // The tree is binary, so arguments are folded to the left: And(a, b, c) becomes (a ∧ b)
          // ∧ c.
          for (size_t i = 1; i < p->args.size(); ++i) {
            auto next = read(p->args[i]);
            if (!next) return next;
            f = is_and ? f_and(f, *next) : f_or(f, *next);
          }
          return f;
        }
        default:
          // Any remaining kind with two arguments becomes an atom here; eval_under and
          // formula_polynomials test is_relation before treating it as a comparison.
          if (p->args.size() != 2) return std::unexpected(logic_error("relation arity must be 2"));
          return f_atom(p->kind, p->args);
      }
    }
    if (const auto* q = std::get_if<node::Forall>(&d)) {
      auto body = read(q->body);
      if (!body) return body;
      return f_quant(true, q->var, *body);
    }
    if (const auto* q = std::get_if<node::Exists>(&d)) {
      auto body = read(q->body);
      if (!body) return body;
      return f_quant(false, q->var, *body);
    }
    return std::unexpected(logic_error("expression is not a predicate or quantified formula"));
  }
};

}  // namespace

Formula f_atom(PredicateKind k, std::vector<ExprId> args) {
  return make(FNode{FKind::Atom, k, std::move(args), {}, nullptr, nullptr});
}
Formula f_and(Formula a, Formula b) { return make(FNode{FKind::And, {}, {}, {}, std::move(a), std::move(b)}); }
Formula f_or(Formula a, Formula b) { return make(FNode{FKind::Or, {}, {}, {}, std::move(a), std::move(b)}); }
Formula f_not(Formula a) { return make(FNode{FKind::Not, {}, {}, {}, std::move(a), nullptr}); }
Formula f_const(bool v) { return make(FNode{v ? FKind::True : FKind::False, {}, {}, {}, nullptr, nullptr}); }
Formula f_quant(bool forall, ExprId var, Formula body) {
  return make(FNode{forall ? FKind::Forall : FKind::Exists, {}, {}, var, std::move(body), nullptr});
}

// Depends on the declaration order of PredicateKind: each kind up to and including Ne counts as a
// relation, so a kind inserted before Ne would be taken for one.
bool is_relation(PredicateKind k) { return static_cast<int>(k) <= static_cast<int>(PredicateKind::Ne); }

// Exact complements, valid because the reals are totally ordered: not a < b is a ≥ b. Other kinds
// come back unchanged, so callers test is_relation first.
PredicateKind negated_relation(PredicateKind k) {
  switch (k) {
    case PredicateKind::Lt: return PredicateKind::Ge;
    case PredicateKind::Ge: return PredicateKind::Lt;
    case PredicateKind::Le: return PredicateKind::Gt;
    case PredicateKind::Gt: return PredicateKind::Le;
    case PredicateKind::Eq: return PredicateKind::Ne;
    case PredicateKind::Ne: return PredicateKind::Eq;
    default: return k;
  }
}

CadResult<Formula> formula_from_expr(ExprId expr, const ExprPool& pool) { return Reader{pool}.read(expr); }

// A negation moves down one level, by De Morgan's laws or by swapping the quantifier, and the
// result is processed again until the negation meets an atom: ¬(x < 0 ∧ y = 0) becomes ¬(x < 0) ∨
// ¬(y = 0), then x ≥ 0 ∨ y ≠ 0.
Formula negation_normal_form(const Formula& f) {
  switch (f->kind) {
    case FKind::And: return f_and(negation_normal_form(f->left), negation_normal_form(f->right));
    case FKind::Or: return f_or(negation_normal_form(f->left), negation_normal_form(f->right));
    case FKind::Forall:
    case FKind::Exists: return f_quant(f->kind == FKind::Forall, f->var, negation_normal_form(f->left));
    case FKind::Not: {
      const Formula& g = f->left;
      switch (g->kind) {
        case FKind::And: return negation_normal_form(f_or(f_not(g->left), f_not(g->right)));
        case FKind::Or: return negation_normal_form(f_and(f_not(g->left), f_not(g->right)));
        case FKind::Not: return negation_normal_form(g->left);
        case FKind::True: return f_const(false);
        case FKind::False: return f_const(true);
        case FKind::Forall: return negation_normal_form(f_quant(false, g->var, f_not(g->left)));
        case FKind::Exists: return negation_normal_form(f_quant(true, g->var, f_not(g->left)));
        case FKind::Atom:
          if (is_relation(g->atom)) return f_atom(negated_relation(g->atom), g->args);
          if (g->atom == PredicateKind::True) return f_const(false);
          if (g->atom == PredicateKind::False) return f_const(true);
          return f;
      }
      return f;
    }
    default: return f;
  }
}

// Works bottom-up, so a constant deep in the tree can collapse the connectives above it: (False ∧
// p) ∨ q becomes q. Quantifiers are kept even over a constant body, and a Not is rebuilt around
// its folded operand.
Formula fold_constants(const Formula& f) {
  switch (f->kind) {
    case FKind::And: {
      Formula a = fold_constants(f->left), b = fold_constants(f->right);
      if (a->kind == FKind::False || b->kind == FKind::False) return f_const(false);
      if (a->kind == FKind::True) return b;
      if (b->kind == FKind::True) return a;
      return f_and(a, b);
    }
    case FKind::Or: {
      Formula a = fold_constants(f->left), b = fold_constants(f->right);
      if (a->kind == FKind::True || b->kind == FKind::True) return f_const(true);
      if (a->kind == FKind::False) return b;
      if (b->kind == FKind::False) return a;
      return f_or(a, b);
    }
    case FKind::Not: return f_not(fold_constants(f->left));
    case FKind::Forall:
    case FKind::Exists: return f_quant(f->kind == FKind::Forall, f->var, fold_constants(f->left));
    default: return f;
  }
}

bool has_quantifier(const Formula& f) {
  switch (f->kind) {
    case FKind::Forall:
    case FKind::Exists: return true;
    case FKind::And:
    case FKind::Or: return has_quantifier(f->left) || has_quantifier(f->right);
    case FKind::Not: return has_quantifier(f->left);
    default: return false;
  }
}

// Bound variables are included, even those absent from their body, so the result is not the set of
// free symbols.
std::set<ExprId> formula_symbols(const Formula& f, const ExprPool& pool) {
  std::set<ExprId> out;
  auto walk = [&](auto&& self, const Formula& g) -> void {
    switch (g->kind) {
      case FKind::Atom: {
        absl::flat_hash_set<ExprId> s;
        for (ExprId a : g->args) collect_symbols(a, pool, s);
        out.insert(s.begin(), s.end());
        return;
      }
      case FKind::And:
      case FKind::Or: self(self, g->left); self(self, g->right); return;
      case FKind::Not: self(self, g->left); return;
      case FKind::Forall:
      case FKind::Exists: out.insert(g->var); self(self, g->left); return;
      default: return;
    }
  };
  walk(walk, f);
  return out;
}

ExprId condition_to_expr(const Formula& f, ExprPool& pool) {
  switch (f->kind) {
    case FKind::And:
    case FKind::Or: {
      ExprId a = condition_to_expr(f->left, pool);
      ExprId b = condition_to_expr(f->right, pool);
      return pool.predicate(f->kind == FKind::And ? PredicateKind::And : PredicateKind::Or, {a, b});
    }
    case FKind::Not: return pool.pred_not(condition_to_expr(f->left, pool));
    case FKind::True: return pool.pred_true();
    case FKind::False: return pool.pred_false();
    case FKind::Atom: return pool.predicate(f->atom, f->args);
    case FKind::Forall: return pool.forall(f->var, condition_to_expr(f->left, pool));
    case FKind::Exists: return pool.exists(f->var, condition_to_expr(f->left, pool));
  }
  return pool.pred_false();
}

// Moves everything to one side, so a relation between lhs and rhs becomes the same relation
// between the difference and 0: x < 3 turns into x + (−1)·3 < 0.
ExprId atom_difference(ExprId lhs, ExprId rhs, ExprPool& pool) {
  return pool.add({lhs, pool.mul({pool.integer_i32(-1), rhs})});
}

CadResult<Formula> substitute_in_formula(const Formula& f, ExprPool& pool, ExprId var, ExprId value) {
  SubsMap mapping;
  mapping.emplace(var, value);
  // The detour through an expression lets subs do the replacement. The formula is then read
  // afresh, so its nodes are new and the node limit applies again.
  const ExprId e = subs(condition_to_expr(f, pool), mapping, pool);
  return formula_from_expr(e, pool);
}

std::optional<bool> eval_under(const Formula& f, ExprPool& pool, const SubsMap& assignment) {
  switch (f->kind) {
    case FKind::True: return true;
    case FKind::False: return false;
    case FKind::Not: {
      auto v = eval_under(f->left, pool, assignment);
      if (!v) return v;
      return !*v;
    }
    case FKind::And:
    case FKind::Or: {
      const bool is_and = f->kind == FKind::And;
      auto a = eval_under(f->left, pool, assignment);
      // One operand can settle the result while the other is unknown: false for And, true for Or.
      // Otherwise both must be known.
      if (a && *a != is_and) return a;
      auto b = eval_under(f->right, pool, assignment);
      if (b && *b != is_and) return b;
      if (a && b) return is_and;
      return std::nullopt;
    }
    case FKind::Exists: return eval_under(f->left, pool, assignment);
    // A single assignment cannot establish a claim about all values.
    case FKind::Forall: return std::nullopt;
    case FKind::Atom: {
      if (f->atom == PredicateKind::True) return true;
      if (f->atom == PredicateKind::False) return false;
      if (!is_relation(f->atom) || f->args.size() != 2) return std::nullopt;
      const ExprId diff = subs(atom_difference(f->args[0], f->args[1], pool), assignment, pool);
      // No variables are allowed here, so a symbol left without a value makes the conversion fail.
      // On success the only possible term is the constant, and no term means zero: x < 3 at x = 1
      // gives −2, hence true.
      auto q = to_qterms(pool, diff, {});
      if (!q) return std::nullopt;
      const mpq_class v = q->empty() ? mpq_class(0) : q->begin()->second;
      switch (f->atom) {
        case PredicateKind::Lt: return v < 0;
        case PredicateKind::Le: return v <= 0;
        case PredicateKind::Gt: return v > 0;
        case PredicateKind::Ge: return v >= 0;
        case PredicateKind::Eq: return v == 0;
        default: return v != 0;
      }
    }
  }
  return std::nullopt;
}

// The inner walk returns an error or nothing, and the first error from the left ends it. Constants
// add no entry. A Not adds the same difference as its atom, since negation changes the test on the
// sign but not the polynomial.
CadResult<std::vector<ExprId>> formula_polynomials(const Formula& f, ExprPool& pool) {
  std::vector<ExprId> out;
  auto walk = [&](auto&& self, const Formula& g) -> std::optional<CadError> {
    switch (g->kind) {
      case FKind::Atom:
        if (!is_relation(g->atom)) {
          if (g->atom == PredicateKind::True || g->atom == PredicateKind::False) return std::nullopt;
          return cad_refusal("only relation atoms are supported in CAD QE");
        }
        if (g->args.size() != 2) return logic_error("relational predicate arity must be 2");
        out.push_back(atom_difference(g->args[0], g->args[1], pool));
        return std::nullopt;
      case FKind::Not:
        // Deeper negations have to be removed beforehand, which negation_normal_form does.
        if (g->left->kind != FKind::Atom)
          return cad_refusal("`Not` expects a relational atom underneath in this CAD fragment");
        if (!is_relation(g->left->atom)) return cad_refusal("NOT is only supported on relation atoms");
        return self(self, g->left);
      case FKind::And:
      case FKind::Or:
        if (auto e = self(self, g->left)) return e;
        return self(self, g->right);
      case FKind::Forall:
      case FKind::Exists: return cad_refusal("expected quantifier-free Boolean combination of polynomials");
      default: return std::nullopt;
    }
  };
  if (auto e = walk(walk, f)) return std::unexpected(*e);
  return out;
}

}  // namespace quorvane::real
