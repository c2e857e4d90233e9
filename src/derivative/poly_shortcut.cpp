#include "derivative/poly_shortcut.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "poly/size_limits.hpp"
#include "poly/unipoly.hpp"

namespace quorvane {

namespace {

// Term products the conversion may spend on one expression: a fraction of a
// second, about the dense square of a polynomial of degree 1400.
constexpr double kMaxConversionCost = 2e6;
constexpr double kMaxU32 = double(std::numeric_limits<uint32_t>::max());

bool within_limits(double degree, double cost) {
  return degree <= double(kMaxFlintDegree) && cost <= kMaxConversionCost;
}

}  // namespace

PolyShortcut::Shape PolyShortcut::shape(ExprId e, const ExprPool& pool) {
  if (auto it = shapes_.find(e); it != shapes_.end()) return it->second;
  Shape s;
  const ExprData& n = pool.node(e);
  switch (kind_of(n)) {
    case NodeKind::Symbol:
      if (e == var_) s = {true, 1, 1, 0};
      break;
    case NodeKind::Integer: s = {true, 0, 1, 0}; break;
    case NodeKind::Rational:
      if (std::get<node::Rational>(n).value.inner.get_den() == 1) s = {true, 0, 1, 0};
      break;
    case NodeKind::Add: {
      Shape acc{true, 0, 0, 0};
      for (ExprId c : std::get<node::Add>(n).children) {
        const Shape cs = shape(c, pool);
        if (!cs.polynomial) return shapes_[e] = Shape{};
        acc.degree = std::max(acc.degree, cs.degree);
        acc.terms += cs.terms;
        acc.cost += cs.cost + cs.terms;
      }
      acc.terms = std::min(acc.terms, acc.degree + 1);
      s = acc;
      break;
    }
    case NodeKind::Mul: {
      Shape acc{true, 0, 1, 0};
      for (ExprId c : std::get<node::Mul>(n).children) {
        const Shape cs = shape(c, pool);
        if (!cs.polynomial) return shapes_[e] = Shape{};
        acc.cost += cs.cost + acc.terms * cs.terms;
        acc.degree += cs.degree;
        acc.terms = std::min(acc.terms * cs.terms, acc.degree + 1);
      }
      s = acc;
      break;
    }
    case NodeKind::Pow: {
      const auto& pw = std::get<node::Pow>(n);
      const auto* k = std::get_if<node::Integer>(&pool.node(pw.exp));
      if (!k || k->value.inner < 0 || k->value.inner > kMaxU32) break;
      const double exponent = k->value.inner.get_d();
      const Shape b = shape(pw.base, pool);
      if (!b.polynomial) break;
      const double degree = b.degree * exponent;
      const double terms = std::min(std::pow(b.terms, exponent), degree + 1);
      // Repeated squaring: the last product dominates, at most terms^2.
      s = {true, degree, terms, b.cost + terms * terms};
      break;
    }
    default: break;
  }
  return shapes_[e] = s;
}

std::optional<ExprId> PolyShortcut::derivative(ExprId e, ExprPool& pool) {
  const Shape s = shape(e, pool);
  if (!s.polynomial || !within_limits(s.degree, s.cost)) return std::nullopt;
  auto p = UniPoly::from_symbolic(e, var_, pool);
  if (!p) return std::nullopt;
  return UniPoly(p->poly.derivative(), var_).to_expr(pool);
}

}  // namespace quorvane
