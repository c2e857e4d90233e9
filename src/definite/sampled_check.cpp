#include "definite/sampled_check.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "base/internal_error.hpp"
#include "budget/budget.hpp"
#include "definite/parameter_samples.hpp"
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
// allows them: the first three candidates it admits as they are, ascending.
// They are dyadic, so that a bound such as R is the same double in the
// enclosure: rounding a bound where the integrand has an integrable
// singularity (1/√(R² − x²) at R) would cut off a visible part of the integral.
std::array<ExprId, 3> admitted(ExprId s, ExprPool& pool) {
  static const std::array<mpq_class, 7> kCandidates{mpq_class(-7, 4), mpq_class(3, 8), mpq_class(17, 4),
                                                    mpq_class(7, 4),  mpq_class(-2),   mpq_class(1),
                                                    mpq_class(3)};
  std::vector<mpq_class> picked;
  for (const mpq_class& c : kCandidates)
    if (picked.size() < 3 && admitted_value(s, c, pool) == c) picked.push_back(c);
  if (picked.size() != 3) fatal("sampled_check: a domain admits fewer than three samples");
  std::ranges::sort(picked);
  return {pool.from_rational(picked[0]), pool.from_rational(picked[1]), pool.from_rational(picked[2])};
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
