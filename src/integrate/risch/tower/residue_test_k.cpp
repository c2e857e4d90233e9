#include "integrate/risch/tower/residue_test_k.hpp"

#include "budget/budget.hpp"
#include "integrate/risch/rde/k_rational.hpp"

namespace quorvane {

namespace {

ResidueTestOutcome residue_test(const NumberField& field, const KPoly& a_num, const KPoly& a_den,
                                const KPoly& eta_num, const KPoly& eta_den, int64_t k) {
  if (k < 1 || eta_num.empty() || eta_den.empty() || a_den.empty()) return ResidueTestNoVerdict{};
  // θ must be transcendental over K̄(x): η must not be a derivative there.
  if (!std::holds_alternative<RdeNoSolution>(solve_rational_rde_k(field, {}, eta_num, eta_den)))
    return ResidueTestNoVerdict{};
  const ParamRdeOutcome r = solve_parametric_rde_k(field, a_num, a_den, eta_num, eta_den, k);
  if (const auto* c = std::get_if<ParamRdeConstant>(&r)) return ResidueTestPassed{c->c};
  if (std::holds_alternative<RdeNoSolution>(r)) return ResidueTestNoSolution{};
  return ResidueTestNoVerdict{};
}

}  // namespace

ResidueTestOutcome primitive_residue_test_k(const NumberField& field, const KPoly& a_num, const KPoly& a_den,
                                            const KPoly& eta_num, const KPoly& eta_den, int64_t k) {
  try {
    return residue_test(field, a_num, a_den, eta_num, eta_den, k);
  } catch (const BudgetExhausted& stop) {
    // A pending interpreter signal must still reach the interpreter; a stop of
    // the budget or the cancel flag is only the end of the test.
    if (stop.signal_pending) throw;
    return ResidueTestNoVerdict{};
  }
}

}  // namespace quorvane
