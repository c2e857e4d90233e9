/*
 * Maps function names to their Taylor-model rules through a constant table that is searched
 * linearly. Rules that take an extra selector are wrapped first, so that every entry fits the
 * one-argument TmRule pointer type.
 */
#include "validated/taylor/tm_rules.hpp"

#include <array>
#include <utility>

#include "validated/taylor/taylor_eval.hpp"
#include "validated/taylor/tm_elementary.hpp"
#include "validated/taylor/tm_gamma.hpp"
#include "validated/taylor/tm_expint.hpp"
#include "validated/taylor/tm_hyperbolic.hpp"
#include "validated/taylor/tm_special.hpp"
#include "validated/taylor/tm_trig.hpp"

namespace quorvane {

namespace {

// These wrappers fix the second argument, since a plain function pointer cannot carry it. Swapping
// a flag here would still compile and silently give the partner function, such as cos for sin.
TmResult sin_rule(const TaylorModel& x) { return tm_sin_cos(x, true); }
TmResult cos_rule(const TaylorModel& x) { return tm_sin_cos(x, false); }
TmResult sinh_rule(const TaylorModel& x) { return tm_sinh_cosh(x, true); }
TmResult cosh_rule(const TaylorModel& x) { return tm_sinh_cosh(x, false); }
TmResult j0_rule(const TaylorModel& x) { return tm_bessel_j(x, 0); }
TmResult j1_rule(const TaylorModel& x) { return tm_bessel_j(x, 1); }
TmResult fresnel_s_rule(const TaylorModel& x) { return tm_fresnel(x, true); }
TmResult fresnel_c_rule(const TaylorModel& x) { return tm_fresnel(x, false); }
TmResult si_rule(const TaylorModel& x) { return exp_integral_series(x, ExpIntegralSeries::Si); }
TmResult shi_rule(const TaylorModel& x) { return exp_integral_series(x, ExpIntegralSeries::Shi); }

// The size must follow the entries: too many fail to compile, while too few leave pairs with an
// empty name and a null rule. "log" and "ln" share one rule.
constexpr std::array<std::pair<std::string_view, TmRule>, 34> kRules{{
    {"exp", tm_exp},     {"log", tm_log},     {"ln", tm_log},       {"sqrt", tm_sqrt},   {"abs", tm_abs},
    {"sin", sin_rule},   {"cos", cos_rule},   {"tan", tm_tan},      {"asin", tm_asin},   {"acos", tm_acos},
    {"atan", tm_atan},   {"sinh", sinh_rule}, {"cosh", cosh_rule},  {"tanh", tm_tanh},   {"asinh", tm_asinh},
    {"acosh", tm_acosh}, {"atanh", tm_atanh}, {"erf", tm_erf},        {"erfc", tm_erfc},   {"bessel_j0", j0_rule},
    {"bessel_j1", j1_rule},  {"lambert_w", tm_lambert_w}, {"gamma", tm_gamma},    {"digamma", tm_digamma},
    {"trigamma", tm_trigamma}, {"dilog", tm_dilog},     {"fresnels", fresnel_s_rule}, {"fresnelc", fresnel_c_rule},
    {"Ei", tm_ei},             {"li", tm_li},           {"Ci", tm_ci},                {"Chi", tm_chi},
    {"Si", si_rule},           {"Shi", shi_rule},
}};

}  // namespace

// Case matters, so "Si" is found but "si" is not. Callers must test for null before calling the
// result.
TmRule find_tm_rule(std::string_view name) {
  for (const auto& [n, r] : kRules)
    if (n == name) return r;
  return nullptr;
}

}  // namespace quorvane
