#pragma once
// An integrand in a two-level tower Q(x)(θ1)(θ2): θ1 = exp(u) or log(g1) with
// u, g1 in Q(x) (exponentials of rational multiples of one u merged into
// powers of θ1), and θ2 = exp(η) or log(g2) with η, g2 in Q(x)(θ1) (again
// exponentials of rational multiples of one η merged). The upper generator is
// certified transcendental over Q(x)(θ1) by the structure theorem: η' (or
// g2'/g2) is not a rational multiple of θ1's logarithmic derivative (u', or
// g1'/g1), which would make θ2 algebraic over the lower level. The integrand
// is read as Σ c_k·θ2^k with c_k in Q(x)(θ1) (k ≥ 0 on a Log level), or
// as a quotient of two polynomials in θ2 over Q(x)(θ1).
#include <expected>
#include <string>
#include <utility>
#include <vector>

#include "integrate/risch/tower/simple_tower.hpp"

namespace quorvane {

struct TwoLevelTower {
  SimpleTower lower;  // its integrand is unused (zero)
  ExprId lower_call;  // θ1 as an expression: exp(u) or log(g1)
  RatFn w1;           // u' on an Exp level, g1'/g1 on a Log level
  SimpleTower::Kind upper_kind;
  TExpr upper;        // η or g2 in Q(x)(θ1)
  ExprId upper_call;  // θ2 as an expression: exp(η) or log(g2)
  std::vector<std::pair<int64_t, TExpr>> terms;  // (k, c_k), k ascending, c_k ≠ 0
  // When θ2 is in a denominator: f = num/den in Q(x)(θ1)[θ2] and no terms.
  std::vector<TExpr> num, den;
};

std::expected<TwoLevelTower, std::string> two_level_tower(ExprId f, ExprId x, ExprPool& pool);

}  // namespace quorvane
