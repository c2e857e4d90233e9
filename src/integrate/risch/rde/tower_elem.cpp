/*
 * Solves y' + f·y = c over a stack of levels by recursion that ends at Q(x), where the rational
 * solver answers. If f contains θ, forced reads the coefficients of y off the leading coefficient
 * of f; if not, separated makes one equation per power of θ and sends it to solve_tower_elem_rde
 * one level down. k does arithmetic on whole elements and b = k.below() on their θ coefficients,
 * so the two must not be mixed.
 */
#include "integrate/risch/rde/tower_elem.hpp"

#include <algorithm>
#include <cstdint>
#include <map>

#include "budget/budget.hpp"
#include "integrate/risch/rde/rational.hpp"
#include "integrate/risch/tower/simple_tower.hpp"
#include "integrate/risch/tower/hermite.hpp"

namespace quorvane {

namespace {

// Σ c_i·θ^i over the level below, i of either sign; none when the
// denominator is not a power of θ.
std::optional<std::map<int64_t, TowerElem>> laurent(const LevelField& k, const TowerElem& e) {
  const LevelField b = k.below();
  for (size_t i = 0; i + 1 < e.den.size(); ++i)
    if (!b.is_zero(e.den[i])) return std::nullopt;
  const int64_t shift = int64_t(e.den.size()) - 1;
  std::map<int64_t, TowerElem> out;
  // Zero coefficients are left out, so the map is empty only for e = 0. With denominator θ, num =
  // [p, 0, q] gives {−1: p, 1: q}.
  for (size_t i = 0; i < e.num.size(); ++i)
    if (!b.is_zero(e.num[i])) out.emplace(int64_t(i) - shift, e.num[i]);
  return out;
}

// v·θ^i.
TowerElem monomial(const LevelField& k, const TowerElem& v, int64_t i) {
  const LevelField b = k.below();
  FPoly<LevelField> power(size_t(i < 0 ? -i : i) + 1, b.zero());
  power.back() = b.one();
  if (i >= 0) {
    power.back() = v;
    return tower_frac(k, std::move(power), {b.one()});
  }
  return tower_frac(k, {v}, std::move(power));
}

// What is left of c after y is put in; zero exactly when y solves the equation.
TowerElem residual(const LevelField& k, const TowerElem& f, const TowerElem& c, const TowerElem& y) {
  return k.sub(c, k.add(k.derive(y), k.mul(f, y)));
}

TowerRdeOutcome checked(const LevelField& k, const TowerElem& f, const TowerElem& c, TowerElem y) {
  if (!k.is_zero(residual(k, f, c, y))) return RdeUndecided{AlgRdeError::SubstitutionCheckFailed};
  return y;
}

TowerRdeOutcome rational_level(const TowerElem& f, const TowerElem& c) {
  const RdeOutcome s = solve_rational_rde(f.r.num, f.r.den, c.r.num, c.r.den);
  if (const auto* u = std::get_if<RdeUndecided>(&s)) return *u;
  if (std::holds_alternative<RdeNoSolution>(s)) return RdeNoSolution{};
  const auto& sol = std::get<RdeSolved>(s);
  return TowerElem{RatFn::make(sol.numerator, sol.denominator), {}, {}};
}

// The w of every level up to and including the one below k, on that level.
std::vector<TowerElem> lower_ws(const LevelField& k) {
  const LevelField b = k.below();
  std::vector<TowerElem> out;
  // levels[i − 1] describes level i, but its w lives one level lower and must be embedded step by
  // step. For k.level = 3, the w of level 1 is embedded on levels 1 and 2, that of level 2 on
  // level 2 only.
  for (size_t i = 1; i < k.level; ++i) {
    TowerElem w = (*k.levels)[i - 1].w;  // on level i − 1
    for (size_t j = i; j <= b.level; ++j) w = LevelField{k.levels, j, k.steps}.embed(std::move(w));
    out.push_back(std::move(w));
  }
  return out;
}

// On an Exp level: the degree i where y_i' + (i·w + f_0)·y_i = 0 may have a
// solution y_i ≠ 0, i.e. i·w + f_0 is a rational combination of the lower
// levels' w (f_0 being a derivative). `unsure` when this was not decided.
std::optional<int64_t> homogeneous_degree(const LevelField& k, const TowerElem& f0, bool& unsure) {
  const LevelField b = k.below();
  std::vector<TowerElem> basis{(*k.levels)[k.level - 1].w};
  for (TowerElem& w : lower_ws(k)) basis.push_back(std::move(w));
  auto r = tower_rational_combination(b, f0, basis, unsure);
  if (!r) return std::nullopt;
  // basis[0] is this level's own w, so cancelling its share of f_0 needs i = −r[0]: f_0 = −3·w
  // gives 3. A fractional value matches no power of θ.
  const mpq_class i = -(*r)[0];
  if (i.get_den() != 1 || !i.get_num().fits_slong_p()) return std::nullopt;
  return i.get_num().get_si();
}

// A simple normal pole of c (θ excepted on an Exp level): no solution, since
// f has no pole there.
bool simple_normal_pole(const LevelField& k, const TowerElem& c) {
  const LevelField b = k.below();
  FPoly<LevelField> normal = c.den;
  if ((*k.levels)[k.level - 1].exp)
    while (normal.size() > 1 && b.is_zero(normal[0])) normal.erase(normal.begin());
  if (normal.size() <= 1) return false;
  const std::vector<FPoly<LevelField>> factors = fpoly_squarefree(b, normal);
  // factors[0] holds the factors of multiplicity one. If it is constant, the normal poles have
  // higher order, and false then proves nothing about a solution.
  return !factors.empty() && factors[0].size() > 1;
}

// Used when f has degree d ≥ 1 in θ. Dividing by the leading coefficient of f fixes each
// coefficient of y, so no equation has to be solved on the level below.
TowerRdeOutcome forced(const LevelField& k, const TowerElem& f, const TowerElem& c) {
  const LevelField b = k.below();
  const bool exp = (*k.levels)[k.level - 1].exp;
  const auto cs = laurent(k, c);
  if (!cs || (!exp && cs->begin()->first < 0)) {
    if (simple_normal_pole(k, c)) return RdeNoSolution{};
    return RdeUndecided{AlgRdeError::NoCompleteBound};
  }
  const int64_t d = int64_t(f.num.size()) - 1;
  const int64_t top = cs->rbegin()->first - d;
  int64_t bottom = exp ? cs->begin()->first : 0;
  bool unsure = false;
  if (exp) {
    const TowerElem f0 = f.num[0];
    // Below the lowest power of c, the lowest coefficient of y must solve the homogeneous
    // equation. If c starts at θ^2 and that degree is 0, bottom drops to 0.
    if (auto i = homogeneous_degree(k, f0, unsure)) bottom = std::min(bottom, *i);
  }
  // If the homogeneous degree was not decided, bottom may be too high, and an empty window is then
  // no proof.
  if (top < bottom) return unsure ? TowerRdeOutcome{RdeUndecided{AlgRdeError::NoCompleteBound}} : RdeNoSolution{};
  if (top - bottom > kMaxRischDegree) return RdeUndecided{AlgRdeError::AnsatzSizeCap};
  const TowerElem lead_inv = *b.inv(f.num.back());
  TowerElem r = c, y = k.zero();
  for (int64_t j = top; j >= bottom; --j) {
    budget_poll();
    // r changes with each term, so its coefficients are read afresh; once r is zero the map is
    // empty and the remaining steps are skipped.
    const auto rs = laurent(k, r);
    if (!rs) return RdeUndecided{AlgRdeError::SubstitutionCheckFailed};
    const auto at = rs->find(j + d);
    if (at == rs->end()) continue;
    const TowerElem term = monomial(k, b.mul(at->second, lead_inv), j);
    y = k.add(y, term);
    r = k.sub(r, k.add(k.derive(term), k.mul(f, term)));
  }
  if (!k.is_zero(r)) return unsure ? TowerRdeOutcome{RdeUndecided{AlgRdeError::NoCompleteBound}} : RdeNoSolution{};
  return y;
}

// Used when f is free of θ. On an Exp level the powers of θ do not mix, while on a Log level the
// derivative of θ^(i+1) feeds into power i, which forces the order from the top down.
TowerRdeOutcome separated(const LevelField& k, const TowerElem& f, const TowerElem& c) {
  const LevelField b = k.below();
  const TowerLevel& level = (*k.levels)[k.level - 1];
  const auto cs = laurent(k, c);
  if (!cs || (!level.exp && cs->begin()->first < 0)) {
    if (simple_normal_pole(k, c)) return RdeNoSolution{};
    return RdeUndecided{AlgRdeError::NoCompleteBound};
  }
  const TowerElem f_low = f.num[0];
  TowerElem y = k.zero();
  if (level.exp) {
    for (const auto& [i, ci] : *cs) {
      budget_poll();
      const TowerElem fi = b.add(b.mul(b.rational(mpq_class(long(i))), level.w), f_low);
      // With fi = 0 the equation is y_i' = c_i, a plain integration, which is left undecided here.
      if (b.is_zero(fi)) return RdeUndecided{AlgRdeError::NoCompleteBound};
      TowerRdeOutcome s = solve_tower_elem_rde(b, fi, ci);
      // The powers are independent on an Exp level, so a proof that one has no solution holds for
      // the whole equation and is passed on as it is.
      if (!std::holds_alternative<TowerElem>(s)) return s;
      y = k.add(y, monomial(k, std::get<TowerElem>(s), i));
    }
    return checked(k, f, c, std::move(y));
  }
  // y_i' + f·y_i = c_i − (i + 1)·w·y_(i+1), from the top.
  TowerElem above = b.zero();
  const int64_t hi = cs->rbegin()->first;
  if (hi > kMaxRischDegree) return RdeUndecided{AlgRdeError::AnsatzSizeCap};
  for (int64_t i = hi; i >= 0; --i) {
    budget_poll();
    // Powers missing from c are visited too, since y_(i+1) can contribute: with c_1 absent and y_2
    // ≠ 0 the right side is −2·w·y_2.
    const auto at = cs->find(i);
    TowerElem rhs = at == cs->end() ? b.zero() : at->second;
    rhs = b.sub(rhs, b.mul(b.rational(mpq_class(long(i + 1))), b.mul(level.w, above)));
    if (b.is_zero(rhs)) {
      // y_i is taken as 0, and the reset keeps an older coefficient from entering the next step.
      above = b.zero();
      continue;
    }
    TowerRdeOutcome s = solve_tower_elem_rde(b, f_low, rhs);
    // The right side depends on which y_(i+1) was picked, and another choice might have worked, so
    // even a proven failure here counts as undecided.
    if (!std::holds_alternative<TowerElem>(s)) return RdeUndecided{AlgRdeError::NoCompleteBound};
    above = std::get<TowerElem>(s);
    y = k.add(y, monomial(k, above, i));
  }
  return checked(k, f, c, std::move(y));
}

}  // namespace

TowerRdeOutcome solve_tower_elem_rde(const LevelField& k, const TowerElem& f, const TowerElem& c) {
  budget_poll();
  // The solvers below read the first and last entry of the Laurent map of c, so a zero c has to be
  // answered here.
  if (k.is_zero(c)) return k.zero();
  if (k.level == 0) return rational_level(f, c);
  if (k.is_zero(f) || f.den.size() != 1) return RdeUndecided{AlgRdeError::NoCompleteBound};
  TowerRdeOutcome out = f.num.size() >= 2 ? forced(k, f, c) : separated(k, f, c);
  // forced returns y without calling checked, so its result is put through the full equation here.
  if (const auto* y = std::get_if<TowerElem>(&out)) return checked(k, f, c, *y);
  return out;
}

}  // namespace quorvane
