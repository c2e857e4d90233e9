// Ei, li, Si, Ci, Shi, Chi, the normalised Fresnel integrals S and C, and the
// dilogarithm Li2 on its principal branch.
#include <cmath>
#include <variant>

#include "primitive/derivative_builders.hpp"
#include "primitive/special_families.hpp"
#include "specfun/dilog_gamma_f64.hpp"
#include "specfun/expint_f64.hpp"
#include "validated/arbprec/fresnel.hpp"
#include "validated/ball_special.hpp"

namespace quorvane {

namespace {

using F64 = std::optional<double> (*)(double);
using Ball = std::optional<ArbBall> (*)(const ArbBall&);

std::optional<double> si(double x) { return kernels::si_f64(x); }
std::optional<double> shi(double x) { return kernels::shi_f64(x); }
std::optional<double> li(double x) {
  if (std::isnan(x) || x < 0) return std::nullopt;
  if (x == 0) return 0.0;
  if (x == 1) return -INFINITY;
  return kernels::ei_f64(std::log(x));
}
std::optional<double> fresnel_s(double x) {
  auto v = fresnel_f64(x);
  if (!v) return std::nullopt;
  return v->first;
}
std::optional<double> fresnel_c(double x) {
  auto v = fresnel_f64(x);
  if (!v) return std::nullopt;
  return v->second;
}
std::optional<ArbBall> ball_s(const ArbBall& x) { return ball_fresnel(x, true); }
std::optional<ArbBall> ball_c(const ArbBall& x) { return ball_fresnel(x, false); }

// What the derivative of the function is built from.
enum class Rule { Integrand, LogIntegral, Fresnel, Dilog };

struct IntegralEntry {
  std::string_view name, print_name;
  Rule rule;
  std::string_view g;  // the integrand's function name
  F64 f64;
  Ball ball;
  bool zero_at_zero;  // an integral from 0 (li and Li2 as well): the value 0 at 0
};

const IntegralEntry kEntries[] = {
    {"Ei", "Ei", Rule::Integrand, "exp", kernels::ei_f64, ball_ei, false},
    {"li", "li", Rule::LogIntegral, "", li, ball_li, true},
    {"Si", "Si", Rule::Integrand, "sin", si, ball_si, true},
    {"Ci", "Ci", Rule::Integrand, "cos", kernels::ci_f64, ball_ci, false},
    {"Shi", "Shi", Rule::Integrand, "sinh", shi, ball_shi, true},
    {"Chi", "Chi", Rule::Integrand, "cosh", kernels::chi_f64, ball_chi, false},
    {"fresnels", "S", Rule::Fresnel, "sin", fresnel_s, ball_s, true},
    {"fresnelc", "C", Rule::Fresnel, "cos", fresnel_c, ball_c, true},
    {"dilog", "Li₂", Rule::Dilog, "", kernels::dilog_f64, ball_dilog, true},
};

class IntegralFunction final : public PrintedPrimitive {
 public:
  explicit IntegralFunction(const IntegralEntry& entry)
      : PrintedPrimitive(entry.name, entry.print_name, 1), entry_(entry) {}

  // The value 0 at 0 of Si, Shi, li, S, C and Li2; nothing else (Li2(1) =
  // π²/6 is left alone; Ei, Ci and Chi tend to −∞ there, which is a limit,
  // not a value).
  std::optional<ExprId> simplify(std::span<const ExprId> args, ExprPool& pool) const override {
    if (!entry_.zero_at_zero || args.size() != 1) return std::nullopt;
    const auto* i = std::get_if<node::Integer>(&pool.node(args[0]));
    if (!i || mpz_sgn(i->value.inner.get_mpz_t()) != 0) return std::nullopt;
    return pool.integer_i64(0);
  }

  std::optional<Partials> diff_forward(std::span<const ExprId> args, ExprPool& pool) const override {
    if (args.size() != 1) return std::nullopt;
    if (entry_.rule == Rule::Integrand) {
      auto [gu, inv] = expint_factors(args[0], pool, entry_.g);
      return Partials{{gu, inv}};
    }
    return Partials{{partial(args[0], pool)}};
  }

  std::optional<std::vector<ExprId>> diff_reverse(std::span<const ExprId> args, ExprId a,
                                                  ExprPool& pool) const override {
    if (entry_.rule == Rule::Integrand) {
      if (args.empty()) return std::nullopt;
      auto [gu, inv] = expint_factors(args[0], pool, entry_.g);
      return std::vector<ExprId>{pool.mul({a, gu, inv})};
    }
    if (args.empty() || (entry_.rule != Rule::LogIntegral && args.size() != 1)) return std::nullopt;
    return std::vector<ExprId>{pool.mul({a, partial(args[0], pool)})};
  }

  std::optional<double> numeric_f64(std::span<const double> args) const override {
    if (args.size() != 1) return std::nullopt;
    return entry_.f64(args[0]);
  }

  std::optional<ArbBall> numeric_ball(std::span<const ArbBall> args) const override {
    if (args.size() != 1) return std::nullopt;
    return entry_.ball(args[0]);
  }

 private:
  // ∂f/∂u for the rules that are not the integrand quotient g(u)/u.
  ExprId partial(ExprId u, ExprPool& pool) const {
    switch (entry_.rule) {
      case Rule::LogIntegral: {
        ExprId l = pool.func("log", {u});
        ExprId m1 = pool.integer_i64(-1);
        return pool.pow(l, m1);
      }
      case Rule::Fresnel: return fresnel_integrand(entry_.g, u, pool);
      default: return dilog_derivative(u, pool);
    }
  }
  const IntegralEntry& entry_;
};

}  // namespace

std::unique_ptr<Primitive> make_integral_function_primitive(std::string_view name) {
  for (const IntegralEntry& entry : kEntries)
    if (entry.name == name) return std::make_unique<IntegralFunction>(entry);
  return nullptr;
}

}  // namespace quorvane
