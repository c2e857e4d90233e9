#pragma once
// A small complex evaluator for the antiderivatives the integrator builds:
// numbers, symbols, sums, products, powers, log, sqrt, atan and sums over the
// roots of a polynomial (roots by Durand–Kerner), in 100-digit complex
// arithmetic: a sum over the roots of a residue polynomial can hold
// coefficients of many digits that cancel. Test-only: it lets a test
// differentiate and evaluate the returned expression numerically.
#include <boost/multiprecision/cpp_complex.hpp>
#include <map>
#include <optional>
#include <vector>

#include "poly/qpoly_convert.hpp"
#include "kernel/pool.hpp"

namespace quorvane::testing_numeric {

using C = boost::multiprecision::cpp_complex_100;
using R = boost::multiprecision::cpp_bin_float_100;

inline C from_q(const mpq_class& v) { return C(R(v.get_num().get_str()) / R(v.get_den().get_str())); }

inline std::vector<C> polynomial_roots(const QPoly& p) {
  const size_t n = p.size() - 1;
  std::vector<C> a(n + 1);
  for (size_t i = 0; i <= n; ++i) a[i] = from_q(p[i] / p[n]);
  R radius = 1;  // Cauchy's bound on the roots
  for (size_t i = 0; i < n; ++i) radius = std::max(radius, R(1 + abs(a[i])));
  std::vector<C> z(n);
  for (size_t i = 0; i < n; ++i) z[i] = radius * pow(C(R("0.4"), R("0.9")), int(i));
  for (int it = 0; it < 5000; ++it) {
    R moved = 0;
    for (size_t i = 0; i < n; ++i) {
      C v = a[n];
      for (size_t k = n; k-- > 0;) v = v * z[i] + a[k];
      C den = 1;
      for (size_t j = 0; j < n; ++j)
        if (j != i) den *= z[i] - z[j];
      const C step = v / den;
      z[i] -= step;
      moved = std::max(moved, R(abs(step) / (1 + abs(z[i]))));
    }
    if (moved < R("1e-90")) break;
  }
  return z;
}

inline std::optional<C> value(const ExprPool& pool, ExprId e, std::map<ExprId, C>& env) {
  if (auto it = env.find(e); it != env.end()) return it->second;
  const ExprData& n = pool.node(e);
  switch (kind_of(n)) {
    case NodeKind::Integer: return from_q(mpq_class(std::get<node::Integer>(n).value.inner));
    case NodeKind::Rational: return from_q(std::get<node::Rational>(n).value.inner);
    case NodeKind::Add: {
      C s = 0;
      for (ExprId c : std::get<node::Add>(n).children) {
        auto v = value(pool, c, env);
        if (!v) return v;
        s += *v;
      }
      return s;
    }
    case NodeKind::Mul: {
      C s = 1;
      for (ExprId c : std::get<node::Mul>(n).children) {
        auto v = value(pool, c, env);
        if (!v) return v;
        s *= *v;
      }
      return s;
    }
    case NodeKind::Pow: {
      const auto& p = std::get<node::Pow>(n);
      auto b = value(pool, p.base, env);
      auto x = value(pool, p.exp, env);
      if (!b || !x) return std::nullopt;
      if (x->imag() == 0 && x->real() == round(x->real()) && abs(x->real()) < 1000) {
        const int k = x->real().convert_to<int>();
        C r = 1;
        for (int i = 0; i < std::abs(k); ++i) r *= *b;
        return k < 0 ? C(1) / r : r;
      }
      return pow(*b, *x);
    }
    case NodeKind::Func: {
      const auto& f = std::get<node::Func>(n);
      if (f.args.size() != 1) return std::nullopt;
      auto a = value(pool, f.args[0], env);
      if (!a) return a;
      if (f.name == "log") return log(*a);
      if (f.name == "sqrt") return sqrt(*a);
      if (f.name == "atan") return atan(*a);
      return std::nullopt;
    }
    case NodeKind::RootSum: {
      const auto& r = std::get<node::RootSum>(n);
      auto q = expr_to_qpoly(r.poly, r.var, pool);
      if (!q || q->size() < 2) return std::nullopt;
      C s = 0;
      for (const C& root : polynomial_roots(*q)) {
        env[r.var] = root;
        auto v = value(pool, r.body, env);
        env.erase(r.var);
        if (!v) return v;
        s += *v;
      }
      return s;
    }
    default: return std::nullopt;
  }
}

}  // namespace quorvane::testing_numeric
