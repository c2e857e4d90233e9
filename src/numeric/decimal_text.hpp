#pragma once
// Integers as decimal text: the form in which number-theory arguments arrive,
// so that no word size limits them on their way in.
#include <gmpxx.h>

#include <expected>
#include <string_view>

#include "numeric/nt_error.hpp"

namespace quorvane {

// Unicode white space trimmed at both ends (unless trim_unicode is false);
// then ASCII white space and one sign before the first digit, ASCII white
// space and underscores after it. Anything else is InvalidInput "invalid
// decimal integer string".
std::expected<mpz_class, NumberTheoryErrorKind> parse_decimal_integer(std::string_view text,
                                                                      bool trim_unicode = true);

// True when the truncated remainder by 2 is nonzero (negative odd numbers too).
bool integer_is_odd(const mpz_class& n);

}  // namespace quorvane
