#include "integrate/risch/radical_collect.hpp"

#include <absl/container/flat_hash_set.h>

#include "budget/budget.hpp"
#include "poly/qpoly_convert.hpp"

namespace quorvane {

namespace {

// P when e is a polynomial of degree at least 1 in x.
std::optional<QPoly> radicand(ExprId e, ExprId x, const ExprPool& pool) {
  auto p = expr_to_qpoly(e, x, pool);
  if (!p) return std::nullopt;
  QPoly t = qpoly_trimmed(std::move(*p));
  if (qpoly_degree(t) < 1) return std::nullopt;
  return t;
}

// A shared subterm is walked once: its radicals are in out already.
void walk(ExprId e, ExprId x, const ExprPool& pool, std::vector<RadicalPair>& out, absl::flat_hash_set<ExprId>& seen) {
  if (!seen.insert(e).second) return;
  budget_poll();
  const ExprData& d = pool.node(e);
  if (const auto* s = std::get_if<node::Add>(&d)) {
    for (ExprId c : s->children) walk(c, x, pool, out, seen);
  } else if (const auto* m = std::get_if<node::Mul>(&d)) {
    for (ExprId c : m->children) walk(c, x, pool, out, seen);
  } else if (const auto* w = std::get_if<node::Pow>(&d)) {
    if (const auto* r = std::get_if<node::Rational>(&pool.node(w->exp))) {
      const mpz_class& den = r->value.inner.get_den();
      if (den.fits_slong_p() && den >= 2) {
        if (auto p = radicand(w->base, x, pool)) {
          out.push_back({uint64_t(den.get_si()), std::move(*p), e});
          return;
        }
      }
    }
    walk(w->base, x, pool, out, seen);
  } else if (const auto* f = std::get_if<node::Func>(&d)) {
    const Head h = pool.head(e);
    if (f->args.size() != 1 || (h != Head::sqrt && h != Head::cbrt)) return;
    if (auto p = radicand(f->args[0], x, pool)) out.push_back({h == Head::sqrt ? 2U : 3U, std::move(*p), e});
  }
}

}  // namespace

void collect_radical_pairs(ExprId e, ExprId x, const ExprPool& pool, std::vector<RadicalPair>& out) {
  if (!check_depth(pool, e)) return;
  absl::flat_hash_set<ExprId> seen;
  walk(e, x, pool, out, seen);
}

std::optional<RadicalPair> collect_radicals(ExprId e, ExprId x, const ExprPool& pool) {
  std::vector<RadicalPair> all;
  collect_radical_pairs(e, x, pool, all);
  if (all.empty()) return std::nullopt;
  for (const RadicalPair& r : all)
    if (!same_radical(r, all.front())) return std::nullopt;
  return all.front();
}

}  // namespace quorvane
