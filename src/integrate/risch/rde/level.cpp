/*
 * Settles D(y) + f·y = c on a single level: it screens f and the denominator of c, fixes a window
 * bottom…top of θ powers, and peels c from the highest power down. Two values carry the state of
 * the loop: r is the part of c not yet accounted for, y the sum of the terms chosen, and c = r +
 * D(y) + f·y holds after each step. A zero r at the end is therefore the substitution check
 * itself.
 */
#include "integrate/risch/rde/level.hpp"

#include <algorithm>
#include <type_traits>

#include "budget/budget.hpp"
#include "integrate/risch/tower/simple_tower.hpp"
#include "integrate/risch/tower/hermite.hpp"

namespace quorvane {

namespace {

// The power m of a denominator θ^m; none for any other denominator.
std::optional<int64_t> theta_power_of(const TPoly& den) {
  for (size_t i = 0; i + 1 < den.size(); ++i)
    if (!den[i].is_zero()) return std::nullopt;
  return int64_t(den.size()) - 1;
}

// The coefficient of θ^degree, with t.den taken as θ^m: for m = 2, degree −1 reads num[1]. Degrees
// outside num give zero.
RatFn laurent_coeff(const TExpr& t, int64_t degree) {
  const int64_t i = degree + int64_t(t.den.size()) - 1;
  return i >= 0 && i < int64_t(t.num.size()) ? t.num[size_t(i)] : RatFn{};
}

// v·θ^j.
TExpr monomial(const RatFn& v, int64_t j) {
  TPoly p(size_t(j < 0 ? -j : j) + 1);
  p.back() = RatFn::from_int(1);
  if (j >= 0) {
    p.back() = v;
    return TExpr::make(std::move(p), {RatFn::from_int(1)});
  }
  return TExpr::make({v}, std::move(p));
}

TExpr zero_element() {
  TExpr z;
  return z;
}

}  // namespace

template <class Level>
LevelRdeOutcome solve_level_rde(const RatFn& w, const TExpr& f, const TExpr& c) {
  constexpr bool exp = std::is_same_v<Level, ExpLevel>;
  if (f.den.size() != 1 || f.num.size() < 2) return RdeUndecided{AlgRdeError::NoCompleteBound};
  if (c.is_zero()) return zero_element();
  const int64_t d = int64_t(f.num.size()) - 1;
  const auto m = theta_power_of(c.den);
  if (!m || (!exp && *m != 0)) {
    // A simple normal pole of c (a squarefree factor of multiplicity one,
    // θ excepted on an Exp level) cannot be matched.
    TPoly normal = c.den;
    // On an Exp level θ divides its own derivative, so it is not normal and its powers are
    // stripped first.
    if (exp)
      while (normal.size() > 1 && normal[0].is_zero()) normal.erase(normal.begin());
    const std::vector<TPoly> factors = fpoly_squarefree(QxDiff{}, normal);
    if (!factors.empty() && factors[0].size() > 1) return RdeNoSolution{};
    return RdeUndecided{AlgRdeError::NoCompleteBound};
  }
  // c is nonzero, so the scan stops inside num. For c = (θ^2 + 1)/θ, m = 1 gives lo = −1 and hi =
  // 1.
  int64_t lo = 0;
  while (c.num[size_t(lo)].is_zero()) ++lo;
  lo -= *m;
  const int64_t hi = int64_t(c.num.size()) - 1 - *m;
  const int64_t top = hi - d;
  int64_t bottom = exp ? lo : 0;
  if constexpr (exp) {
    // a·u' + f_0 = 0 for a constant integer a.
    const RatFn a = RatFn::mul(RatFn::neg(f.num[0]), *RatFn::inv(w));
    if (a.num.size() <= 1 && a.den.size() == 1) {
      const mpq_class v = a.num.empty() ? mpq_class(0) : a.num[0];
      if (v.get_den() == 1 && v.get_num().fits_slong_p()) bottom = std::min(bottom, v.get_num().get_si());
    }
  }
  if (top < bottom) return RdeNoSolution{};
  if (top - bottom > kMaxRischDegree) return RdeUndecided{AlgRdeError::AnsatzSizeCap};
  const RatFn lead_inv = *RatFn::inv(f.num.back());
  TExpr r = c;
  TExpr y = zero_element();
  for (int64_t j = top; j >= bottom; --j) {
    budget_poll();
    // D(term) has no power above θ^j and d ≥ 1, so only f·term reaches θ^(j+d) and v is forced.
    // With f = 2θ and c = 6θ^2, j = 1 gives v = 6/2 = 3.
    const RatFn v = RatFn::mul(laurent_coeff(r, j + d), lead_inv);
    if (v.is_zero()) continue;
    const TExpr term = monomial(v, j);
    y = TExpr::add(y, term);
    r = TExpr::add(r, TExpr::neg(TExpr::add(texpr_derivative<Level>(w, term), TExpr::mul(f, term))));
  }
  if (!r.is_zero()) return RdeNoSolution{};
  return y;
}

template LevelRdeOutcome solve_level_rde<ExpLevel>(const RatFn&, const TExpr&, const TExpr&);
template LevelRdeOutcome solve_level_rde<LogLevel>(const RatFn&, const TExpr&, const TExpr&);

}  // namespace quorvane
