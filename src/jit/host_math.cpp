#include "jit/host_math.hpp"

#include <cmath>

namespace quorvane {

namespace {

double h_sin(double x) { return std::sin(x); }
double h_cos(double x) { return std::cos(x); }
double h_exp(double x) { return std::exp(x); }
double h_log(double x) { return std::log(x); }
double h_sqrt(double x) { return std::sqrt(x); }
double h_tan(double x) { return std::tan(x); }
double h_abs(double x) { return std::fabs(x); }
double h_pow(double x, double y) { return std::pow(x, y); }
double h_sinh(double x) { return std::sinh(x); }
double h_cosh(double x) { return std::cosh(x); }
double h_tanh(double x) { return std::tanh(x); }
double h_asin(double x) { return std::asin(x); }
double h_acos(double x) { return std::acos(x); }
double h_atan(double x) { return std::atan(x); }
double h_asinh(double x) { return std::asinh(x); }
double h_acosh(double x) { return std::acosh(x); }
// Through log1p, as the evaluators compute it: accurate near 0.
double h_atanh(double x) { return 0.5 * std::log1p((x + x) / (1.0 - x)); }
double h_floor(double x) { return std::floor(x); }
double h_ceil(double x) { return std::ceil(x); }
// Half away from zero; the largest double below 0.5 keeps 0.49999999999999994 at 0.
double h_round(double x) { return std::trunc(x + std::copysign(0.49999999999999994, x)); }
double h_sign(double x) { return x > 0 ? 1.0 : x < 0 ? -1.0 : 0.0; }

void* address(double (*f)(double)) { return reinterpret_cast<void*>(f); }
void* address(double (*f)(double, double)) { return reinterpret_cast<void*>(f); }

}  // namespace

const std::array<HostFunction, 21>& host_functions() {
  static const std::array<HostFunction, 21> kTable = {{
      {"quorvane_sin", "sin", 1, address(h_sin)},       {"quorvane_cos", "cos", 1, address(h_cos)},
      {"quorvane_exp", "exp", 1, address(h_exp)},       {"quorvane_log", "log", 1, address(h_log)},
      {"quorvane_sqrt", "sqrt", 1, address(h_sqrt)},    {"quorvane_tan", "tan", 1, address(h_tan)},
      {"quorvane_abs", "abs", 1, address(h_abs)},       {"quorvane_pow", "", 2, address(h_pow)},
      {"quorvane_sinh", "sinh", 1, address(h_sinh)},    {"quorvane_cosh", "cosh", 1, address(h_cosh)},
      {"quorvane_tanh", "tanh", 1, address(h_tanh)},    {"quorvane_asin", "asin", 1, address(h_asin)},
      {"quorvane_acos", "acos", 1, address(h_acos)},    {"quorvane_atan", "atan", 1, address(h_atan)},
      {"quorvane_asinh", "asinh", 1, address(h_asinh)}, {"quorvane_acosh", "acosh", 1, address(h_acosh)},
      {"quorvane_atanh", "atanh", 1, address(h_atanh)}, {"quorvane_floor", "floor", 1, address(h_floor)},
      {"quorvane_ceil", "ceil", 1, address(h_ceil)},    {"quorvane_round", "round", 1, address(h_round)},
      {"quorvane_sign", "sign", 1, address(h_sign)},
  }};
  return kTable;
}

}  // namespace quorvane
