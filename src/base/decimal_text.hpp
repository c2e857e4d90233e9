#pragma once
// The shortest decimal that reads back as a double, written positionally
// (no exponent): 2 for 2.0, 0.5, 0.0000001 for 1e-7, -0, inf, nan.
#include <string>

namespace quorvane {

std::string positional_shortest(double d);

// x in scientific notation with `digits` digits after the point and the
// exponent without a plus sign or leading zeros: 1.235e-7, 2.000e12.
std::string scientific_text(double x, int digits);
// The same tidying of an exponent written by another formatter.
std::string tidy_exponent(std::string s);

}  // namespace quorvane
