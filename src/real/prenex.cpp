/*
 * Pulls quantifiers to the front by recursion over the formula, joining the prefixes of both sides
 * at each conjunction or disjunction. Before a join, Builder compares the bound and free symbols
 * of the two sides and renames the bound ones that clash. The set of taken names is filled from
 * the whole formula before build starts, so a fresh name cannot meet a symbol in a part not yet
 * visited. The map of renamed symbols is handed over with the result at the end.
 */
#include "real/prenex.hpp"

#include <set>
#include <string>

#include "budget/budget.hpp"

namespace quorvane::real {

namespace {

struct Builder {
  ExprPool& pool;
  std::set<std::string> taken;  // names of every symbol of the sentence
  std::map<ExprId, ExprId> renamed;
  size_t counter = 0;

  ExprId fresh(ExprId of) {
    const std::string base = std::get<node::Symbol>(pool.node(of)).name + "__cad";
    std::string name;
    do name = base + std::to_string(++counter);
    while (taken.contains(name));
    taken.insert(name);
    const ExprId s = pool.symbol(name, Domain::Real);
    // A symbol that is itself a replacement is traced to its source: if x became x__cad1 and that
    // becomes x__cad2, both map to x.
    auto it = renamed.find(of);
    renamed[s] = it == renamed.end() ? of : it->second;
    return s;
  }

  // Changes prefix and matrix together; v must be bound in p, since a free v would be replaced in
  // the matrix as well.
  CadResult<void> rename(Prenex& p, ExprId v) {
    const ExprId w = fresh(v);
    for (Quantifier& q : p.prefix)
      if (q.var == v) q.var = w;
    auto m = substitute_in_formula(p.matrix, pool, v, w);
    if (!m) return std::unexpected(m.error());
    p.matrix = *m;
    return {};
  }

  static std::set<ExprId> bound(const Prenex& p) {
    std::set<ExprId> out;
    for (const Quantifier& q : p.prefix) out.insert(q.var);
    return out;
  }

  std::set<ExprId> free(const Prenex& p) const {
    std::set<ExprId> out = formula_symbols(p.matrix, pool);
    for (const Quantifier& q : p.prefix) out.erase(q.var);
    return out;
  }

  CadResult<Prenex> build(const Formula& f) {
    budget_poll();
    switch (f->kind) {
      case FKind::Forall:
      case FKind::Exists: {
        if (pool.kind(f->var) != NodeKind::Symbol) return std::unexpected(cad_refusal("a bound variable must be a symbol"));
        auto inner = build(f->left);
        if (!inner) return inner;
        if (bound(*inner).contains(f->var)) return inner;  // rebound inside: this quantifier binds nothing
        // Inserted in front because the inner prefix is already complete and this quantifier
        // encloses it.
        inner->prefix.insert(inner->prefix.begin(), Quantifier{f->kind == FKind::Forall, f->var});
        return inner;
      }
      case FKind::And:
      case FKind::Or: {
        auto a = build(f->left);
        if (!a) return a;
        auto b = build(f->right);
        if (!b) return b;
        // These sets are taken before the renames below. Renaming bound variables leaves the free
        // sets as they were, so free_b still holds in the second loop.
        const std::set<ExprId> bound_a = bound(*a), free_a = free(*a), free_b = free(*b);
        for (ExprId v : bound(*b))
          if (bound_a.contains(v) || free_a.contains(v))
            if (auto r = rename(*b, v); !r) return std::unexpected(r.error());
        for (ExprId v : bound_a)
          if (free_b.contains(v))
            if (auto r = rename(*a, v); !r) return std::unexpected(r.error());
        Prenex out{std::move(a->prefix), f->kind == FKind::And ? f_and(a->matrix, b->matrix) : f_or(a->matrix, b->matrix),
                   {}};
        out.prefix.insert(out.prefix.end(), b->prefix.begin(), b->prefix.end());
        return out;
      }
      // Nothing below another kind is searched for quantifiers, which is why the input must be in
      // negation normal form.
      default: return Prenex{{}, f, {}};
    }
  }
};

}  // namespace

CadResult<Prenex> prenex_form(const Formula& f, ExprPool& pool) {
  Builder b{pool, {}, {}, 0};
  for (ExprId s : formula_symbols(f, pool))
    if (const auto* sym = std::get_if<node::Symbol>(&pool.node(s))) b.taken.insert(sym->name);
  auto p = b.build(f);
  if (!p) return p;
  p->renamed = std::move(b.renamed);
  return p;
}

}  // namespace quorvane::real
