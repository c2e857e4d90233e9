#pragma once
// ∫ B·√P for P of degree 3 or 4 through Legendre's elliptic integrals: the
// first kind alone for k/√P, else an ansatz of x^k·√P, √P/(x − c)^j, F, E,
// Π and logarithms whose coefficients are fitted in doubles, turned into
// exact constants and then checked. An answer holds on the interval of its
// reduction only, and says so; it leaves only when its derivative agrees
// with the integrand at 128 bits on that interval (or the residual
// simplifies to 0). Both routes answer or decline, never with a verdict.
#include <cstdint>
#include <optional>

#include "integrate/gate/residual_certificate.hpp"
#include "kernel/pool.hpp"
#include "kernel/side_condition.hpp"

namespace quorvane {

enum class EllipticCheck : uint8_t {
  Exact,      // the residual simplifies to 0
  Certified,  // bounded on boxes by validated arithmetic
  Numeric,    // agreement at sample points, confirmed at 128 bits
};

struct EllipticAnswer {
  ExprId value;
  EllipticCheck level;
  // lo < x < hi, for each end that is finite.
  std::vector<SideCondition> interval;
};

// A = 0 and B·P a non-zero constant.
std::optional<EllipticAnswer> elliptic_first_kind_output(ExprId a, ExprId b, ExprId p, ExprId x, ExprPool& pool,
                                                         const CertificationOptions& options);
// A = 0 and B a non-zero rational function.
std::optional<EllipticAnswer> elliptic_higher_kind_output(ExprId a, ExprId b, ExprId p, ExprId x, ExprPool& pool,
                                                          const CertificationOptions& options);

// Whether e holds an EllipticF, EllipticE or EllipticPi call.
bool has_elliptic_integral(ExprId e, const ExprPool& pool);

}  // namespace quorvane
