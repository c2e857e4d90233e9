/*
 * Builds and tears down the owned formula tree, and turns pool expressions into it.
 * formula_from_expr recurses through quantifiers, Not, And and Or, wrapping each converted operand
 * with the static builders, while the operands of a relation stay as pool ids inside an atom. A
 * failure in an operand is returned at once as its fixed message, so a caller gets a whole tree or
 * none.
 */
#include "logic/formula.hpp"

#include "base/depth_guard.hpp"

namespace quorvane::logic {

namespace {

std::unique_ptr<Formula> boxed(Formula f) { return std::make_unique<Formula>(std::move(f)); }

// Relies on the relation kinds being numbered first in PredicateKind, with Ne the last of them;
// render_atom makes the same test.
bool is_relation(PredicateKind k) { return static_cast<uint8_t>(k) <= static_cast<uint8_t>(PredicateKind::Ne); }

}  // namespace

Formula::~Formula() {
  std::vector<std::unique_ptr<Formula>> pending;
  if (left) pending.push_back(std::move(left));
  if (right) pending.push_back(std::move(right));
  while (!pending.empty()) {
    // The node's children move to the worklist before it is freed at the end of the iteration, so
    // its own destructor finds both pointers null and cannot descend.
    std::unique_ptr<Formula> f = std::move(pending.back());
    pending.pop_back();
    if (f->left) pending.push_back(std::move(f->left));
    if (f->right) pending.push_back(std::move(f->right));
  }
}

Formula Formula::truth(bool value) {
  Formula f;
  f.kind = value ? Kind::True : Kind::False;
  return f;
}

Formula Formula::atom(PredicateKind kind, std::vector<ExprId> args) {
  Formula f;
  f.kind = Kind::Atom;
  f.predicate = kind;
  f.args = std::move(args);
  return f;
}

Formula Formula::and_(Formula l, Formula r) {
  Formula f;
  f.kind = Kind::And;
  f.left = boxed(std::move(l));
  f.right = boxed(std::move(r));
  return f;
}

Formula Formula::or_(Formula l, Formula r) {
  Formula f = and_(std::move(l), std::move(r));
  f.kind = Kind::Or;
  return f;
}

Formula Formula::not_(Formula inner) {
  Formula f;
  f.kind = Kind::Not;
  f.left = boxed(std::move(inner));
  return f;
}

Formula Formula::quantified(bool universal, ExprId var, Formula body) {
  Formula f;
  f.kind = universal ? Kind::Forall : Kind::Exists;
  f.var = var;
  f.left = boxed(std::move(body));
  return f;
}

std::expected<Formula, std::string_view> formula_from_expr(ExprId id, const ExprPool& pool) {
  // The pool's depth bounds the recursion below.
  if (pool.entry(id).depth > kDepthLimit) return std::unexpected("formula nesting exceeds the depth limit");
  const ExprData& n = pool.node(id);
  if (const auto* q = std::get_if<node::Forall>(&n)) {
    auto body = formula_from_expr(q->body, pool);
    if (!body) return body;
    return Formula::quantified(true, q->var, std::move(*body));
  }
  if (const auto* q = std::get_if<node::Exists>(&n)) {
    auto body = formula_from_expr(q->body, pool);
    if (!body) return body;
    return Formula::quantified(false, q->var, std::move(*body));
  }
  const auto* p = std::get_if<node::Predicate>(&n);
  if (!p) return std::unexpected("expression is not a predicate or quantified formula");
  if (is_relation(p->kind)) {
    if (p->args.size() != 2) return std::unexpected("relation arity must be 2");
    return Formula::atom(p->kind, p->args);
  }
  switch (p->kind) {
    case PredicateKind::True: return Formula::truth(true);
    case PredicateKind::False: return Formula::truth(false);
    case PredicateKind::Not: {
      if (p->args.size() != 1) return std::unexpected("Not predicate arity must be 1");
      auto inner = formula_from_expr(p->args[0], pool);
      if (!inner) return inner;
      return Formula::not_(std::move(*inner));
    }
    default: break;
  }
  const bool conj = p->kind == PredicateKind::And;
  // An empty And is true and an empty Or is false, the neutral element of each.
  if (p->args.empty()) return Formula::truth(conj);
  auto acc = formula_from_expr(p->args[0], pool);
  if (!acc) return acc;
  // Folds to the left: And(a, b, c) becomes and_(and_(a, b), c), the left spine that the
  // destructor and render_formula walk with a loop. A single operand comes back unwrapped.
  for (size_t i = 1; i < p->args.size(); ++i) {
    auto next = formula_from_expr(p->args[i], pool);
    if (!next) return next;
    acc = conj ? Formula::and_(std::move(*acc), std::move(*next)) : Formula::or_(std::move(*acc), std::move(*next));
  }
  return acc;
}

}  // namespace quorvane::logic
