#pragma once
// Helpers of the integral and sign engines: the integral of a univariate Taylor
// model over [-1, 1], and the sign of a function on a collar next to an
// interval end from a truncated expansion with a proven remainder.
#include <array>

#include "validated/taylor/taylor_model.hpp"

namespace quorvane {

std::expected<ArbBall, ValidatedError> integrate_normalized_1d(const TaylorModel& x);

// With t = |x - a| in (0, δ]: g(a ± t) = t^k·(lead + Σ c_(k+j)·t^j + ρ·t^4),
// |c_(k+j)| <= next[j-1] and |ρ| <= remainder.
struct EndpointExpansion {
  uint64_t k;
  ArbBall lead;
  std::array<ArbBall, 3> next;
  ArbBall remainder;
  uint64_t remainder_order;
  Mpfr width;
};

enum class CollarSignKind { Negative = 0, Positive = 1, Undecided = 2 };
struct CollarSign {
  CollarSignKind sign;
  Mpfr width;
};

CollarSign sign_on_endpoint_collar(const EndpointExpansion& d, uint32_t prec);

}  // namespace quorvane
