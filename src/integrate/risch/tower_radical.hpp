#pragma once
// The one radical a^(1/n) of an integrand whose radicand depends on x through
// an exp or log generator: a^(p/d) (d ≥ 2, the degree d), sqrt(a) and cbrt(a).
// Radicals inside call arguments or exponents are not looked at.
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "integrate/driver/tower_generators.hpp"
#include "integrate/risch/ratfn.hpp"
#include "kernel/pool.hpp"

namespace quorvane {

struct TowerRadical {
  int64_t n;  // at least 2
  ExprId radicand;
};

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
