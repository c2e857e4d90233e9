#pragma once
// Rational Risch differential equations over K(x), K = Q[t]/(m) a number
// field: y' + f·y = g with f in K[x], a linear solver over K, and the
// parametric equation y' + c·(k+1)·w = a for a constant c in K.
//
// The answers are three-way. A step that cannot be carried out in K (a zero
// divisor when m is reducible) is undecided with IrreducibilityUnproved, never
// "no solution"; a stop of the budget or the cancel flag unwinds as
// BudgetExhausted.
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "integrate/field/number_field.hpp"
#include "integrate/risch/rde/outcome.hpp"

namespace quorvane {

struct KRdeSolved {
  KPoly numerator;
  KPoly denominator;  // monic, coprime to the numerator; [1] for the zero solution
};
using KRdeOutcome = std::variant<KRdeSolved, RdeNoSolution, RdeUndecided>;

KRdeOutcome solve_rational_rde_k(const NumberField& field, const KPoly& f, const KPoly& g_num, const KPoly& g_den);

// One solution (free variables zero); none when inconsistent; undecided when
// a pivot has no inverse modulo m.
using KLinearOutcome = std::variant<std::vector<KElem>, RdeNoSolution, RdeUndecided>;
KLinearOutcome solve_linear_system_k(const NumberField& field, std::vector<std::vector<KElem>> rows,
                                     std::vector<KElem> rhs, size_t n);

struct ParamRdeConstant {
  KElem c;
};
struct ParamRdeNotApplicable {};
using ParamRdeOutcome = std::variant<ParamRdeConstant, ParamRdeNotApplicable, RdeNoSolution, RdeUndecided>;
// y' + c·(k+1)·w = a with a = a_num/a_den, w = w_num/w_den; answers c.
ParamRdeOutcome solve_parametric_rde_k(const NumberField& field, const KPoly& a_num, const KPoly& a_den,
                                       const KPoly& w_num, const KPoly& w_den, int64_t k);

}  // namespace quorvane
