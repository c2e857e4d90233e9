#pragma once
// Identities Σ c_k·e_k = g between tower elements, with unknown rationals c_k,
// turned into a linear system over Q by clearing denominators and comparing
// the coefficients of θ^t·x^s (rows in that lexicographic order).
#include <vector>

#include "integrate/risch/fields/texpr.hpp"

namespace quorvane {

struct RationalSystem {
  std::vector<std::vector<mpq_class>> rows;
  std::vector<mpq_class> rhs;
};

// A common multiple of a and b (a zero operand gives the other one); not monic.
QPoly poly_lcm_tower(const QPoly& a, const QPoly& b);
TPoly tpoly_lcm(const TPoly& a, const TPoly& b);

RationalSystem coefficient_equations(const std::vector<TExpr>& images, const TExpr& g);
// The systems of every component b < m stacked (component 0 first); entries
// past the end of a vector count as zero.
RationalSystem stacked_coefficient_equations(const std::vector<std::vector<TExpr>>& columns,
                                             const std::vector<TExpr>& target, size_t m);

}  // namespace quorvane
