/*
 * Evaluates an expression tree in double precision at given symbol values and carries an estimate
 * of the rounding error up from the leaves. eval_approx recurses over the nodes and computes value
 * and error together; eval_checked turns results that are too large or too uncertain into NaN, and
 * eval keeps just the value. close compares two such results with a tolerance that grows with
 * their errors. NaN is the shared signal for no usable value, and close is false when either side
 * carries it, so callers have to tell it apart from a mismatch.
 */
#pragma once
// Shared helpers of the simplifier tests: a tiny double evaluator that also
// estimates its own rounding error, so that comparisons tolerate exactly what
// floating point cannot decide.
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <string>

#include "kernel/pool.hpp"

namespace qtest {

using namespace quorvane;

struct Approx {
  double v;
  double err;  // estimated absolute rounding error of v
};

inline constexpr double kEps = std::numeric_limits<double>::epsilon();

inline Approx eval_approx(const ExprPool& pool, ExprId id, const std::map<std::string, double>& env) {
  const ExprData& n = pool.node(id);
  // Leaves are charged one relative epsilon, so even an integer that a double holds exactly
  // carries a small error; zero carries none.
  auto exact = [](double v) { return Approx{v, std::fabs(v) * kEps}; };
  switch (kind_of(n)) {
    case NodeKind::Symbol: {
      const auto& s = std::get<node::Symbol>(n);
      if (s.name == "pi") return exact(M_PI);
      auto it = env.find(s.name);
      return it == env.end() ? Approx{NAN, 0} : exact(it->second);
    }
    case NodeKind::Integer: return exact(std::get<node::Integer>(n).value.inner.get_d());
    case NodeKind::Rational: return exact(std::get<node::Rational>(n).value.inner.get_d());
    case NodeKind::Float: return exact(mpfr_get_d(std::get<node::Float>(n).value.inner.get(), MPFR_RNDN));
    case NodeKind::Add: {
      Approx s{0, 0};
      for (ExprId c : std::get<node::Add>(n).children) {
        Approx t = eval_approx(pool, c, env);
        s.v += t.v;
        // s.v is already the new partial sum here, and errors are never subtracted: 1e6 + 1 - 1e6
        // ends at 1 but keeps an error of about 1e6 * kEps.
        s.err += t.err + std::fabs(s.v) * kEps;
      }
      return s;
    }
    case NodeKind::Mul: {
      Approx s{1, 0};
      for (ExprId c : std::get<node::Mul>(n).children) {
        Approx t = eval_approx(pool, c, env);
        // This needs the product before t is multiplied in, so it has to run ahead of the next
        // line.
        s.err = s.err * std::fabs(t.v) + t.err * std::fabs(s.v);
        s.v *= t.v;
        s.err += std::fabs(s.v) * kEps;
      }
      return s;
    }
    case NodeKind::Pow: {
      const auto& p = std::get<node::Pow>(n);
      Approx b = eval_approx(pool, p.base, env), e = eval_approx(pool, p.exp, env);
      if (b.v == 0 && e.v < 0) return {NAN, 0};
      double r = std::pow(b.v, e.v);
      // Partial derivatives scale the errors of base and exponent. The zero guards avoid 0 *
      // infinity, which would make the error NaN: for 0^0, pow(0, -1) is infinite.
      double db = e.v == 0 ? 0 : std::fabs(e.v * std::pow(b.v, e.v - 1)) * b.err;
      double de = b.v == 0 ? 0 : std::fabs(std::log(std::fabs(b.v)) * r) * e.err;
      return {r, db + de + std::fabs(r) * kEps};
    }
    case NodeKind::Func: {
      const auto& f = std::get<node::Func>(n);
      if (f.args.size() != 1) return {NAN, 0};
      Approx a = eval_approx(pool, f.args[0], env);
      auto out = [&](double v, double slope) { return Approx{v, std::fabs(slope) * a.err + std::fabs(v) * kEps}; };
      if (f.name == "sin") return out(std::sin(a.v), 1);
      if (f.name == "cos") return out(std::cos(a.v), 1);
      if (f.name == "tan") return out(std::tan(a.v), 1 + std::tan(a.v) * std::tan(a.v));
      if (f.name == "exp") return out(std::exp(a.v), std::exp(a.v));
      if (f.name == "log") return a.v > 0 ? out(std::log(a.v), 1 / a.v) : Approx{NAN, 0};
      // The slope of sqrt is unbounded at 0. With 1e300 in its place an argument error of 1e-16
      // becomes 1e284, which eval_checked rejects, while an exact 0 keeps error 0.
      if (f.name == "sqrt") return a.v >= 0 ? out(std::sqrt(a.v), a.v > 0 ? 0.5 / std::sqrt(a.v) : 1e300) : Approx{NAN, 0};
      if (f.name == "abs") return out(std::fabs(a.v), 1);
      if (f.name == "sinh") return out(std::sinh(a.v), std::cosh(a.v));
      if (f.name == "cosh") return out(std::cosh(a.v), std::sinh(a.v));
      return {NAN, 0};
    }
    default: return {NAN, 0};
  }
}

// The value, or NaN where it is undefined or so badly conditioned (large
// intermediate values, a large rounding error) that doubles cannot decide it.
inline Approx eval_checked(const ExprPool& pool, ExprId id, const std::map<std::string, double>& env) {
  Approx a = eval_approx(pool, id, env);
  // The negated comparison also rejects a NaN error.
  if (!std::isfinite(a.v) || std::fabs(a.v) > 1e6 || !(a.err < 1e-6)) return {NAN, 0};
  return a;
}

inline double eval(const ExprPool& pool, ExprId id, const std::map<std::string, double>& env) {
  return eval_checked(pool, id, env).v;
}

inline bool close(Approx a, Approx b) {
  return std::fabs(a.v - b.v) <= 64 * (a.err + b.err) + 1e-9 * std::max({1.0, std::fabs(a.v), std::fabs(b.v)});
}

}  // namespace qtest
