#pragma once
// The logarithmic part of a simple element a/d of one tower level Q(x)(θ)
// (d squarefree, normal and monic, deg a < deg d): R(z) = res_θ(d, a − z·D(d))
// has the residues as roots. When R/lc(R) has a non-constant coefficient,
// some residue is not constant and ∫a/d has no elementary form over the tower
// whatever the polynomial part does (the residue criterion), so the answer
// is a proof. Constant rational residues c give the logarithms
// c·log(gcd(d, a − c·D(d))); residues of higher degree are left undecided.
#include <variant>

#include "integrate/risch/tower_derivation.hpp"

namespace quorvane {

// Largest deg d the resultant is formed for.
inline constexpr size_t kMaxResidueDegree = 64;

struct ResidueLogs {
  std::vector<std::pair<mpq_class, TPoly>> logs;  // c·log(v), v monic in θ
  TExpr rest;  // a/d − Σ c·D(v)/v: in Q(x) on an Exp level, 0 on a Log level
};
// The coefficient of z^power of R/lc(R) that is not constant.
struct NonConstantResidue {
  RatFn coefficient;
  size_t power;
};
// An irreducible factor over Q of degree ≥ 2 of R/lc(R).
struct AlgebraicResidues {
  QPoly factor;
};
struct ResidueTooLarge {};
using ResidueOutcome = std::variant<ResidueLogs, NonConstantResidue, AlgebraicResidues, ResidueTooLarge>;

// res_θ(a, b) over Q(x).
RatFn tpoly_resultant(const TPoly& a, const TPoly& b);

template <class Level>
ResidueOutcome residue_reduce(const RatFn& w, const TPoly& a, const TPoly& d);

extern template ResidueOutcome residue_reduce<ExpLevel>(const RatFn&, const TPoly&, const TPoly&);
extern template ResidueOutcome residue_reduce<LogLevel>(const RatFn&, const TPoly&, const TPoly&);

}  // namespace quorvane
