#pragma once
// The shortest decimal that reads back as a double, written positionally
// (no exponent): 2 for 2.0, 0.5, 0.0000001 for 1e-7, -0, inf, nan.
#include <string>

namespace quorvane {

std::string positional_shortest(double d);

}  // namespace quorvane
