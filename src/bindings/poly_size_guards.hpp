#pragma once
// Size checks run before arithmetic whose operands come from Python. FLINT and
// GMP stop the process when an allocation fails, so a result that could not
// reasonably be held is refused with OverflowError before any work is done.
#include <string_view>

#include "poly/multipoly.hpp"
#include "poly/rational_function.hpp"
#include "poly/unipoly.hpp"

namespace quorvane::py {

// Each raises OverflowError "{op}: result beyond the size limit" when the
// result's estimated size passes the polynomial layer's bounds.
void check_unipoly_product(std::string_view op, const UniPoly& a, const UniPoly& b);
void check_unipoly_power(std::string_view op, const UniPoly& p, uint32_t e);
void check_unipoly_pseudo_division(std::string_view op, const UniPoly& a, const UniPoly& b);
void check_multipoly_product(std::string_view op, const MultiPoly& a, const MultiPoly& b);
// The products a rational-function operation forms (numerators and denominators crosswise).
void check_rational_function_operation(std::string_view op, const RationalFunction& a, const RationalFunction& b);

}  // namespace quorvane::py
