// Expressions to MultiPoly over a caller-given variable list, and back.
#include <algorithm>
#include <limits>

#include "poly/depth_guard.hpp"
#include "poly/multipoly.hpp"
#include "poly/size_limits.hpp"
#include "kernel/structural.hpp"

namespace quorvane {

namespace {

using Err = ConversionErrorKind;

std::expected<TermMap, Err> convert(ExprId e, const std::vector<ExprId>& vars, const ExprPool& pool) {
  const ExprData& n = pool.node(e);
  switch (kind_of(n)) {
    case NodeKind::Symbol: {
      for (size_t m = 0; m < vars.size(); ++m) {
        if (vars[m] != e) continue;
        ExpVec v(m + 1, 0);
        v[m] = 1;
        return TermMap{{std::move(v), mpz_class(1)}};
      }
      return std::unexpected(Err{Err::UnexpectedSymbol, std::get<node::Symbol>(n).name});
    }
    case NodeKind::Integer: {
      const mpz_class& c = std::get<node::Integer>(n).value.inner;
      if (c == 0) return TermMap{};
      return TermMap{{ExpVec{}, c}};
    }
    case NodeKind::Rational: {
      const mpq_class& r = std::get<node::Rational>(n).value.inner;
      if (r.get_den() != 1) return std::unexpected(Err{Err::NonIntegerCoefficient, {}});
      if (r == 0) return TermMap{};
      return TermMap{{ExpVec{}, mpz_class(r.get_num())}};
    }
    case NodeKind::Float: return std::unexpected(Err{Err::NonIntegerCoefficient, {}});
    case NodeKind::Add: {
      TermMap acc;
      for (ExprId c : std::get<node::Add>(n).children) {
        auto m = convert(c, vars, pool);
        if (!m) return m;
        acc = add_term_maps(std::move(acc), *m);
      }
      return acc;
    }
    case NodeKind::Mul: {
      TermMap acc{{ExpVec{}, mpz_class(1)}};
      for (ExprId c : std::get<node::Mul>(n).children) {
        auto m = convert(c, vars, pool);
        if (!m) return m;
        auto prod = try_mul_term_maps(acc, *m);
        if (!prod) return std::unexpected(Err{Err::ExponentTooLarge, {}});
        acc = std::move(*prod);
      }
      return acc;
    }
    case NodeKind::Pow: {
      const auto& p = std::get<node::Pow>(n);
      const ExprData& en = pool.node(p.exp);
      if (kind_of(en) != NodeKind::Integer) return std::unexpected(Err{Err::NonConstantExponent, {}});
      const mpz_class& k = std::get<node::Integer>(en).value.inner;
      if (k < 0) return std::unexpected(Err{Err::NegativeExponent, {}});
      if (k > std::numeric_limits<uint32_t>::max()) return std::unexpected(Err{Err::ExponentTooLarge, {}});
      auto b = convert(p.base, vars, pool);
      if (!b) return b;
      const uint32_t e = uint32_t(k.get_ui());
      if (!power_size_ok(max_coefficient_bits(*b), b->size(), e, dense_power_terms(*b, e)))
        return std::unexpected(Err{Err::ResultTooLarge, {}});
      auto r = try_pow_term_map(*b, e);
      if (!r) return std::unexpected(Err{Err::ExponentTooLarge, {}});
      return std::move(*r);
    }
    case NodeKind::Func: return std::unexpected(Err{Err::FunctionInPolynomial, std::get<node::Func>(n).name});
    default: return std::unexpected(Err{Err::FunctionInPolynomial, "piecewise_or_predicate"});
  }
}

}  // namespace

std::expected<TermMap, ConversionErrorKind> multipoly_from_expr(ExprId expr, const std::vector<ExprId>& vars,
                                                                const ExprPool& pool) {
  require_walkable(pool, expr);
  return convert(expr, vars, pool);
}

std::expected<MultiPoly, ConversionErrorKind> MultiPoly::from_symbolic(const ExprPool& pool, ExprId expr,
                                                                       std::vector<ExprId> vars) {
  auto m = multipoly_from_expr(expr, vars, pool);
  if (!m) return std::unexpected(m.error());
  return MultiPoly{std::move(vars), std::move(*m)};
}

std::expected<ExprId, ConversionErrorKind> poly_normal(ExprPool& pool, ExprId expr, std::vector<ExprId> vars) {
  auto p = MultiPoly::from_symbolic(pool, expr, std::move(vars));
  if (!p) return std::unexpected(p.error());
  return p->to_expr(pool);
}

std::vector<ExprId> sorted_free_symbols(const ExprPool& pool, ExprId expr) {
  absl::flat_hash_set<ExprId> s;
  collect_symbols(expr, pool, s);
  std::vector<ExprId> out(s.begin(), s.end());
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace quorvane
