#pragma once
// Shared helpers of the simplifier tests: a tiny double evaluator and builders.
#include <cmath>
#include <map>
#include <string>

#include "kernel/pool.hpp"

namespace qtest {

using namespace quorvane;

// Evaluates +, ·, ^ and a few real functions at a point; NaN where undefined,
// and NaN where an intermediate value is so large that rounding decides the result.
inline double eval_raw(const ExprPool& pool, ExprId id, const std::map<std::string, double>& env);
inline double eval(const ExprPool& pool, ExprId id, const std::map<std::string, double>& env) {
  double v = eval_raw(pool, id, env);
  return std::fabs(v) > 1e6 ? NAN : v;
}
inline double eval_raw(const ExprPool& pool, ExprId id, const std::map<std::string, double>& env) {
  const ExprData& n = pool.node(id);
  switch (kind_of(n)) {
    case NodeKind::Symbol: {
      const auto& s = std::get<node::Symbol>(n);
      if (s.name == "pi") return M_PI;
      auto it = env.find(s.name);
      return it == env.end() ? NAN : it->second;
    }
    case NodeKind::Integer: return std::get<node::Integer>(n).value.inner.get_d();
    case NodeKind::Rational: return std::get<node::Rational>(n).value.inner.get_d();
    case NodeKind::Float: return mpfr_get_d(std::get<node::Float>(n).value.inner.get(), MPFR_RNDN);
    case NodeKind::Add: {
      double s = 0;
      for (ExprId c : std::get<node::Add>(n).children) s += eval(pool, c, env);
      return s;
    }
    case NodeKind::Mul: {
      double s = 1;
      for (ExprId c : std::get<node::Mul>(n).children) s *= eval(pool, c, env);
      return s;
    }
    case NodeKind::Pow: {
      const auto& p = std::get<node::Pow>(n);
      double b = eval(pool, p.base, env), e = eval(pool, p.exp, env);
      if (b == 0 && e < 0) return NAN;
      return std::pow(b, e);
    }
    case NodeKind::Func: {
      const auto& f = std::get<node::Func>(n);
      if (f.args.size() != 1) return NAN;
      double a = eval(pool, f.args[0], env);
      if (f.name == "sin") return std::sin(a);
      if (f.name == "cos") return std::cos(a);
      if (f.name == "tan") return std::tan(a);
      if (f.name == "exp") return std::exp(a);
      if (f.name == "log") return a > 0 ? std::log(a) : NAN;
      if (f.name == "sqrt") return a >= 0 ? std::sqrt(a) : NAN;
      if (f.name == "abs") return std::fabs(a);
      if (f.name == "sinh") return std::sinh(a);
      if (f.name == "cosh") return std::cosh(a);
      return NAN;
    }
    default: return NAN;
  }
}

inline bool close(double a, double b) {
  double scale = std::max({1.0, std::fabs(a), std::fabs(b)});
  return std::fabs(a - b) <= 1e-5 * scale;  // sqrt of a rounding error is about 1e-8
}

}  // namespace qtest
