#include "definite/sampled_check.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "budget/budget.hpp"
#include "definite/value_check.hpp"
#include "integrate/driver/predicates.hpp"
#include "kernel/display.hpp"
#include "kernel/subs.hpp"

namespace quorvane {

namespace {

std::vector<ExprId> parameters(ExprId f, ExprId x, ExprId a, ExprId b, ExprPool& pool) {
  std::vector<ExprId> out;
  for (ExprId e : {f, a, b}) collect_parameters(e, x, pool.pos_infinity(), pool, out);
  std::erase_if(out, [&](ExprId s) {
    const auto* sym = std::get_if<node::Symbol>(&pool.node(s));
    return !sym || sym->name == "pi";
  });
  std::ranges::sort(out);
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// Three values the symbol's declared domain admits, both signs where it
// allows them. They are dyadic, so that a bound such as R is the same double
// in the enclosure: rounding a bound where the integrand has an integrable
// singularity (1/√(R² − x²) at R) would cut off a visible part of the integral.
std::array<ExprId, 3> admitted(ExprId s, ExprPool& pool) {
  switch (std::get<node::Symbol>(pool.node(s)).domain) {
    case Domain::Positive:
    case Domain::NonNegative:
      return {pool.rational_i32(3, 8), pool.rational_i32(7, 4), pool.rational_i32(17, 4)};
    case Domain::Integer:
      return {pool.integer_i64(-2), pool.integer_i64(1), pool.integer_i64(3)};
    default:
      return {pool.rational_i32(-7, 4), pool.rational_i32(3, 8), pool.rational_i32(17, 4)};
  }
}

}  // namespace

std::optional<std::string> sampled_value_defect(ExprId d, ExprId f, ExprId x, ExprId a, ExprId b, ExprPool& pool) {
  const std::vector<ExprId> params = parameters(f, x, a, b, pool);
  if (params.empty() || params.size() > 4) return std::nullopt;
  std::vector<std::array<ExprId, 3>> values;
  for (ExprId p : params) values.push_back(admitted(p, pool));
  for (size_t k = 0; k < 3; ++k) {
    budget_poll();
    // Each parameter takes a different column of its values, so that no two
    // share a value on every instance.
    SubsMap at;
    std::string pairs;
    for (size_t j = 0; j < params.size(); ++j) {
      const ExprId v = values[j][(k + j) % 3];
      at.insert_or_assign(params[j], v);
      pairs += (j ? ", " : "") + plain_text(pool, params[j]) + " = " + plain_text(pool, v);
    }
    const ExprId dv = subs(d, at, pool), fv = subs(f, at, pool), av = subs(a, at, pool), bv = subs(b, at, pool);
    if (check_definite_value(dv, fv, x, av, bv, pool) == DefiniteCheck::Disagrees)
      return fmt::format(
          "the fundamental-theorem difference F(b) - F(a) = {} is not the integral at {}, where a rigorous "
          "quadrature enclosure of ∫ {} d{} over [{}, {}] excludes it: the antiderivative is not continuous between "
          "the bounds for every admissible value, so the difference is not returned",
          plain_text(pool, d), pairs, plain_text(pool, f), plain_text(pool, x), plain_text(pool, a),
          plain_text(pool, b));
  }
  return std::nullopt;
}

}  // namespace quorvane
