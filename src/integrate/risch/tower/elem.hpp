#pragma once
// Elements of a tower Q(x)(θ1)…(θm) of any height: level 0 is Q(x), level i
// the quotients of two polynomials in θi over level i − 1, kept canonical
// (coprime, denominator monic) so that equality is equality of the lists.
// `LevelField` is level i as a coefficient field with its derivation
// (θi' = wi·θi on an Exp level, θi' = wi on a Log level), so that the tower
// algorithms of diff_field.hpp, risch/tower/hermite.hpp and risch/tower/residue.hpp run
// on every level.
#include <cstddef>
#include <optional>
#include <vector>

#include "integrate/risch/fields/diff_field.hpp"

namespace quorvane {

struct TowerElem {
  RatFn r;                        // level 0
  std::vector<TowerElem> num, den;  // level ≥ 1: coefficients of θ^0, θ^1, … over the level below
  bool operator==(const TowerElem&) const = default;
};

struct TowerLevel {
  bool exp;
  TowerElem w;    // on the level below: η' (Exp) or g'/g (Log)
  TowerElem arg;  // η or g on the level below
};

struct LevelField {
  using Elem = TowerElem;
  const std::vector<TowerLevel>* levels;  // levels[i − 1] describes θi
  size_t level;
  // The steps the tower's arithmetic has taken, charged against the step
  // limit (the default one without a budget); none: not counted.
  uint64_t* steps = nullptr;

  LevelField below() const { return {levels, level - 1, steps}; }
  TowerElem zero() const;
  TowerElem one() const;
  bool is_zero(const TowerElem& a) const { return level == 0 ? a.r.is_zero() : a.num.empty(); }
  bool is_one(const TowerElem& a) const;
  TowerElem add(const TowerElem& a, const TowerElem& b) const;
  TowerElem sub(const TowerElem& a, const TowerElem& b) const;
  TowerElem mul(const TowerElem& a, const TowerElem& b) const;
  std::optional<TowerElem> inv(const TowerElem& a) const;
  TowerElem derive(const TowerElem& a) const;
  TowerElem rational(const mpq_class& c) const;
  // The rational value of a constant element; none for anything else.
  std::optional<mpq_class> constant_of(const TowerElem& a) const;
  // θ of this level (level ≥ 1).
  TowerElem theta() const;
  // An element of the level below as an element of this level.
  TowerElem embed(TowerElem a) const;
  // The value at x = point[0], θi = point[i] (the θi taken as indeterminates);
  // none where a denominator vanishes.
  std::optional<mpq_class> evaluate(const TowerElem& a, const std::vector<mpq_class>& point) const;

 private:
  // Charges an operation of Q(x) that combines `pairs` pairs of
  // coefficients; past the step limit it throws BudgetExhausted.
  void charge(uint64_t pairs) const;
};

// num/den over the level below as an element of `f` (f.level ≥ 1).
TowerElem tower_frac(const LevelField& f, FPoly<LevelField> num, FPoly<LevelField> den);
// D(p) for p a polynomial in θ of `f` with coefficients on the level below.
FPoly<LevelField> tower_poly_derive(const LevelField& f, const FPoly<LevelField>& p);

// Whether t = Σ r_k·v_k for rationals r_k (all on level `f`): the r_k when
// the identity holds exactly, none when values at sample points prove that
// no such r_k exist; `undecided` is set when neither was shown.
std::optional<std::vector<mpq_class>> tower_rational_combination(const LevelField& f, const TowerElem& t,
                                                                 const std::vector<TowerElem>& v, bool& undecided);

}  // namespace quorvane
