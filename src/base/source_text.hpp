#pragma once
// Pieces of generated source text shared by the code exporters.
#include <string>
#include <string_view>

namespace quorvane {

// The shortest decimal that reads back to exactly x: positional with at least
// one digit after the point when x is 0 or 1e-4 <= |x| < 1e16 ("1.0", "0.5",
// "-0.0"), else in exponent form without "+" or leading zeros ("1e16",
// "2.5e-7"). Non-finite values give "NaN", "inf" and "-inf".
std::string float_text(double x);

// [A-Za-z_][A-Za-z0-9_]*: a name that can be pasted into C or MLIR text
// without changing its meaning.
bool is_identifier(std::string_view s);

}  // namespace quorvane
