/*
 * Supplies the numeric functions that native code calls, as a table of symbols, names, arities and
 * addresses. Most entries point straight at the C math library, while atanh, round and sign are
 * computed here. The JIT defines each symbol at its address, and the emitter uses a row's position
 * to find the matching import, so both must walk the table in the same order. The table is built
 * on first use and is constant afterwards.
 */
#include "jit/host_math.hpp"

#include <math.h>

#include <cmath>

namespace quorvane {

namespace {

// The library's own entry points where the host function is exactly the C
// library function: native code then calls libm as directly as compiled C.
double (*const h_sin)(double) = &::sin;
// The declared pointer type selects the double version where the headers also overload these names
// for float and long double.
double (*const h_cos)(double) = &::cos;
double (*const h_exp)(double) = &::exp;
double (*const h_log)(double) = &::log;
double (*const h_sqrt)(double) = &::sqrt;
double (*const h_tan)(double) = &::tan;
// fabs, because the C function abs works on integers.
double (*const h_abs)(double) = &::fabs;
double (*const h_pow)(double, double) = &::pow;
double (*const h_sinh)(double) = &::sinh;
double (*const h_cosh)(double) = &::cosh;
double (*const h_tanh)(double) = &::tanh;
double (*const h_asin)(double) = &::asin;
double (*const h_acos)(double) = &::acos;
double (*const h_atan)(double) = &::atan;
double (*const h_asinh)(double) = &::asinh;
double (*const h_acosh)(double) = &::acosh;
// Through log1p, as the evaluators compute it: accurate near 0.
double h_atanh(double x) { return 0.5 * std::log1p((x + x) / (1.0 - x)); }
double (*const h_floor)(double) = &::floor;
double (*const h_ceil)(double) = &::ceil;
// Half away from zero; the largest double below 0.5 keeps 0.49999999999999994 at 0.
double h_round(double x) { return std::trunc(x + std::copysign(0.49999999999999994, x)); }
// Both comparisons are false for NaN and for either zero, so all of these give 0.0.
double h_sign(double x) { return x > 0 ? 1.0 : x < 0 ? -1.0 : 0.0; }

// The signature is lost in the void pointer: a caller must cast back to the type that the row's
// arity implies.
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
