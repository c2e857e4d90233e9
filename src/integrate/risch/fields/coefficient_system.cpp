/*
 * Instantiates the generic Gauss–Jordan elimination over Q and compares polynomials by their
 * trimmed coefficient lists.
 */
#include "integrate/risch/fields/coefficient_system.hpp"

#include "integrate/risch/fields/field_ops.hpp"
#include "integrate/risch/fields/gauss_jordan.hpp"

namespace quorvane {

std::optional<std::vector<mpq_class>> solve_linear_system_q(std::vector<std::vector<mpq_class>> rows,
                                                            std::vector<mpq_class> rhs, size_t n) {
  // A nonzero rational pivot has an inverse, so the stuck flag carries no news here.
  return risch_detail::gauss_jordan(risch_detail::QOps{}, std::move(rows), std::move(rhs), n).solution;
}

bool qpoly_eq(const QPoly& a, const QPoly& b) { return qpoly_trimmed(a) == qpoly_trimmed(b); }

}  // namespace quorvane
