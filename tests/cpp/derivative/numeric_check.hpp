#pragma once
// A small double evaluator over the registry's float values, for checking
// derivatives against finite differences.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <span>
#include <vector>

#include "kernel/pool.hpp"
#include "primitive/registry.hpp"

namespace quorvane::testing_support {

inline double eval_num(const ExprPool& p, ExprId e, const std::map<ExprId, double>& env) {
  const ExprData& d = p.node(e);
  switch (kind_of(d)) {
    case NodeKind::Symbol: return env.at(e);
    case NodeKind::Integer: return std::get<node::Integer>(d).value.inner.get_d();
    case NodeKind::Rational: return std::get<node::Rational>(d).value.inner.get_d();
    case NodeKind::Float: return mpfr_get_d(std::get<node::Float>(d).value.inner.get(), MPFR_RNDN);
    case NodeKind::Add: {
      double s = 0;
      for (ExprId c : std::get<node::Add>(d).children) s += eval_num(p, c, env);
      return s;
    }
    case NodeKind::Mul: {
      double s = 1;
      for (ExprId c : std::get<node::Mul>(d).children) s *= eval_num(p, c, env);
      return s;
    }
    case NodeKind::Pow:
      return std::pow(eval_num(p, std::get<node::Pow>(d).base, env), eval_num(p, std::get<node::Pow>(d).exp, env));
    case NodeKind::Func: {
      const auto& f = std::get<node::Func>(d);
      std::vector<double> args;
      for (ExprId a : f.args) args.push_back(eval_num(p, a, env));
      auto v = builtin_registry().numeric_f64_by_name(f.name, args);
      return v ? *v : NAN;
    }
    default: return NAN;
  }
}

// Central difference of f at x0 compared with the derivative expression df.
inline void expect_derivative(const ExprPool& p, ExprId f, ExprId df, ExprId x, double x0, const char* what) {
  double h = 1e-6;
  double fd = (eval_num(p, f, {{x, x0 + h}}) - eval_num(p, f, {{x, x0 - h}})) / (2 * h);
  double got = eval_num(p, df, {{x, x0}});
  EXPECT_NEAR(got, fd, 1e-5 * (1 + std::fabs(fd))) << what << " at " << x0;
}

// Σ ∂f/∂u_i(x0) · u_i′(x0) with the u_i′ by central differences: the value of
// the derivative that the chain rule builds from a primitive's partials (or
// from its reverse contributions, each a one-factor list, with the adjoint
// bound to 1 in `env`).
inline double chain_value(ExprPool& p, const Partials& partials, std::span<const ExprId> args, ExprId x, double x0,
                          std::map<ExprId, double> env = {}) {
  const double h = 1e-6;
  env[x] = x0;
  double sum = 0;
  for (size_t i = 0; i < args.size(); ++i) {
    double du = (eval_num(p, args[i], {{x, x0 + h}}) - eval_num(p, args[i], {{x, x0 - h}})) / (2 * h);
    sum += eval_num(p, p.mul_of(partials[i]), env) * du;
  }
  return sum;
}

}  // namespace quorvane::testing_support
