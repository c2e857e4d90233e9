#pragma once
// FLINT's multivariate integer polynomials behind MultiPoly: products in
// budgeted pieces, GCD, exact division and factorisation.
// Inputs with a degree above kMaxFlintDegree in some variable are not handed
// to FLINT: GCD and division report absent, factorisation FlintFailure.
#include <memory>

#include "poly/fmpz_mpoly.hpp"
#include "poly/multipoly.hpp"

namespace quorvane {

// The FLINT forms of two polynomials over one variable list in one context:
// the one with fewer variables is rebuilt in the other's (they differ only
// when terms use more slots than the variable list names).
struct SharedContextForms {
  const FmpzMpoly* a;
  const FmpzMpoly* b;
  std::unique_ptr<FmpzMpoly> rebuilt;
};
SharedContextForms shared_context_forms(const MultiPoly& a, const MultiPoly& b);

// One FLINT call, unpriced: MultiPoly::gcd prices it.
std::unique_ptr<FmpzMpoly> flint_mpoly_gcd(const FmpzMpoly& a, const FmpzMpoly& b);
// a·b (one context), handed to FLINT in pieces of at most kMaxFlintCallWork
// term products with a budget poll between them, the partial products summed
// pairwise.
std::unique_ptr<FmpzMpoly> flint_product(const FmpzMpoly& a, const FmpzMpoly& b);

}  // namespace quorvane
