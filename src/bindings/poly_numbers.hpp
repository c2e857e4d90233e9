#pragma once
// Exact numbers from the core to Python: every integer and rational the
// module returns is made here. Integers cross as their bytes, exact at any
// size and free of the limit Python puts on decimal text (4300 digits).
#include <gmpxx.h>

#include <string>
#include <utility>

#include "bindings/py.hpp"

namespace quorvane::py {

// A new Python int of the same value.
Ref integer_to_pyint(const mpz_class& n);
// A fractions.Fraction of the same value, an integer included.
Ref rational_to_pyfraction(const mpq_class& q);
// A Python int for an integer, a fractions.Fraction otherwise.
Ref rational_to_pynumber(const mpq_class& q);
// Decimal texts of numerator (with the sign) and denominator.
std::pair<std::string, std::string> rational_to_decimal_strings(const mpq_class& q);
// The 2-tuple of Python str for such a pair.
Ref decimal_pair_to_pytuple(const std::pair<std::string, std::string>& texts);

}  // namespace quorvane::py
