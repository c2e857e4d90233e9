#pragma once
// The integral basis of y^n = P(x): w_i = y^i/d_i, d_i = Π_j P_j^⌊j·i/n⌋ over
// the squarefree decomposition P = c·P_1·P_2²·…·P_k^k. Only in these
// coordinates does the denominator of an integrand show its true poles,
// which Hermite reduction on the curve needs. Each element is checked
// integral (its characteristic polynomial has coefficients in Q[x]).
#include <cstdint>
#include <expected>
#include <vector>

#include "integrate/base/integration_error.hpp"
#include "integrate/risch/fields/alg_field.hpp"
#include "poly/qpoly.hpp"

namespace quorvane {

// w_0, …, w_{n−1} in power coordinates: w_i has i zero entries and 1/d_i
// last. Refused (coded) for curves outside the caps, and when an element fails
// the integrality check.
std::expected<std::vector<AlgElem>, IntegrationError> integral_basis(uint64_t n, const QPoly& P);

// Whether w is integral over Q[x]: the elementary symmetric functions of its
// conjugates, from the traces of its powers by Newton's identities, are
// polynomials.
bool is_integral(const AlgField& field, const AlgElem& w);

// The trace of a over Q(x): the trace of multiplication by a on 1, y, y², ….
RatFn alg_field_trace(const AlgField& field, const AlgElem& a);

}  // namespace quorvane
