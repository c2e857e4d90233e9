/*
 * The residue comes from reading f as a quotient N/D over Q, cancelling the common factor, finding
 * the order m of the pole at a, and taking one Laurent coefficient in arithmetic over Q(i). A
 * point that is no pole gives 0, and each failure is a ResidueError that coded() turns into a
 * table entry.
 */
#include "integrate/residue/residue.hpp"

#include <string>

#include "errors/kernel_codes.hpp"
#include "poly/qpoly_convert.hpp"

namespace quorvane {

errors::CodedError ResidueError::coded() const {
  const std::string text = std::to_string(order);
  // The value of kind is the index into the table, so the enumerators must keep the table's order.
  // The string view points into text, which lives until the call returns.
  return errors::coded(errors::kResidueErrors, static_cast<std::size_t>(kind),
                       kind == Kind::PoleOrderTooHigh ? std::initializer_list<std::string_view>{text}
                                                      : std::initializer_list<std::string_view>{});
}

namespace {

GaussPoly to_gauss(const QPoly& p) {
  GaussPoly out;
  for (const mpq_class& c : p) out.push_back(GaussRational{c, 0});
  return gauss_poly_normalize(out);
}

}  // namespace

std::expected<ExprId, ResidueError> residue(ExprId f, ExprId x, GaussRational a, ExprPool& pool) {
  using Kind = ResidueError::Kind;
  auto pair = expr_to_qpoly_pair(f, x, pool);
  if (!pair) return std::unexpected(ResidueError{Kind::NotRational});
  QPoly N = qpoly_trimmed(std::move(pair->first)), D = qpoly_trimmed(std::move(pair->second));
  if (D.empty()) return std::unexpected(ResidueError{Kind::ZeroDenominator});
  // A common factor is removed first, so a removable singularity has no residue.
  const QPoly g = qpoly_gcd(N, D);
  if (!g.empty()) {
    N = qpoly_trimmed(qpoly_divrem(N, g).first);
    D = qpoly_trimmed(qpoly_divrem(D, g).first);
  }
  const ExprId zero = pool.integer_i32(0);
  if (!gauss_eval(D, a).is_zero()) return zero;
  const uint32_t m = gauss_vanishing_order(D, a);
  if (m == 0) return zero;
  if (m > kResidueMaxPoleOrder) return std::unexpected(ResidueError{Kind::PoleOrderTooHigh, m});
  // For 1/(x² + 1) at a = i, D(i) = 0 and m = 1, so the coefficient is 1/(2i) = −i/2.
  auto c = gauss_laurent_coefficient(to_gauss(N), to_gauss(D), a, int32_t(m));
  if (!c) return std::unexpected(ResidueError{Kind::DivisionByZero});
  return gauss_rational_to_expr(*c, pool);
}

}  // namespace quorvane
