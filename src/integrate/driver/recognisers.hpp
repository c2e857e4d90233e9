#pragma once
// Recognisers the driver and the special-function table use around the
// elementary strategies: 1/log(u) and its negative powers (the logarithmic
// integral), the special function whose derivative is F(u)/u, and the
// rational factor between two coefficient lists.
#include <gmpxx.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/pool.hpp"

namespace quorvane {

struct LogIntegralHit {
  std::string message;
  ExprId u;  // the logarithm's argument, linear in x
};
// b^k with k a negative 64-bit Integer node and b = log(u), u linear in x.
std::optional<LogIntegralHit> log_integral_detector(ExprId e, ExprId x, ExprPool& pool);

// "Ei", "Si", "Ci", "Shi", "Chi" for exp, sin, cos, sinh, cosh.
std::optional<std::string_view> special_integral_name(Head head);

// Whether F calls, with an argument depending on x, one of the non-elementary
// functions the special-function antiderivatives use (Ei, Si, Ci, Shi, Chi,
// li, erf, fresnels, fresnelc, dilog).
bool uses_special_function(ExprId F, ExprId x, const ExprPool& pool);

// k with A = k·B entry by entry (equal, non-empty lengths; B's last entry nonzero).
std::optional<mpq_class> proportionality_factor(const std::vector<mpq_class>& a, const std::vector<mpq_class>& b);

}  // namespace quorvane
