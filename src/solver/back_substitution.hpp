#pragma once
// Explicit solution tuples from a triangular-enough polynomial system (a lex
// basis or a triangular set): one solve variable at a time, from a
// polynomial in which it is the only unassigned one, by closed forms of
// degree at most 2. Parameters stay symbolic; a division by a coefficient not
// proved non-zero records the hypothesis that it is non-zero.
#include <expected>
#include <optional>
#include <variant>
#include <vector>

#include "ideal/convert.hpp"
#include "kernel/pool.hpp"
#include "solver/ball_screening.hpp"

namespace quorvane::solver {

// The highest degree of a univariate step solved in closed form.
inline constexpr uint32_t kSolvableDegree = 2;

struct BackSubstResult {
  struct Solved { std::vector<Tuple> tuples; };  // one id per solve variable
  struct NotTriangular {};
  struct Empty {};
  std::variant<Solved, NotTriangular, Empty> value;
};

// ring: the solve variables (the first m) followed by the parameters.
std::expected<BackSubstResult, ideal::SolveError> solve_by_groebner(const std::vector<ideal::GbPoly>& polys,
                                                                    const std::vector<ExprId>& ring, size_t m,
                                                                    ExprPool& pool);

// The exact rational value of a constant built from integers, rationals,
// sums, products, integer powers and square roots of rationals, where the
// roots cancel (quadratic_value.hpp); absent otherwise.
std::optional<mpq_class> exact_rational_value(ExprId e, const ExprPool& pool);
// A conservative syntactic zero test (0, sums of zeros, positive powers and
// square roots of zero).
bool is_structurally_zero(ExprId e, const ExprPool& pool);

}  // namespace quorvane::solver
