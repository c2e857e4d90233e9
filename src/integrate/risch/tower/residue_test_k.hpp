#pragma once
// The top-coefficient test of a polynomial Σ a_i·θ^i in a logarithm θ with
// θ' = η, all over K(x) for a number field K. An elementary integral has the
// form Σ b_i·θ^i + Σ c_j·log(v_j) with b_{k+1} a constant and the logarithms
// free of θ (θ is primitive, so no polynomial in it is special), so for a top
// degree k ≥ 1 the coefficient of θ^k gives a_k = b_k' + (k+1)·c·η with
// b_k in K̄(x) and c constant. That linear problem has coefficients in K, so a
// solution over K̄ gives one over K: "no solution" over K(x) is a proof.
#include <cstdint>
#include <variant>

#include "integrate/field/number_field.hpp"

namespace quorvane {

// c with a_k − (k+1)·c·η a derivative in K(x).
struct ResidueTestPassed {
  KElem c;
};
// A cap, an inverse that does not exist in K, a stop of the budget or the
// cancel flag, or an η that is itself a derivative in K(x) (θ would then not
// be transcendental).
struct ResidueTestNoVerdict {};
struct ResidueTestNoSolution {};
using ResidueTestOutcome = std::variant<ResidueTestPassed, ResidueTestNoVerdict, ResidueTestNoSolution>;

ResidueTestOutcome primitive_residue_test_k(const NumberField& field, const KPoly& a_num, const KPoly& a_den,
                                            const KPoly& eta_num, const KPoly& eta_den, int64_t k);

}  // namespace quorvane
