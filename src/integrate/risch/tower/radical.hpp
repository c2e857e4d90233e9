#pragma once
// The one radical a^(1/n) of an integrand whose radicand depends on x through
// an exp or log generator: a^(p/d) (d ≥ 2, the degree d), sqrt(a) and cbrt(a).
// Radicals inside call arguments or exponents are not looked at.
#include <absl/container/flat_hash_set.h>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "budget/budget.hpp"

#include "integrate/base/tower_generators.hpp"
#include "integrate/risch/fields/ratfn.hpp"
#include "kernel/pool.hpp"

namespace quorvane {

struct TowerRadical {
  int64_t n;  // at least 2
  ExprId radicand;
};

// Every radical of e reached through sums, products and power bases, each
// shared subterm once: a^(p/d) with d ≥ 2 (index d), sqrt(a) (2) and cbrt(a)
// (3). take(index, radicand, node) says whether it records the radical; the
// base of a power it does not take is walked into, the argument of a root call
// is not (nor are other calls' arguments or exponents).
template <class Take>
void walk_radicals(ExprId e, const ExprPool& pool, Take&& take) {
  absl::flat_hash_set<ExprId> seen;
  std::vector<ExprId> stack{e};
  while (!stack.empty()) {
    const ExprId n = stack.back();
    stack.pop_back();
    if (!seen.insert(n).second) continue;
    budget_poll();
    const ExprData& d = pool.node(n);
    if (const auto* s = std::get_if<node::Add>(&d)) {
      for (auto it = s->children.rbegin(); it != s->children.rend(); ++it) stack.push_back(*it);
    } else if (const auto* m = std::get_if<node::Mul>(&d)) {
      for (auto it = m->children.rbegin(); it != m->children.rend(); ++it) stack.push_back(*it);
    } else if (const auto* w = std::get_if<node::Pow>(&d)) {
      const auto* r = std::get_if<node::Rational>(&pool.node(w->exp));
      const mpz_class* den = r ? &r->value.inner.get_den() : nullptr;
      if (!(den && den->fits_slong_p() && *den >= 2 && take(int64_t(den->get_si()), w->base, n)))
        stack.push_back(w->base);
    } else if (const auto* f = std::get_if<node::Func>(&d); f && f->args.size() == 1) {
      const Head h = pool.head(n);
      if (h == Head::sqrt || h == Head::cbrt) take(h == Head::sqrt ? 2 : 3, f->args[0], n);
    }
  }
}

// Whether e depends on x and holds a tower generator.
bool depends_on_tower(ExprId e, ExprId x, const ExprPool& pool);
// Appends every (degree, radicand) met, in walk order (a shared subterm is
// walked once).
void collect_tower_radicals(ExprId e, ExprId x, const ExprPool& pool, std::vector<TowerRadical>& out);
// The radical when exactly one distinct (degree, radicand) pair is met.
std::optional<TowerRadical> find_tower_radical(ExprId e, ExprId x, const ExprPool& pool);

// Whether e holds both cbrt(a), the real cube root, and a fractional power of
// a, the principal one. Where a < 0 they are different roots, so e is not an
// element of one extension y^n = a.
bool mixes_cube_root_forms(ExprId e, ExprId a, const ExprPool& pool);

}  // namespace quorvane

namespace quorvane {

// One transcendental level K(θ) over K = Q(x): θ = exp(q) with θ' = q'·θ, or
// θ = log(q) with θ' = q'/q, q a non-constant polynomial of Q[x] (so θ is
// transcendental over K). w is q' or q'/q.
struct TranscendentalLevel {
  bool exp;
  RatFn w;
};

// None unless θ is such a call.
std::optional<TranscendentalLevel> transcendental_level(ExprId theta, ExprId x, const ExprPool& pool);

}  // namespace quorvane
