#pragma once
// Exact numbers from the core to Python. Integers cross as hex text, read by
// the interpreter in base 16: exact at any size, and free of the limit Python
// puts on decimal text (4300 digits).
#include <gmpxx.h>

#include <string>
#include <utility>

#include "bindings/py.hpp"

namespace quorvane::py {

// A new Python int of the same value.
Ref integer_to_pyint(const mpz_class& n);
// Decimal texts of numerator (with the sign) and denominator.
std::pair<std::string, std::string> rational_to_decimal_strings(const mpq_class& q);
// The 2-tuple of Python str for such a pair.
Ref decimal_pair_to_pytuple(const std::pair<std::string, std::string>& texts);

}  // namespace quorvane::py
