#pragma once
// Size checks for arithmetic whose operands come from outside. FLINT and GMP
// stop the process when an allocation fails, so the caller asks first whether
// the result's estimated size stays within the polynomial layer's bounds and
// refuses the operation when it does not.
#include <cstdint>

#include "poly/multipoly.hpp"
#include "poly/rational_function.hpp"
#include "poly/unipoly.hpp"

namespace quorvane {

bool unipoly_product_fits(const UniPoly& a, const UniPoly& b);
bool unipoly_power_fits(const UniPoly& p, uint32_t e);
// The pseudo-division l^d·a = q·b + r, d = deg a - deg b + 1.
bool unipoly_pseudo_division_fits(const UniPoly& a, const UniPoly& b);
bool multipoly_product_fits(const MultiPoly& a, const MultiPoly& b);
// The products a rational-function operation forms (numerators and denominators crosswise).
bool rational_function_operation_fits(const RationalFunction& a, const RationalFunction& b);

}  // namespace quorvane
